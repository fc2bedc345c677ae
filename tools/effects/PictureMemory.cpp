#include "PictureMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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
// How far the faulting may run ahead of the writer: with the piece the writer is in, the
// memory a picture costs beyond its rows written stays within 64 MB.
constexpr size_t AheadPieces = (size_t(64) << 20) / Piece - 1;

size_t BytesOf(int32_t Width, int32_t Height) {
    return static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
}

size_t PageSize() {
    static const size_t Size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return Size;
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
    B.Stop = true;
    for (std::thread& T : B.Faulting) T.join();
    B.Faulting.clear();
    if (B.Data) munmap(B.Data, B.Capacity);
    B.Data = nullptr;
    B.Capacity = 0;
    B.Pieces = 0;
}

// The first page of every piece is left to the writer: its fault is a tripwire that
// mincore shows, so the helpers learn how much the writer has begun without being told.
// The writer pays one small fault per piece for it. The pieces begun are counted wherever
// they lie, so that a writer out of order (an interlaced picture's passes, a bottom-up
// BMP) draws no more help than its own pages: every piece faulted ahead stays within
// AheadPieces of the pieces written.
void TPictureMemory::Follow(TBuffer& B) {
    std::unique_lock<std::mutex> Lock(B.Watching, std::try_to_lock);
    if (!Lock) return;
    const size_t Page = PageSize(), Pages = B.Capacity / Page, Pieces = B.Capacity / Piece;
    B.PageStates.resize(Pages);
    if (mincore(B.Data, B.Capacity, B.PageStates.data()) != 0) return;
    size_t Begun = 0;
    for (size_t i = 0; i < Pieces; ++i) Begun += B.PageStates[i * (Piece / Page)] & 1;
    size_t Seen = B.Reached;
    while (Seen < Begun && !B.Reached.compare_exchange_weak(Seen, Begun)) {
    }
}

void TPictureMemory::Fault(TBuffer& B) {
#ifdef MADV_POPULATE_WRITE
    // Faulting a page in writable leaves its bytes as they are, so these threads may run
    // while the picture is being written: whoever reaches a page first faults it in. A
    // kernel without the request (before Linux 5.14) refuses it, and the writer faults.
    const size_t Pieces = B.Capacity / Piece;
    const size_t Page = PageSize();
    while (!B.Stop) {
        size_t i = B.Next;
        // Nothing before the first row is written (the result: before the input's last),
        // and no more than AheadPieces beyond the pieces the writer has begun.
        const size_t Own = B.Reached;
        const bool Waiting = B.Leader && B.Leader->Reached < B.Leader->Pieces;
        const size_t Limit = Own > 0 || (B.Leader && !Waiting) ? Own + AheadPieces : 0;
        if (i < Pieces && i < Limit) {
            if (!B.Next.compare_exchange_weak(i, i + 1)) continue;
            if (madvise(B.Data + i * Piece + Page, Piece - Page, MADV_POPULATE_WRITE) != 0) {
                B.Stop = true;
                return;
            }
            continue;
        }
        // All faulted: the input's helpers still watch its writer to the last piece, for
        // the result's, which follow it.
        if (i >= Pieces && (B.Leader || Own >= Pieces)) return;
        Follow(B);
        // A millisecond is 1-2 MB of decoding, well within the pieces already faulted.
        if (B.Reached == Own && (!B.Leader || Waiting))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    (void)B;
#endif
}

void TPictureMemory::Grow(TBuffer& B, size_t Bytes) {
    if (Bytes <= B.Capacity) return;
    Release(B);
    const size_t Capacity = (Bytes + Piece - 1) / Piece * Piece;
    void* P = mmap(nullptr, Capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    B.Data = static_cast<uint8_t*>(P);
    B.Capacity = Capacity;
    B.Next = 0;
    B.Reached = 0;
    B.Pieces = Capacity / Piece;
    B.Stop = false;
#ifdef MADV_POPULATE_WRITE
    const size_t Threads = std::min<size_t>(GFaultThreads, Capacity / Piece);
    try {
        for (size_t t = 0; t < Threads; ++t) B.Faulting.emplace_back([&B] { Fault(B); });
    } catch (const std::system_error&) {
        // Fewer helpers (or none: the writer faults the pages itself).
    }
#endif
}

void TPictureMemory::Lend(TSlot Slot, TBitmap& Bitmap, int32_t Width, int32_t Height) {
    TBuffer& B = FSlots[Slot];
    B.Lent = std::max<size_t>(BytesOf(Width, Height), 1);
    Grow(B, B.Lent);
    Bitmap.Borrow(B.Data, Width, Height, pf32bit, static_cast<size_t>(Width) * 4);
}

void TPictureMemory::Prepare(TSlot Slot) {
#ifdef MADV_POPULATE_WRITE
    // The pieces no helper has taken yet (all of them without helpers), whole: the first
    // page's tripwire is of no use once the writer is to come.
    TBuffer& B = FSlots[Slot];
    const size_t Pieces = std::min<size_t>(B.Pieces, (B.Lent + Piece - 1) / Piece);
    for (size_t i = B.Next; i < Pieces; i = B.Next) {
        if (!B.Next.compare_exchange_weak(i, i + 1)) continue;
        // Refused (a kernel before 5.14): the operation faults the pages as it writes them.
        if (madvise(B.Data + i * Piece, Piece, MADV_POPULATE_WRITE) != 0) return;
    }
#else
    (void)Slot;
#endif
}
