// libwebp's own threads (the encoder's thread_level, the decoder's use_threads): the same
// bytes and the same pixels whatever the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

// Ramps with noise; with Alpha, a pattern of transparency the alpha coder has work in.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Alpha) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    uint32_t S = 3;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            // A fixed starting value and wrapping unsigned arithmetic give the same noise in each
            // run; the top four bits are used, 0 to 15.
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 28);
            // Without the clamp the ramp would wrap to dark at its bright end: x = 300 of 301
            // gives 254, and noise of 2 already passes 255.
            Row[4 * x] = static_cast<uint8_t>(std::min(255, x * 255 / W + Noise));
            Row[4 * x + 1] = static_cast<uint8_t>(std::min(255, y * 255 / H + Noise));
            Row[4 * x + 2] = static_cast<uint8_t>((x ^ y) & 255);
            // Pixels on every seventh diagonal get a pseudo-random alpha and the others are
            // opaque.
            Row[4 * x + 3] = Alpha && (x + y) % 7 == 0 ? static_cast<uint8_t>(S >> 24) : 255;
        }
    }
}

// Copies row by row, so that padding between rows never enters a comparison.
std::vector<uint8_t> Pixels(const TBitmap& B) {
    std::vector<uint8_t> P;
    for (int32_t y = 0; y < B.Height(); ++y)
        P.insert(P.end(), B.ScanLine(y), B.ScanLine(y) + 4 * size_t(B.Width()));
    return P;
}

} // namespace

TEST(WebPThreads, BytesAndPixelsDoNotDependOnThem) {
    struct TCase {
        const char* Name;
        bool Lossless, Alpha;
    };
    const TCase Cases[] = {
        {"lossy", false, false}, {"lossy with alpha", false, true}, {"lossless", true, true}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Picture(B, 301, 203, C.Alpha);
        TSaveOptions O;
        O.Format = TFileFormat::WebP;
        O.Lossless = C.Lossless;
        O.Threads = 1;
        const std::vector<uint8_t> One = EncodeImage(B, O);
        std::vector<uint8_t> Decoded;
        for (const int Threads : {1, 2, 0}) {
            O.Threads = Threads;
            EXPECT_TRUE(EncodeImage(B, O) == One) << Threads << " threads";
            TLoadOptions L;
            L.Threads = Threads;
            TBitmap Back;
            LoadImage(One.data(), One.size(), Back, L);
            // The first pass, with one thread, sets the pixels that the later passes must match.
            if (Decoded.empty()) Decoded = Pixels(Back);
            EXPECT_TRUE(Pixels(Back) == Decoded) << Threads << " threads";
        }
        if (C.Lossless) {
            // Only lossless coding owes the source bytes back, and the colours of transparent
            // pixels are compared too.
            EXPECT_TRUE(Decoded == Pixels(B));
        }
    }
}
