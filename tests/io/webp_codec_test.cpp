// The WebP writer's settings: the effort is libwebp's method, near-lossless keeps every channel
// within its bound (also beside transparency, which exact mode would have undone), and a gray
// bitmap reads back as its gray.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

// Ramps with noise; with Alpha, a band of fully transparent pixels and some translucent ones.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Alpha = false) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    // The fixed seed makes the picture the same on each run, so the tests that compare file sizes
    // don't depend on chance.
    uint32_t S = 9;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which the language defines. The low bits of
            // such a generator repeat after short periods, so the noise is taken from the top
            // four: 0..15 less 8 gives -8..7.
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 28) - 8;
            // Without the clamp the noise would wrap at the ends of a ramp: 0 - 8 would be stored
            // as 248 instead of 0.
            const auto V = [&](int Ramp) {
                return static_cast<uint8_t>(std::clamp(Ramp + Noise, 0, 255));
            };
            Row[4 * x] = V(x * 255 / W);
            Row[4 * x + 1] = V(y * 255 / H);
            Row[4 * x + 2] = V((x + 3 * y) * 255 / (W + 3 * H));
            // The transparent rows keep the ramp colours written above, which lets a test see
            // whether hidden colour survives. With H = 200 they are rows 0..49; below them each
            // fifth column is 128 and the rest opaque.
            Row[4 * x + 3] = !Alpha ? 255 : y < H / 4 ? 0 : x % 5 == 0 ? 128 : 255;
        }
    }
}

// The options are taken by value, so setting the format here doesn't reach the caller's copy.
TBytes Encode(const TBitmap& B, TSaveOptions O) {
    O.Format = TFileFormat::WebP;
    return EncodeImage(B, O);
}

// libwebp called directly on the BGRA rows with one setting changed from its defaults.
TBytes Libwebp(const TBitmap& B, bool Lossless, int Method, int NearLossless, bool Exact) {
    WebPConfig C;
    WebPConfigInit(&C);
    C.lossless = Lossless;
    // WebPConfigInit sets 75. The byte comparisons with EncodeImage need both sides to use the
    // same quality, and the tests leave TSaveOptions at its own default.
    C.quality = 90;
    C.method = Method;
    C.near_lossless = NearLossless;
    C.exact = Exact;
    WebPPicture P;
    WebPPictureInit(&P);
    // This must be set before the import, which fills either the ARGB plane or the YUV planes
    // according to it. The import also reads the width and height to allocate them.
    P.use_argb = Lossless;
    P.width = B.Width();
    P.height = B.Height();
    WebPPictureImportBGRA(&P, B.ScanLine(0), static_cast<int>(B.Stride()));
    WebPMemoryWriter W;
    WebPMemoryWriterInit(&W);
    P.writer = WebPMemoryWrite;
    P.custom_ptr = &W;
    // ASSERT_TRUE can't be used here, since it returns without a value and this function returns
    // bytes.
    EXPECT_TRUE(WebPEncode(&C, &P));
    // The writer owns its buffer, so the bytes are copied out before it is cleared.
    TBytes Out(W.mem, W.mem + W.size);
    WebPMemoryWriterClear(&W);
    WebPPictureFree(&P);
    return Out;
}

// The largest difference of the colour bytes of pixels with alpha above 0, and whether any
// differs at all.
int MostDifference(const TBitmap& A, const TBitmap& B, bool& Any) {
    // Transparency is judged by A alone, so A has to be the source picture. The loop takes in the
    // alpha byte too, so a change of opacity counts like a change of colour.
    int Most = 0;
    Any = false;
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x) {
            const uint8_t* P = A.ScanLine(y) + 4 * x;
            const uint8_t* Q = B.ScanLine(y) + 4 * x;
            if (P[3] == 0) continue;
            for (int c = 0; c < 4; ++c) {
                Most = std::max(Most, std::abs(P[c] - Q[c]));
                Any = Any || P[c] != Q[c];
            }
        }
    return Most;
}

} // namespace

TEST(WebPEncode, EffortIsLibwebpsMethod) {
    TBitmap B;
    Picture(B, 320, 200, true);
    for (const bool Lossless : {false, true}) {
        SCOPED_TRACE(Lossless ? "lossless" : "lossy");
        TSaveOptions O;
        O.Lossless = Lossless;
        // The default is libwebp's (method 4).
        EXPECT_EQ(Encode(B, O), Libwebp(B, Lossless, 4, 100, Lossless));
        // Near-lossless 100 turns that preprocessing off in the reference, and exact mode goes
        // with lossless, so the effort is what varies between these byte comparisons.
        for (const int Effort : {0, 2, 6}) {
            SCOPED_TRACE(Effort);
            O.Effort = Effort;
            EXPECT_EQ(Encode(B, O), Libwebp(B, Lossless, Effort, 100, Lossless));
        }
        O.Effort = 0;
        const size_t Fast = Encode(B, O).size();
        O.Effort = 6;
        EXPECT_LT(Encode(B, O).size(), Fast);
    }
}

TEST(WebPEncode, NearLosslessKeepsEachChannelWithinItsBound) {
    // libwebp quantises by 2^(5 - N / 20) (N < 100), rounding: within half of it.
    const struct {
        // The division is an integer one. N = 60 gives 2^(5 - 3) = 4, so a bound of 2; N = 99
        // gives 99 / 20 = 4 and thus the same step of 2 and bound of 1 as N = 80; N = 0 gives 32
        // and 16.
        int NearLossless, Bound;
    } Cases[] = {{100, 0}, {99, 1}, {80, 1}, {60, 2}, {40, 4}, {20, 8}, {0, 16}};
    for (const bool Alpha : {false, true}) {
        SCOPED_TRACE(Alpha ? "with transparency" : "opaque");
        TBitmap B;
        Picture(B, 320, 200, Alpha);
        // Set by the case for 100, which has to stay first in the table: the later cases compare
        // their sizes with it, and nothing is smaller than 0.
        size_t Exact = 0;
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.NearLossless);
            TSaveOptions O;
            O.Lossless = true;
            O.NearLossless = C.NearLossless;
            const TBytes File = Encode(B, O);
            TBitmap Back;
            LoadImage(File.data(), File.size(), Back);
            bool Any = false;
            // The call also sets Any, which the next check reads, so the two must stay in this
            // order.
            EXPECT_LE(MostDifference(B, Back, Any), C.Bound);
            // Below 100 it does trade: some pixels move and the file shrinks.
            EXPECT_EQ(Any, C.Bound > 0);
            if (C.NearLossless == 100) Exact = File.size();
            if (C.NearLossless < 100) {
                EXPECT_LT(File.size(), Exact);
            }
            // In exact mode libwebp would quantise nothing in the predicted pixels.
            if (C.NearLossless < 100) {
                // Method 4 is the default effort. If EncodeImage left exact mode on at these
                // levels, the sizes would be equal and the strict comparison would fail.
                EXPECT_LT(File.size(), Libwebp(B, true, 4, C.NearLossless, true).size());
            }
        }
        // Exactly lossless keeps the colour under transparent pixels too.
        TSaveOptions O;
        O.Lossless = true;
        const TBytes File = Encode(B, O);
        TBitmap Back;
        LoadImage(File.data(), File.size(), Back);
        // Whole rows are compared, including the pixels with alpha 0 that MostDifference skips.
        for (int32_t y = 0; y < B.Height(); ++y)
            ASSERT_EQ(0, std::memcmp(B.ScanLine(y), Back.ScanLine(y), 4 * size_t(B.Width())));
    }
}

TEST(WebPEncode, OutOfRangeSettingsAreRefused) {
    TBitmap B;
    Picture(B, 16, 16);
    // Each case has one setting out of range. An effort of -1 passes the effort check although the
    // message gives 0..6: the last two cases use it and expect the complaint to be about
    // near-lossless. So -2 is the nearest refused value below.
    const struct {
        const char* Name;
        int Effort, NearLossless;
        const char* Message;
    } Cases[] = {
        {"effort 7", 7, 100, "effort 7 is outside 0..6"},
        {"effort -2", -2, 100, "effort -2 is outside 0..6"},
        {"near-lossless 101", -1, 101, "near-lossless 101 is outside 0..100"},
        {"near-lossless -1", -1, -1, "near-lossless -1 is outside 0..100"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSaveOptions O;
        O.Format = TFileFormat::WebP;
        O.Lossless = true;
        O.Effort = C.Effort;
        O.NearLossless = C.NearLossless;
        try {
            // The name given here has to reappear in the message.
            EncodeImage(B, O, "out.webp");
            ADD_FAILURE() << "accepted";
        } catch (const EImageFile& E) {
            EXPECT_EQ(E.Message(), std::string("cannot encode WebP 'out.webp': ") + C.Message);
        }
    }
}

TEST(WebPEncode, AGrayBitmapReadsBackAsItsGray) {
    TBitmap Gray;
    Gray.PixelFormat(pf8bit);
    Gray.SetSize(203, 101); // rows padded to 204 bytes
    // The values wrap at 256, which puts hard edges among the ramps: in row 0, x = 51 gives 255
    // and x = 52 gives 260 & 255 = 4.
    for (int32_t y = 0; y < Gray.Height(); ++y)
        for (int32_t x = 0; x < Gray.Width(); ++x)
            Gray.ScanLine(y)[x] = static_cast<uint8_t>((x * 5 + y * 3 + (x * y) % 7) & 255);
    for (const bool Lossless : {true, false}) {
        SCOPED_TRACE(Lossless ? "lossless" : "lossy");
        TSaveOptions O;
        O.Lossless = Lossless;
        const TBytes File = Encode(Gray, O);
        TBitmap Back;
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        EXPECT_FALSE(I.HasAlpha);
        ASSERT_EQ(Back.Width(), 203);
        ASSERT_EQ(Back.Height(), 101);
        int Most = 0;
        int64_t Sum = 0;
        for (int32_t y = 0; y < Gray.Height(); ++y)
            for (int32_t x = 0; x < Gray.Width(); ++x) {
                const uint8_t* P = Back.ScanLine(y) + 4 * x;
                ASSERT_EQ(P[3], 255);
                // Blue, green and red are each held against the one gray byte, so a colour cast
                // counts as an error too.
                for (int c = 0; c < 3; ++c) {
                    const int D = std::abs(P[c] - Gray.ScanLine(y)[x]);
                    Most = std::max(Most, D);
                    Sum += D;
                }
            }
        if (Lossless) {
            EXPECT_EQ(Most, 0);
        } else {
            // Lossy WebP is YUV 4:2:0; gray has no chroma to lose, so only the luma's
            // quantisation shows.
            EXPECT_LE(double(Sum) / (3.0 * 203 * 101), 4.0);
        }
    }
}

namespace {

// libwebpmux's container for the encoder's plain file and M: the layout a WebP with
// metadata has.
TBytes Muxed(const TBytes& Plain, const TMetadata& M) {
    const WebPData Image{Plain.data(), Plain.size()};
    // The 1 asks for a copy of the data, so the mux doesn't depend on Plain's buffer.
    WebPMux* Mux = WebPMuxCreate(&Image, 1);
    const auto Set = [&](const char* FourCC, const void* Data, size_t Size) {
        const WebPData Chunk{static_cast<const uint8_t*>(Data), Size};
        // An empty piece gets no chunk, as in the cases with ICC or XMP alone.
        if (Size) {
            EXPECT_EQ(WebPMuxSetChunk(Mux, FourCC, &Chunk, 1), WEBP_MUX_OK);
        }
    };
    // The order of these calls doesn't set the order in the file: libwebpmux puts ICCP before the
    // image data, and EXIF and XMP after it. The identifiers are four characters long, hence the
    // space in "XMP ".
    Set("EXIF", M.Exif.data(), M.Exif.size());
    Set("ICCP", M.Icc.data(), M.Icc.size());
    Set("XMP ", M.Xmp.data(), M.Xmp.size());
    WebPData Out;
    WebPDataInit(&Out);
    EXPECT_EQ(WebPMuxAssemble(Mux, &Out), WEBP_MUX_OK);
    // WebPMuxAssemble allocates the output, so it is copied before being cleared.
    TBytes Bytes(Out.bytes, Out.bytes + Out.size);
    WebPDataClear(&Out);
    WebPMuxDelete(Mux);
    return Bytes;
}

} // namespace

TEST(WebPEncode, MetadataGoIntoTheContainerAsLibwebpmuxLaysItOut) {
    TMetadata All;
    All.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0}; // odd sizes need a pad byte
    // Odd like the 11 bytes of Exif: RIFF stores 3001 as the chunk's size and pads the data to
    // 3002.
    All.Icc.assign(3001, 7);
    All.Xmp = "<x:xmpmeta/>";
    TMetadata IccOnly;
    IccOnly.Icc.assign(100, 1);
    TMetadata XmpOnly;
    XmpOnly.Xmp = "<x/>";
    const struct {
        const char* Name;
        bool Lossless, Alpha;
        // A reference, so the metadata objects above must outlive the table.
        const TMetadata& M;
    } Cases[] = {
        {"lossy, all three", false, false, All},
        {"lossy with alpha", false, true, All},
        {"lossless", true, false, All},
        {"lossless with alpha", true, true, IccOnly},
        {"lossy, XMP only", false, false, XmpOnly},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Picture(B, 77, 45, C.Alpha);
        TSaveOptions O;
        O.Lossless = C.Lossless;
        // Encoded before the metadata is set, as Muxed needs the bare file. The comparison relies
        // on the same picture and settings encoding to the same image bytes twice.
        const TBytes Plain = Encode(B, O);
        O.Metadata = C.M;
        const TBytes File = Encode(B, O);
        EXPECT_EQ(File, Muxed(Plain, C.M));
        TBitmap Back;
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        EXPECT_EQ(I.Metadata.Exif, C.M.Exif);
        EXPECT_EQ(I.Metadata.Icc, C.M.Icc);
        EXPECT_EQ(I.Metadata.Xmp, C.M.Xmp);
        EXPECT_EQ(I.HasAlpha, C.Alpha);
    }
}

// A piece over the 16 MiB the other readers keep to is left out with a note, the rest kept.
TEST(WebPDecode, MetadataOverTheLimitIsLeftOutWithANote) {
    // The limit itself, 16777216 bytes, is still accepted; one byte more is not.
    for (const size_t Size : {size_t(16) << 20, (size_t(16) << 20) + 1}) {
        SCOPED_TRACE(Size);
        TBitmap B;
        Picture(B, 9, 7);
        TSaveOptions O;
        O.Lossless = true;
        O.Metadata.Icc.assign(Size, 3);
        O.Metadata.Xmp = "<x/>";
        const TBytes File = Encode(B, O);
        TBitmap Back;
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        // The XMP follows the profile in the container, so the reader has to step over a profile
        // it drops and carry on.
        EXPECT_EQ(I.Metadata.Xmp, "<x/>");
        if (Size <= (size_t(16) << 20)) {
            EXPECT_EQ(I.Metadata.Icc, O.Metadata.Icc);
            EXPECT_TRUE(I.Notes.empty());
        } else {
            EXPECT_TRUE(I.Metadata.Icc.empty());
            EXPECT_EQ(I.Notes, std::vector<std::string>{
                                   "its ICC profile of more than 16777216 bytes left out"});
        }
    }
}

TEST(WebPDecode, ShortFilesAreRefusedSayingWhy) {
    TBitmap B;
    Picture(B, 300, 200);
    TSaveOptions O;
    const TBytes Lossy = Encode(B, O);
    O.Lossless = true;
    const TBytes Lossless = Encode(B, O);
    // The first N bytes, the RIFF header declaring the whole file.
    const auto Cut = [](const TBytes& F, size_t N) {
        return TBytes(F.begin(), F.begin() + long(N));
    };
    // A lossless header declaring 16383 x 16383 over the data of 300 x 200.
    TBytes Huge = Cut(Lossless, 64);
    // The header holds width - 1 in the low 14 bits and height - 1 in the next 14, together
    // 0x0FFFBFFE here.
    const uint32_t Sizes = 16382u | 16382u << 14;
    // The field starts at byte 21, after 12 bytes of RIFF header, 8 of chunk header and the
    // signature byte. It is little-endian: FE BF FF, then 0F in the low half of byte 24, whose
    // high half keeps the alpha flag and version.
    for (int i = 0; i < 4; ++i)
        Huge[21 + size_t(i)] = static_cast<uint8_t>(
            (i < 3 ? Sizes >> (8 * i) : (Sizes >> 24) | (Huge[24] & 0xF0)) & 0xFF);
    const struct {
        const char* Name;
        TBytes File;
        const char* Message;
    } Cases[] = {
        {"cut lossy", Cut(Lossy, Lossy.size() / 2), "the file is truncated"},
        {"cut lossless", Cut(Lossless, Lossless.size() / 2), "the file is truncated"},
        {"16383 x 16383, cut", Huge, "the file is truncated"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap Back;
        TLoadOptions L;
        // The limit is raised because the third case declares 268402689 pixels and is expected to
        // fail for its missing data, not for its size.
        L.MaxPixels = MaxMaxPixels;
        try {
            LoadImage(C.File.data(), C.File.size(), Back, L, "cut.webp");
            ADD_FAILURE() << "accepted";
        } catch (const EImageFile& E) {
            EXPECT_EQ(E.Message(), std::string("cannot decode WebP 'cut.webp': ") + C.Message);
        }
    }
}
