// Pixel memory the tool keeps from file to file. A fresh 48 MB bitmap costs about as much
// to fault in as a blur takes (the kernel zeroes its pages one fault at a time), so each
// worker keeps one buffer for its input and one for its result: a batch of pictures of one
// size faults them in once, and a buffer that must grow is faulted in by background threads
// while it is already in use (the input while it decodes). They stay at most 64 MB ahead of
// the rows written so far, and start only once the first row is (the result's once the
// input's last row is): a file that declares a huge picture and holds little of it costs
// what it held, not what it declared.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

class TPictureMemory {
public:
    enum TSlot { Input, Result };

    // The calling thread's memory (each batch worker has its own).
    static TPictureMemory& OfThisThread();
    // Threads that fault a growing buffer in (0: none, the writer faults it itself).
    static void FaultThreads(unsigned Threads);

    TPictureMemory() { FSlots[Result].Leader = &FSlots[Input]; }
    TPictureMemory(const TPictureMemory&) = delete;
    TPictureMemory& operator=(const TPictureMemory&) = delete;
    ~TPictureMemory();

    // Makes Bitmap a pf32bit Width x Height view of the slot's buffer, grown as needed; its
    // pixels are unspecified. The view is valid until the slot is lent again: one bitmap
    // per slot at a time.
    void Lend(TSlot Slot, TBitmap& Bitmap, int32_t Width, int32_t Height);
    // Faults the rest of the slot's lent bytes in now, beside its helpers or (one core per
    // file) without them: one request per piece costs half what the operation pays
    // faulting the pages one at a time as it writes them. For the result once the input is
    // decoded, so that a file cut short costs nothing here.
    void Prepare(TSlot Slot);

private:
    struct TBuffer {
        uint8_t* Data = nullptr;
        size_t Capacity = 0;
        std::atomic<size_t> Next{0};           // the next piece to fault in
        std::atomic<size_t> Reached{0};        // pieces the writer has begun (see Follow)
        std::mutex Watching;                   // one helper at a time counts them
        std::vector<unsigned char> PageStates; // mincore's answer, kept for the next count
        std::atomic<bool> Stop{false};
        std::atomic<size_t> Pieces{0};
        // The result's faulting waits for the input's last piece: a file cut short then
        // costs nothing there.
        const TBuffer* Leader = nullptr;
        std::vector<std::thread> Faulting;
        size_t Lent = 0; // the bytes of the bitmap lent last
    };
    static void Grow(TBuffer& B, size_t Bytes);
    static void Fault(TBuffer& B);
    static void Follow(TBuffer& B);
    static void Release(TBuffer& B);
    TBuffer FSlots[2];
};
