// Pieces of a file (strips, blocks) made on worker threads as soon as their rows are in, and
// put out strictly in order, so that the writer's caller and every core keep busy without a
// wait for the slowest piece of a group. Each piece has a slot (Piece % Slots) its maker and
// putter own; piece i's slot is handed out again once piece i is out. Private to io/.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace effects::io {

class TPieceLine {
public:
    using TWork = std::function<void(size_t Piece)>;

    // Make runs on the workers, several pieces at once; Put runs for one piece at a time, in
    // order, each once it is made and those before it are out. One thread is the caller's:
    // each piece is made and put as it becomes ready, and no thread is started.
    TPieceLine(unsigned Threads, size_t Slots, TWork Make, TWork Put)
        : FThreads(Threads ? Threads : 1), FSlots(Slots ? Slots : 1), FMake(std::move(Make)),
          FPut(std::move(Put)), FDone(FSlots, 0), FInline(FThreads == 1) {}
    ~TPieceLine() { Stop(); }
    TPieceLine(const TPieceLine&) = delete;
    TPieceLine& operator=(const TPieceLine&) = delete;

    size_t Slots() const { return FSlots; }

    // Waits until Piece's slot is free (the piece Slots before it is out). Throws what a
    // maker or putter threw; from then on every call does.
    void Reserve(size_t Piece) { WaitOut(Piece + 1 > FSlots ? Piece + 1 - FSlots : 0); }

    // Waits until Count pieces are out; throws as Reserve.
    void WaitOut(size_t Count) {
        std::unique_lock<std::mutex> L(FLock);
        FChanged.wait(L, [&] { return FError || FOut >= Count; });
        if (FError) std::rethrow_exception(FError);
    }

    // Piece (the next in order) may be made: its slot holds its input.
    void Ready(size_t Piece) {
        {
            const std::lock_guard<std::mutex> L(FLock);
            if (FError) std::rethrow_exception(FError);
            FReady = Piece + 1;
        }
        if (FWorkers.empty() && !FInline) Start();
        if (FInline) {
            Run(true);
            const std::lock_guard<std::mutex> L(FLock);
            if (FError) std::rethrow_exception(FError);
            return;
        }
        FWork.notify_one();
    }

    // Waits until Count pieces are out, and ends the workers; throws as Reserve.
    void Finish(size_t Count) {
        WaitOut(Count);
        Stop();
    }

private:
    void Start() {
        try {
            for (unsigned t = 0; t < FThreads; ++t) FWorkers.emplace_back([this] { Run(false); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started do the work, or the caller does.
        }
        FInline = FWorkers.empty();
    }

    void Stop() {
        {
            const std::lock_guard<std::mutex> L(FLock);
            FStopping = true;
        }
        FWork.notify_all();
        for (std::thread& T : FWorkers) T.join();
        FWorkers.clear();
    }

    // A worker's loop; Once: make what is ready on this thread, then return.
    void Run(bool Once) {
        for (;;) {
            size_t Piece;
            {
                std::unique_lock<std::mutex> L(FLock);
                if (Once) {
                    if (FError || FNext >= FReady) return;
                } else {
                    FWork.wait(L, [&] { return FStopping || FError || FNext < FReady; });
                    if (FStopping || FError) return;
                }
                Piece = FNext++;
            }
            try {
                FMake(Piece);
                const std::lock_guard<std::mutex> L(FLock);
                FDone[Piece % FSlots] = 1;
                while (FOut < FNext && FDone[FOut % FSlots]) {
                    FDone[FOut % FSlots] = 0;
                    FPut(FOut);
                    ++FOut;
                }
            } catch (...) {
                const std::lock_guard<std::mutex> L(FLock);
                if (!FError) FError = std::current_exception();
            }
            FChanged.notify_all();
        }
    }

    const unsigned FThreads;
    const size_t FSlots;
    const TWork FMake, FPut;
    std::mutex FLock;
    std::condition_variable FWork, FChanged;
    std::vector<char> FDone; // per slot: its piece is made and waits to go out
    size_t FReady = 0;       // pieces whose input is in
    size_t FNext = 0;        // the next piece to make
    size_t FOut = 0;         // pieces out
    std::exception_ptr FError;
    bool FStopping = false;
    bool FInline; // one thread, or no worker could be started: the caller makes the pieces
    std::vector<std::thread> FWorkers;
};

} // namespace effects::io
