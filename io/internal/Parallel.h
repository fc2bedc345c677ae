// Work split over threads for the encoders that can share theirs, and the count of cores
// this process may run on. Private to io/ and the tool, which shares the count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "effects/internal/ThreadPool.h"

namespace effects::io {

// The cores this process may run on, as the library's operations count them: its affinity
// mask (taskset, cgroup cpusets), not the machine's count, so that a run confined to one core
// starts no threads that only wait for it.
inline unsigned AvailableCores() {
    return static_cast<unsigned>(std::max(1, ThreadPool::Cores()));
}

// The threads to use for Parts pieces of work when the caller asked for Requested
// (0: one per core it may use): never more than there are pieces, at least one.
inline unsigned ThreadsFor(size_t Parts, int Requested) {
    const unsigned Cores = AvailableCores();
    const unsigned Wanted = Requested > 0 ? static_cast<unsigned>(Requested) : Cores;
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(Parts, Wanted)));
}

// Calls Body(i) for every i in [0, Count) on up to Threads threads, the calling thread
// among them, each taking the next index as it becomes free. The first exception a call
// throws is rethrown here once all threads have stopped; the indices not yet taken are
// then left out.
template <class F> void ParallelFor(size_t Count, unsigned Threads, F&& Body) {
    if (Count == 0) return;
    std::atomic<size_t> Next{0};
    std::atomic<bool> Failed{false};
    std::exception_ptr Error;
    std::mutex ErrorLock;
    const auto Work = [&] {
        for (size_t i; !Failed.load(std::memory_order_relaxed) && (i = Next++) < Count;) {
            try {
                Body(i);
            } catch (...) {
                const std::lock_guard<std::mutex> L(ErrorLock);
                if (!Error) Error = std::current_exception();
                Failed = true;
            }
        }
    };
    std::vector<std::thread> Helpers;
    const size_t Extra = std::min<size_t>(Threads, Count) - 1;
    Helpers.reserve(Extra);
    try {
        for (size_t t = 0; t < Extra; ++t) Helpers.emplace_back(Work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started (and this one) do all the work.
    }
    Work();
    for (auto& T : Helpers) T.join();
    if (Error) std::rethrow_exception(Error);
}

} // namespace effects::io
