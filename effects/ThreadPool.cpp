// The worker threads the row loops share, created on first use and kept for the process.
#include "internal/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace effects {

namespace ThreadPool {

namespace {

thread_local bool OnWorker = false;
std::atomic<int32_t> TestingHeight{0};

// One call's bands: whoever takes part takes the next band until none is left.
struct TJob {
    const std::function<void(int32_t, int32_t)>* Band;
    int32_t Rows, Height, Count;
    std::atomic<int32_t> Next{0};
    std::mutex Lock;
    std::condition_variable Finished;
    int32_t Helpers = 0; // workers offered the job and not yet done with it, under Lock
    std::exception_ptr Error;

    void Work() {
        for (;;) {
            const int32_t K = Next.fetch_add(1, std::memory_order_relaxed);
            if (K >= Count) return;
            const int32_t From = K * Height, To = std::min(Rows, From + Height);
            std::exception_ptr E;
            try {
                (*Band)(From, To);
            } catch (...) {
                E = std::current_exception();
            }
            if (E) {
                std::lock_guard<std::mutex> G(Lock);
                if (!Error) Error = E;
            }
        }
    }
};

class TPool {
public:
    static TPool& Instance() {
        // Never destroyed: workers may still be waiting when static destructors run.
        TPool* Pool = Current.load(std::memory_order_acquire);
        if (Pool) return *Pool;
        std::lock_guard<std::mutex> G(Making);
        Pool = Current.load(std::memory_order_acquire);
        if (!Pool) {
            Pool = new TPool(Cores() - 1);
            Current.store(Pool, std::memory_order_release);
#if defined(__linux__)
            // A child forked from this process has none of its workers (and perhaps a lock
            // held for ever): it makes a pool of its own on first use.
            static const bool Registered = [] {
                pthread_atfork(nullptr, nullptr,
                               [] { Current.store(nullptr, std::memory_order_relaxed); });
                return true;
            }();
            static_cast<void>(Registered);
#endif
        }
        return *Pool;
    }
    int32_t Workers() const {
        return static_cast<int32_t>(FThreads.size());
    }

    // Hands Job to Helpers workers; each leaves it when no band is left.
    void Offer(TJob& Job, int32_t Helpers) {
        {
            std::lock_guard<std::mutex> G(FLock);
            for (int32_t i = 0; i < Helpers; ++i) FQueue.push_back(&Job);
        }
        if (Helpers == 1)
            FWake.notify_one();
        else
            FWake.notify_all();
    }

    // Takes back the offers of Job that no worker has taken yet: the caller has done their
    // bands already. Returns how many.
    int32_t Withdraw(TJob& Job) {
        std::lock_guard<std::mutex> G(FLock);
        const auto Before = FQueue.size();
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), &Job), FQueue.end());
        return static_cast<int32_t>(Before - FQueue.size());
    }

private:
    explicit TPool(int32_t Count) {
        // Without threads (a WebAssembly build, a process at its limit) the pool has fewer
        // workers or none, and the bands run on the callers.
        for (int32_t i = 0; i < Count; ++i) {
            try {
                FThreads.emplace_back([this] { Run(); });
            } catch (...) {
                break;
            }
        }
    }

    void Run() {
        OnWorker = true;
        for (;;) {
            TJob* Job;
            {
                std::unique_lock<std::mutex> G(FLock);
                FWake.wait(G, [this] { return !FQueue.empty(); });
                Job = FQueue.front();
                FQueue.pop_front();
            }
            Job->Work();
            std::lock_guard<std::mutex> G(Job->Lock);
            if (--Job->Helpers == 0) Job->Finished.notify_all();
        }
    }

    static inline std::atomic<TPool*> Current{nullptr};
    static inline std::mutex Making;

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TJob*> FQueue;
    std::vector<std::thread> FThreads;
};

} // namespace

int32_t Cores() {
#if defined(__linux__)
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
        const int Count = CPU_COUNT(&Set);
        if (Count > 0) return Count;
    }
#endif
    const unsigned Hardware = std::thread::hardware_concurrency();
    return Hardware > 0 ? static_cast<int32_t>(Hardware) : 1;
}

int32_t ThreadsFor(int32_t Threads) {
    if (OnWorker) return 1;
    static const int32_t All = Cores();
    return Threads <= 0 ? All : Threads;
}

void TestingBandHeight(int32_t Rows) {
    TestingHeight.store(std::max(Rows, 0), std::memory_order_relaxed);
}

TBands Split(int32_t Threads, int32_t Rows, int32_t Granule, int64_t RowPixels) {
    TBands B;
    if (Rows <= 0) return B;
    Granule = std::max(Granule, 1);
    const int32_t Granules = (Rows - 1) / Granule + 1;
    B.Rows = Rows;
    B.Threads = ThreadsFor(Threads);
    const int32_t Testing = TestingHeight.load(std::memory_order_relaxed);
    // The testing height keeps its threads, so that small pictures exercise them.
    const int64_t Worth =
        std::max<int64_t>(int64_t(Rows) * std::max<int64_t>(RowPixels, 0) / BandPixels, 1);
    if (Testing <= 0 && B.Threads > Worth) B.Threads = static_cast<int32_t>(Worth);
    if (Testing > 0)
        B.Height = (Testing - 1) / Granule * Granule + Granule;
    else if (B.Threads <= 1)
        B.Height = Granules * Granule;
    else
        B.Height = ((Granules - 1) / std::min(B.Threads, Granules) + 1) * Granule;
    B.Count = (Rows - 1) / B.Height + 1;
    return B;
}

void Run(const TBands& B, const std::function<void(int32_t From, int32_t To)>& Band) {
    if (B.Count <= 0) return;
    if (B.Count == 1) return Band(0, B.Rows);
    TJob Job;
    Job.Band = &Band;
    Job.Rows = B.Rows;
    Job.Height = B.Height;
    Job.Count = B.Count;
    TPool* Pool = nullptr;
    if (B.Threads > 1 && !OnWorker) {
        Pool = &TPool::Instance();
        const int32_t Helpers = std::min({B.Threads - 1, B.Count - 1, Pool->Workers()});
        Job.Helpers = Helpers;
        if (Helpers > 0) Pool->Offer(Job, Helpers);
    }
    Job.Work();
    const int32_t Untaken = Pool ? Pool->Withdraw(Job) : 0;
    std::unique_lock<std::mutex> G(Job.Lock);
    Job.Helpers -= Untaken;
    // The job lives on this stack: wait until every helper has left it, not only until the
    // bands are done.
    Job.Finished.wait(G, [&] { return Job.Helpers == 0; });
    if (Job.Error) std::rethrow_exception(Job.Error);
}

} // namespace ThreadPool

} // namespace effects
