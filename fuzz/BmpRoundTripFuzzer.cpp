// BMP writing and reading: a bitmap of any storable format saved with SaveToStream and read
// back with LoadFromStream gives the same size, format, colour table and pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzBitmaps.h"
#include "image/MemoryStream.h"

using namespace effects;

using namespace fuzzbitmaps;

namespace {

void Check(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "bmp_roundtrip: %s\n", What);
        std::abort();
    }
}

// The bits of a row that belong to pixels; the writer zeroes the rest of the last byte.
bool SameRow(const uint8_t* A, const uint8_t* B, int32_t Width, size_t Bits) {
    const size_t AllBits = static_cast<size_t>(Width) * Bits;
    const size_t Whole = AllBits / 8;
    if (std::memcmp(A, B, Whole) != 0) return false;
    const size_t Rest = AllBits % 8;
    if (Rest == 0) return true;
    const auto Mask = static_cast<uint8_t>(0xFF << (8 - Rest));
    return (A[Whole] & Mask) == (B[Whole] & Mask);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider In(Data, Size);
    const auto Original = MakeBitmap(In, 40);
    TMemoryStream Stream;
    // Something before the file image: the reader starts at the stream's position.
    const std::vector<uint8_t> Before = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange(0, 3));
    if (!Before.empty()) Stream.Write(Before.data(), static_cast<int64_t>(Before.size()));
    const int64_t Start = Stream.Position();
    if (Original->Empty()) {
        bool Refused = false;
        try {
            Original->SaveToStream(&Stream);
        } catch (const EInvalidGraphicOperation&) {
            Refused = true;
        }
        Check(Refused && Stream.Size() == Start, "an empty bitmap was written");
        return 0;
    }
    Original->SaveToStream(&Stream);
    const int64_t End = Stream.Position();
    Check(End == Stream.Size(), "the writer left the position before the end");
    Stream.Position(Start);

    TBitmap Copy;
    Copy.LoadFromStream(&Stream);
    Check(Stream.Position() == End, "the reader stopped elsewhere than the writer");

    const TPixelFormat F = Original->PixelFormat() == pfDevice ? pf24bit : Original->PixelFormat();
    Check(Copy.PixelFormat() == F, "the format changed");
    Check(Copy.Width() == Original->Width() && Copy.Height() == Original->Height(),
          "the size changed");
    const std::vector<TPaletteEntry> A = Original->Colors(), B = Copy.Colors();
    // The written table has the 2^bits entries that indices reach; those past the bitmap's
    // own are black.
    Check(B.size() == (F <= pf8bit ? size_t(1) << pixelcodec::BitsPerPixel(F) : 0),
          "the colour table's size");
    for (size_t i = 0; i < B.size(); ++i) {
        const TPaletteEntry Want = i < A.size() ? A[i] : TPaletteEntry{};
        Check(B[i].peRed == Want.peRed && B[i].peGreen == Want.peGreen &&
                  B[i].peBlue == Want.peBlue,
              "a colour table entry changed");
    }
    for (int32_t y = 0; y < Copy.Height(); ++y)
        Check(SameRow(Original->ScanLine(y), Copy.ScanLine(y), Copy.Width(),
                      pixelcodec::BitsPerPixel(F)),
              "a pixel changed");
    return 0;
}
