#include "PictureMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

using namespace effects;

namespace {

// Two threads a buffer fault a picture in faster than its decoder writes it; more only
// contend for the same page tables (measured: 4 K pages beat huge ones, whose faults can
// stall for 100 ms compacting memory when the system is asked for them).
std::atomic<unsigned> GFaultThreads{2};

// Pages are faulted in by pieces of this size, the top of the picture first.
constexpr size_t Piece = size_t(2) << 20;

size_t BytesOf(int32_t Width, int32_t Height) {
    return static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
}

} // namespace

TPictureMemory& TPictureMemory::OfThisThread() {
    thread_local TPictureMemory Memory;
    return Memory;
}

void TPictureMemory::FaultThreads(unsigned Threads) {
    GFaultThreads = Threads;
}

TPictureMemory::~TPictureMemory() {
    for (TBuffer& B : FSlots) Release(B);
}

void TPictureMemory::Release(TBuffer& B) {
    for (std::thread& T : B.Faulting) T.join();
    B.Faulting.clear();
    if (B.Data) munmap(B.Data, B.Capacity);
    B.Data = nullptr;
    B.Capacity = 0;
}

void TPictureMemory::Grow(TBuffer& B, size_t Bytes) {
    if (Bytes <= B.Capacity) return;
    Release(B);
    const size_t Capacity = (Bytes + Piece - 1) / Piece * Piece;
    void* P = mmap(nullptr, Capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    B.Data = static_cast<uint8_t*>(P);
    B.Capacity = Capacity;
#ifdef MADV_POPULATE_WRITE
    // Faulting a page in writable leaves its bytes as they are, so these threads may run
    // while the picture is being written: whoever reaches a page first faults it in. A
    // kernel without the request (before Linux 5.14) refuses it, and the writer faults.
    B.Next = 0;
    const size_t Pieces = Capacity / Piece;
    const auto Fault = [&B, Pieces] {
        for (size_t i; (i = B.Next++) < Pieces;)
            if (madvise(B.Data + i * Piece, Piece, MADV_POPULATE_WRITE) != 0) break;
    };
    const size_t Threads = std::min<size_t>(GFaultThreads, Pieces);
    try {
        for (size_t t = 0; t < Threads; ++t) B.Faulting.emplace_back(Fault);
    } catch (const std::system_error&) {
        // Fewer helpers (or none: the writer faults the pages itself).
    }
#endif
}

void TPictureMemory::Lend(TSlot Slot, TBitmap& Bitmap, int32_t Width, int32_t Height) {
    TBuffer& B = FSlots[Slot];
    Grow(B, std::max<size_t>(BytesOf(Width, Height), 1));
    Bitmap.Borrow(B.Data, Width, Height, pf32bit, static_cast<size_t>(Width) * 4);
}
