// When memory runs out the surface raises its own error and leaves the bitmap as it was.
// This program replaces the global allocation functions so that large requests can be
// made to fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/Graphics.h"
#include "image/internal/PixelCodec.h"

using namespace effects;

namespace {

// Replaces the global new and delete with versions built on malloc and free, then runs bitmap
// operations while large requests fail. Each test first builds its bitmaps and notes a row
// address, and only then turns the failure on, so the setup succeeds and the operation itself runs
// out of memory. ExpectUnchanged afterwards compares size, format, row address and one pixel with
// what Prepare set.
bool FailLarge = false;
// 1,048,576 bytes: a 1000 x 1000 bitmap at 3 bytes a pixel needs 3,000,000 and fails, while the 3
// x 2 bitmap and short strings still get memory.
constexpr size_t Large = 1 << 20;

void* Allocate(size_t N) {
    if (FailLarge && N >= Large) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure, so zero is raised to one byte.
    if (void* P = std::malloc(N ? N : 1)) return P;
    throw std::bad_alloc();
}

// Turns the failure on for one scope.
struct TFailLarge {
    TFailLarge() { FailLarge = true; }
    ~TFailLarge() { FailLarge = false; }
};

void Prepare(TBitmap& B) {
    B.PixelFormat(pf24bit);
    B.SetSize(3, 2);
    B.Canvas()->Pixels(2, 1, RGB(7, 8, 9));
}

void ExpectUnchanged(TBitmap& B, const uint8_t* Row) {
    EXPECT_EQ(B.Width(), 3);
    EXPECT_EQ(B.Height(), 2);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    // The same address shows that the old storage was kept, not replaced by an equal copy.
    EXPECT_EQ(B.ScanLine(0), Row);
    EXPECT_EQ(B.Canvas()->Pixels(2, 1), RGB(7, 8, 9));
}

} // namespace

// The surface's pixel memory comes from calloc through this hook, which the library leaves
// weak for programs like this one.
namespace effects {
void* AllocatePixelMemory(size_t N) {
    if (FailLarge && N >= Large) return nullptr;
    return std::calloc(N, 1);
}
} // namespace effects

void* operator new(size_t N) {
    return Allocate(N);
}
void* operator new[](size_t N) {
    return Allocate(N);
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, size_t) noexcept {
    std::free(P);
}

TEST(OutOfMemory, SetSize) {
    TBitmap B;
    Prepare(B);
    const uint8_t* Row = B.ScanLine(0);
    // Declared after the bitmap, so it is destroyed first and the failure ends before the bitmap
    // goes.
    TFailLarge Fail;
    try {
        B.SetSize(1000, 1000);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphicOperation& E) {
        EXPECT_NE(std::string(E.what()).find("memory"), std::string::npos) << E.what();
    }
    ExpectUnchanged(B, Row);
}

TEST(OutOfMemory, PixelFormatAndAssign) {
    TBitmap Big;
    Big.PixelFormat(pf24bit);
    Big.SetSize(1000, 1000);
    Big.Canvas()->Pixels(999, 999, RGB(1, 2, 3));
    const uint8_t* BigRow = Big.ScanLine(0);
    TBitmap B;
    Prepare(B);
    const uint8_t* Row = B.ScanLine(0);
    TFailLarge Fail;
    EXPECT_THROW(Big.PixelFormat(pf32bit), EInvalidGraphicOperation);
    EXPECT_EQ(Big.PixelFormat(), pf24bit);
    EXPECT_EQ(Big.ScanLine(0), BigRow);
    EXPECT_EQ(Big.Canvas()->Pixels(999, 999), RGB(1, 2, 3));
    EXPECT_THROW(B.Assign(&Big), EInvalidGraphicOperation);
    ExpectUnchanged(B, Row);
}

TEST(OutOfMemory, LoadFromStream) {
    TBitmap Big;
    Big.PixelFormat(pf24bit);
    Big.SetSize(1000, 1000);
    TMemoryStream S;
    Big.SaveToStream(&S);
    S.Position(0);
    TBitmap B;
    Prepare(B);
    const uint8_t* Row = B.ScanLine(0);
    TFailLarge Fail;
    EXPECT_THROW(B.LoadFromStream(&S), EInvalidGraphicOperation);
    ExpectUnchanged(B, Row);
    // The failed load has to put the stream back where it began, so the caller can try again.
    EXPECT_EQ(S.Position(), 0);
}
