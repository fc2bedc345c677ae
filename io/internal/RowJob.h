// A writer's work on one group of rows, run on a thread of its own while the caller goes on
// giving the next group, so that encoding overlaps with whatever makes the rows. One job at a
// time: a job starts once the one before it has finished, in order. Private to io/.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace effects::io {

class TRowJob {
public:
    // Inline: the caller's thread is the only one to use; each job runs in Start.
    explicit TRowJob(bool Inline = false) : FInline(Inline) {}
    TRowJob(const TRowJob&) = delete;
    TRowJob& operator=(const TRowJob&) = delete;
    // A writer dropped before it finished: its last job ends, its failure unsaid.
    ~TRowJob() {
        if (FThread.joinable()) FThread.join();
    }

    // Waits for the job before, then runs Work on a thread of its own (on this one when no
    // thread can be had). Once a job has failed, throws its exception here and in every
    // later call, and runs nothing more: the file is broken off.
    void Start(std::function<void()> Work) {
        Wait();
        FWork = std::move(Work);
        if (FInline) {
            try {
                FWork();
            } catch (...) {
                FError = std::current_exception();
                throw;
            }
            return;
        }
        try {
            FThread = std::thread([this] {
                try {
                    FWork();
                } catch (...) {
                    FError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            try {
                FWork();
            } catch (...) {
                FError = std::current_exception();
                throw;
            }
        }
    }

    // Waits for the job, whatever it did: for a writer dropped unfinished, before what the
    // job uses goes.
    void Join() noexcept {
        if (FThread.joinable()) FThread.join();
    }

    // Waits for the job, and throws what it (or any before it) threw.
    void Wait() {
        if (FThread.joinable()) FThread.join();
        if (FError) std::rethrow_exception(FError);
    }

private:
    bool FInline;
    std::function<void()> FWork;
    std::thread FThread;
    std::exception_ptr FError;
};

} // namespace effects::io
