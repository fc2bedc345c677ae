// Pixel memory the tool keeps from file to file. A fresh 48 MB bitmap costs about as much
// to fault in as a blur takes (the kernel zeroes its pages one fault at a time), so each
// worker keeps one buffer for its input and one for its result: a batch of pictures of one
// size faults them in once, and a buffer that must grow is faulted in by several threads,
// the result's in the background while the input decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>

#include "image/Graphics.h"

using namespace effects;

class TPictureMemory {
public:
    enum TSlot { Input, Result };

    // The calling thread's memory (each batch worker has its own).
    static TPictureMemory& OfThisThread();
    // Threads that fault a growing buffer in.
    static void FaultThreads(unsigned Threads);

    TPictureMemory() = default;
    TPictureMemory(const TPictureMemory&) = delete;
    TPictureMemory& operator=(const TPictureMemory&) = delete;
    ~TPictureMemory();

    // Makes Bitmap a pf32bit Width x Height view of the slot's buffer, grown as needed. The
    // view is valid until the slot is lent or reserved again: one bitmap per slot at a time.
    void Lend(TSlot Slot, TBitmap& Bitmap, int32_t Width, int32_t Height);
    // Grows the slot's buffer for a Width x Height picture in the background; the next Lend
    // of the slot waits for it.
    void Reserve(TSlot Slot, int32_t Width, int32_t Height);

private:
    struct TBuffer {
        uint8_t* Data = nullptr;
        size_t Capacity = 0;
        std::future<void> Growing;
    };
    static void Grow(TBuffer& B, size_t Bytes);
    TBuffer FSlots[2];
};
