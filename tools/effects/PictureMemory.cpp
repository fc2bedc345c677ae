#include "PictureMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <vector>

using namespace effects;

namespace {

std::atomic<unsigned> GFaultThreads{std::clamp(std::thread::hardware_concurrency(), 1u, 8u)};

// Transparent huge pages are taken where the system grants them on request; the buffer is
// rounded to whole ones.
constexpr size_t HugePage = size_t(2) << 20;

size_t BytesOf(int32_t Width, int32_t Height) {
    return static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
}

void Touch(uint8_t* Data, size_t Bytes) {
    for (size_t At = 0; At < Bytes; At += 4096) Data[At] = 0;
}

} // namespace

TPictureMemory& TPictureMemory::OfThisThread() {
    thread_local TPictureMemory Memory;
    return Memory;
}

void TPictureMemory::FaultThreads(unsigned Threads) {
    GFaultThreads = std::max(1u, Threads);
}

TPictureMemory::~TPictureMemory() {
    for (TBuffer& B : FSlots) {
        if (B.Growing.valid()) B.Growing.wait();
        if (B.Data) munmap(B.Data, B.Capacity);
    }
}

void TPictureMemory::Grow(TBuffer& B, size_t Bytes) {
    if (Bytes <= B.Capacity) return;
    if (B.Data) munmap(B.Data, B.Capacity);
    B.Data = nullptr;
    B.Capacity = 0;
    const size_t Capacity = (Bytes + HugePage - 1) / HugePage * HugePage;
    void* P = mmap(nullptr, Capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    madvise(P, Capacity, MADV_HUGEPAGE); // a hint: without it the pages are small
    B.Data = static_cast<uint8_t*>(P);
    B.Capacity = Capacity;
    const size_t Parts = std::min<size_t>(GFaultThreads, Capacity / HugePage);
    const size_t Step = Capacity / Parts / 4096 * 4096;
    std::vector<std::thread> Helpers;
    for (size_t i = 1; i < Parts; ++i)
        Helpers.emplace_back(Touch, B.Data + i * Step, i + 1 == Parts ? Capacity - i * Step : Step);
    Touch(B.Data, Parts == 1 ? Capacity : Step);
    for (std::thread& T : Helpers) T.join();
}

void TPictureMemory::Lend(TSlot Slot, TBitmap& Bitmap, int32_t Width, int32_t Height) {
    TBuffer& B = FSlots[Slot];
    if (B.Growing.valid()) B.Growing.get();
    Grow(B, std::max<size_t>(BytesOf(Width, Height), 1));
    Bitmap.Borrow(B.Data, Width, Height, pf32bit, static_cast<size_t>(Width) * 4);
}

void TPictureMemory::Reserve(TSlot Slot, int32_t Width, int32_t Height) {
    TBuffer& B = FSlots[Slot];
    if (B.Growing.valid()) B.Growing.get();
    const size_t Bytes = BytesOf(Width, Height);
    if (Bytes <= B.Capacity) return;
    // Grow touches only the buffer, never the future that waits for it.
    B.Growing = std::async(std::launch::async, [&B, Bytes] { Grow(B, Bytes); });
}
