// JPEG XL through LoadImage and EncodeImage: lossless round trips exact (colour under
// transparent pixels too), lossy ones near the input and read as djxl reads them, EXIF, XMP
// and ICC both ways (Brotli-compressed boxes and an EXIF offset from files libjxl writes
// directly), the codestream's orientation, the pixel limit from the header alone, truncated
// and damaged files refused naming the file, and the same bytes whatever the thread count.
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Exif.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

// Smooth ramps with a little noise, a hard-edged square, and (with Alpha) every alpha value
// from 0 up, the colour under alpha 0 as varied as elsewhere.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Alpha, uint32_t Seed = 5) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    uint32_t S = Seed;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            // The noise comes from a fixed-seed generator in wrapping 32-bit arithmetic, so a
            // given size and seed yield the same picture on each run. The top three bits are kept,
            // which gives 0 to 7.
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 29);
            // Both comparisons are strict, so the square vanishes in tiny pictures: with W = 1 it
            // would need x > 0 and x < 0. At W = 96 it covers x from 33 to 47.
            const bool Square = x > W / 3 && x < W / 2 && y > H / 3 && y < H / 2;
            Row[4 * x] = static_cast<uint8_t>(Square ? 20 : std::min(255, x * 255 / W + Noise));
            Row[4 * x + 1] = static_cast<uint8_t>(std::min(255, y * 255 / H + Noise));
            // The quotient and remainder keep the sign of x - y, so the term runs from -63 to 63
            // and the sum from 65 to 191. That is why this channel needs no clamp, unlike the two
            // above.
            Row[4 * x + 2] = static_cast<uint8_t>(Square ? 230 : 128 + (x - y) / 4 % 64);
            Row[4 * x + 3] = Alpha ? static_cast<uint8_t>((x * 7 + y * 3) % 256) : 255;
        }
    }
}

// Joins the rows without their padding, so bitmaps of different strides compare equal when their
// pixels do. The bytes of an 8-bit bitmap come out one per pixel, so they cannot be compared
// directly with those of a 32-bit one.
TBytes Pixels(const TBitmap& B) {
    TBytes P;
    const size_t Bpp = B.PixelFormat() == pf8bit ? 1 : 4;
    for (int32_t y = 0; y < B.Height(); ++y)
        P.insert(P.end(), B.ScanLine(y), B.ScanLine(y) + Bpp * size_t(B.Width()));
    return P;
}

// Loads from memory under the fixed name pic.jxl, which the tests of error messages expect to find
// quoted in them.
TImageInfo Load(const TBytes& File, TBitmap& B, TLoadOptions O = {}) {
    return LoadImage(File.data(), File.size(), B, O, "pic.jxl");
}

// Options for a JPEG XL save. The low default effort keeps the tests quick; -1 leaves the choice
// to the library. Distance, alpha, threads and metadata stay at their defaults until a test sets
// them.
TSaveOptions Jxl(bool Lossless, int Effort = 3) {
    TSaveOptions O;
    O.Format = TFileFormat::Jxl;
    O.Lossless = Lossless;
    O.Effort = Effort;
    return O;
}

// The message of the EImageFile a load throws ("" when it loads).
std::string LoadError(const TBytes& File, TLoadOptions O = {}) {
    TBitmap B;
    // The limit handler stands first so that a limit error gets its prefix even if its class
    // derives from EImageFile. The prefix lets a test tell a picture refused for its size from a
    // file that could not be decoded.
    try {
        Load(File, B, O);
    } catch (const EImageLimit& E) {
        return std::string("limit: ") + E.what();
    } catch (const EImageFile& E) {
        return E.what();
    }
    return "";
}

// An RGB ICC v2 profile of matrix and curves (gamma 1.8, so not mistaken for sRGB).
TBytes IccProfile() {
    // The profile is built front to back: a zeroed 128-byte header, the tag table, then the tag
    // data. Fields that depend on later sizes are filled in once those are known.
    TBytes P(128);
    // ICC numbers are big-endian, so the top byte goes first whatever the machine's own order:
    // 0x10000 is stored as 0, 1, 0, 0.
    const auto Be32 = [](TBytes& T, size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) T[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
    };
    std::memcpy(&P[12], "mntrRGB XYZ ", 12);
    std::memcpy(&P[36], "acsp", 4);
    P[8] = 2;
    P[9] = 0x10;
    // The header's illuminant, D50, in 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, 0x10000 is 1.0
    // and 0xD32D is 0.8249, the same white as the wtpt tag below.
    Be32(P, 68, 0xF6D6), Be32(P, 72, 0x10000), Be32(P, 76, 0xD32D);
    // An XYZ tag is the type, four reserved zero bytes and three 16.16 numbers, hence 20 bytes. A
    // Y of 1.0 becomes 65536. The values given below are non-negative, as the conversion to an
    // unsigned number requires.
    const auto Xyz = [&](double X, double Y, double Z) {
        TBytes T(20);
        std::memcpy(&T[0], "XYZ ", 4);
        Be32(T, 8, static_cast<uint32_t>(std::lround(X * 65536)));
        Be32(T, 12, static_cast<uint32_t>(std::lround(Y * 65536)));
        Be32(T, 16, static_cast<uint32_t>(std::lround(Z * 65536)));
        return T;
    };
    // A curve with a count of one holds a single gamma instead of a table: 0x01CD is 461, and 461
    // / 256 is about 1.80.
    TBytes Curve(14);
    std::memcpy(&Curve[0], "curv", 4);
    Curve[11] = 1;
    Curve[12] = 1, Curve[13] = 0xCD; // 1.8 in u8Fixed8
    const std::string Text = "Test RGB 1.8";
    // The sizes are the 12 bytes before the text, the text with its terminating zero, and the
    // empty Unicode and Macintosh descriptions, which must be present even when unused. With 12
    // characters of text that makes 103 bytes.
    TBytes Desc(12 + Text.size() + 1 + 4 + 4 + 2 + 1 + 67);
    std::memcpy(&Desc[0], "desc", 4);
    Be32(Desc, 8, static_cast<uint32_t>(Text.size() + 1));
    std::memcpy(&Desc[12], Text.data(), Text.size());
    const std::vector<std::pair<std::string, TBytes>> Tags = {{"desc", Desc},
                                                              {"wtpt", Xyz(0.9642, 1.0, 0.8249)},
                                                              {"rXYZ", Xyz(0.4361, 0.2225, 0.0139)},
                                                              {"gXYZ", Xyz(0.3851, 0.7169, 0.0971)},
                                                              {"bXYZ", Xyz(0.1431, 0.0606, 0.7141)},
                                                              {"rTRC", Curve},
                                                              {"gTRC", Curve},
                                                              {"bTRC", Curve}};
    // Room for the header, the four-byte tag count and a 12-byte entry per tag. With eight tags
    // the table ends at 228, which is where the first tag's data starts.
    P.resize(132 + 12 * Tags.size());
    Be32(P, 128, static_cast<uint32_t>(Tags.size()));
    for (size_t i = 0; i < Tags.size(); ++i) {
        while (P.size() % 4) P.push_back(0);
        std::memcpy(&P[132 + 12 * i], Tags[i].first.data(), 4);
        // The offset is read after the padding and before the data is appended, so it points at an
        // aligned start. The 103-byte description runs from 228 to 331, and one zero byte brings
        // the next tag to 332. The size recorded leaves the padding out.
        Be32(P, 136 + 12 * i, static_cast<uint32_t>(P.size()));
        Be32(P, 140 + 12 * i, static_cast<uint32_t>(Tags[i].second.size()));
        P.insert(P.end(), Tags[i].second.begin(), Tags[i].second.end());
    }
    while (P.size() % 4) P.push_back(0);
    // The total size, final padding included, is known only here.
    Be32(P, 0, static_cast<uint32_t>(P.size()));
    return P;
}

// A file libjxl writes when called directly, for what our writer does not make: other bit
// depths, compressed boxes, an EXIF offset, an orientation the EXIF contradicts.
struct TDirect {
    uint32_t Bits = 8;
    bool Alpha = false;
    JxlOrientation Orientation = JXL_ORIENT_IDENTITY;
    // Pairs of a four-character type, so "xml " needs its space, and the content as stored. An
    // Exif box's content must begin with the four-byte offset of its TIFF data, which the caller
    // supplies.
    std::vector<std::pair<std::string, TBytes>> Boxes;
    bool CompressBoxes = false;
    TBytes Icc;       // instead of sRGB
    bool Xyb = false; // lossy, in XYB (else lossless)
    int Frames = 1;   // more: an animation, each frame after the first inverted
};

// Drives the libjxl encoder from header to finished bytes: basic info, colour, boxes, then frames.
// Failures are reported with EXPECT, so a broken step fails the calling test but the function
// still goes on and returns what it has. DirectPixels gives the samples to expect from its first
// frame.
TBytes DirectFile(const TDirect& D, int32_t W, int32_t H) {
    JxlEncoder* E = JxlEncoderCreate(nullptr);
    JxlBasicInfo Basic;
    JxlEncoderInitBasicInfo(&Basic);
    Basic.xsize = W;
    Basic.ysize = H;
    Basic.bits_per_sample = D.Bits;
    Basic.num_color_channels = 3;
    Basic.alpha_bits = D.Alpha ? D.Bits : 0;
    Basic.num_extra_channels = D.Alpha ? 1 : 0;
    // Lossless coding needs the samples kept in their original colour space, and XYB replaces that
    // space, so this flag and the lossless setting below have to follow the same field.
    Basic.uses_original_profile = !D.Xyb;
    Basic.orientation = D.Orientation;
    if (D.Frames > 1) {
        Basic.have_animation = JXL_TRUE;
        Basic.animation.tps_numerator = 10;
        Basic.animation.tps_denominator = 1;
    }
    EXPECT_EQ(JxlEncoderSetBasicInfo(E, &Basic), JXL_ENC_SUCCESS);
    JxlColorEncoding Srgb;
    JxlColorEncodingSetToSRGB(&Srgb, JXL_FALSE);
    if (D.Icc.empty())
        EXPECT_EQ(JxlEncoderSetColorEncoding(E, &Srgb), JXL_ENC_SUCCESS);
    else
        EXPECT_EQ(JxlEncoderSetICCProfile(E, D.Icc.data(), D.Icc.size()), JXL_ENC_SUCCESS);
    if (!D.Boxes.empty()) {
        // Boxes must be enabled before the first one is added, and closed once the last one is in
        // so that the encoder does not expect more.
        EXPECT_EQ(JxlEncoderUseBoxes(E), JXL_ENC_SUCCESS);
        for (const auto& [Type, Content] : D.Boxes)
            EXPECT_EQ(
                JxlEncoderAddBox(E, Type.c_str(), Content.data(), Content.size(), D.CompressBoxes),
                JXL_ENC_SUCCESS);
        JxlEncoderCloseBoxes(E);
    }
    JxlEncoderFrameSettings* S = JxlEncoderFrameSettingsCreate(E, nullptr);
    if (!D.Xyb) JxlEncoderSetFrameLossless(S, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(S, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    const size_t Channels = D.Alpha ? 4 : 3;
    const JxlDataType Type = D.Bits > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
    std::vector<uint16_t> Wide(Channels * W * H);
    // Multiplying by 257 repeats the byte in both halves of the 16-bit sample, so reducing it to
    // eight bits is exact. Sample 7 is 259 % 256 = 3, stored as 0x0303, and its top byte is 3
    // again. DirectPixels relies on the same formula.
    for (size_t i = 0; i < Wide.size(); ++i) Wide[i] = static_cast<uint16_t>((i * 37 % 256) * 257);
    TBytes Narrow(Wide.size());
    for (size_t i = 0; i < Wide.size(); ++i) Narrow[i] = static_cast<uint8_t>(Wide[i] >> 8);
    const JxlPixelFormat F{static_cast<uint32_t>(Channels), Type, JXL_NATIVE_ENDIAN, 0};
    for (int Frame = 0; Frame < D.Frames; ++Frame) {
        if (D.Frames > 1) {
            JxlFrameHeader Header;
            JxlEncoderInitFrameHeader(&Header);
            Header.duration = 1;
            EXPECT_EQ(JxlEncoderSetFrameHeader(S, &Header), JXL_ENC_SUCCESS);
        }
        if (D.Bits > 8)
            EXPECT_EQ(JxlEncoderAddImageFrame(S, &F, Wide.data(), 2 * Wide.size()),
                      JXL_ENC_SUCCESS);
        else
            EXPECT_EQ(JxlEncoderAddImageFrame(S, &F, Narrow.data(), Narrow.size()),
                      JXL_ENC_SUCCESS);
        // The samples are inverted in place after each frame, so the second frame is the inverse
        // of the first and the third equals the first again. A reader that returned the second
        // frame or a blend would not match DirectPixels.
        for (uint16_t& V : Wide) V = static_cast<uint16_t>(~V);
        for (uint8_t& V : Narrow) V = static_cast<uint8_t>(~V);
    }
    JxlEncoderCloseInput(E);
    // The output is fetched in a single call, so the file has to fit in this 1 MiB. A larger one
    // would make the call ask for more room and fail the expectation below; keep W, H and the
    // number of frames small.
    TBytes Out(1 << 20);
    uint8_t* Next = Out.data();
    size_t Avail = Out.size();
    EXPECT_EQ(JxlEncoderProcessOutput(E, &Next, &Avail), JXL_ENC_SUCCESS);
    Out.resize(Out.size() - Avail);
    JxlEncoderDestroy(E);
    return Out;
}

// The R, G, B (A) samples DirectFile writes, as 8-bit B, G, R, A.
TBytes DirectPixels(const TDirect& D, int32_t W, int32_t H) {
    const size_t Channels = D.Alpha ? 4 : 3;
    TBytes P(4 * size_t(W) * H);
    for (size_t p = 0; p < size_t(W) * H; ++p) {
        // The interleaved index Channels * p + c is the i of DirectFile, so the two formulas must
        // change together. For pixel 1 of an RGB file, channel 2 is sample 5, and 5 * 37 = 185
        // becomes its blue byte.
        const auto At = [&](size_t c) {
            return static_cast<uint8_t>((Channels * p + c) * 37 % 256);
        };
        P[4 * p] = At(2), P[4 * p + 1] = At(1), P[4 * p + 2] = At(0);
        P[4 * p + 3] = D.Alpha ? At(3) : 255;
    }
    return P;
}

// Bits written low bit first, as the codestream packs them.
struct TBitWriter {
    TBytes Bytes;
    size_t Bit = 0;
    // Appends the low Count bits of Value, starting a zeroed byte whenever the previous one is
    // full, so fields may straddle bytes. In HeaderOnly, a 0 in one bit and then a 3 in two bits
    // leave 0x06 in the third byte, and the next field begins at bit 3.
    void Put(uint64_t Value, int Count) {
        for (int i = 0; i < Count; ++i, ++Bit) {
            if (Bit % 8 == 0) Bytes.push_back(0);
            if (Value >> i & 1) Bytes.back() |= static_cast<uint8_t>(1 << (Bit % 8));
        }
    }
};

// A bare codestream whose size header declares Width x Height, its metadata all defaults,
// and nothing after: all a reader needs to know the size.
TBytes HeaderOnly(uint32_t Width, uint32_t Height) {
    TBitWriter B;
    // The two bytes that mark a bare codestream. They fill whole bytes, so the size header starts
    // on a byte boundary.
    B.Put(0xFF, 8), B.Put(0x0A, 8);
    B.Put(0, 1);                        // not a multiple of 8 in the small form
    // Sizes are stored less one, so 30 bits reach up to 2^30 exactly, the largest size a test here
    // declares.
    B.Put(3, 2), B.Put(Height - 1, 30); // the 30-bit form of the height
    B.Put(0, 3);                        // no ratio: the width follows
    B.Put(3, 2), B.Put(Width - 1, 30);
    B.Put(1, 1);  // metadata: all defaults
    B.Put(0, 64); // something of a frame header to come
    return B.Bytes;
}

// djxl's version line, printed once beside what it is compared with.
std::string DjxlVersion() {
    // Error output is merged in, so if the program cannot be run the shell's complaint takes the
    // place of the version. The line keeps its newline, which is why the caller's format has none
    // after it.
    std::FILE* P = popen("/usr/bin/djxl --version 2>&1", "r");
    if (!P) return "";
    char Line[256] = {};
    const bool Got = std::fgets(Line, sizeof Line, P) != nullptr;
    pclose(P);
    return Got ? std::string(Line) : "";
}

} // namespace

// Each case changes one condition of a lossless round trip and compares whole pictures byte for
// byte, so even the colour of fully transparent pixels has to survive.
TEST(JxlCodec, LosslessRoundTripsAreExact) {
    struct TCase {
        const char* Name;
        int32_t W, H;
        bool Alpha, WriteAlpha;
        int Effort;
        const char* Description;
    };
    const TCase Cases[] = {
        {"opaque, its alpha written", 96, 64, false, true, 3, "8-bit RGBA"},
        {"every alpha, colour under alpha 0", 131, 77, true, true, 3, "8-bit RGBA"},
        {"alpha left out", 64, 40, true, false, 3, "8-bit RGB"},
        {"one pixel", 1, 1, true, true, 1, "8-bit RGBA"},
        {"past one 256-pixel group", 300, 260, true, true, 2, "8-bit RGBA"},
        {"the library's default effort", 40, 30, true, true, -1, "8-bit RGBA"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B, Back;
        Picture(B, C.W, C.H, C.Alpha);
        TSaveOptions O = Jxl(true, C.Effort);
        O.Alpha = C.WriteAlpha;
        const TBytes File = EncodeImage(B, O);
        const TImageInfo I = Load(File, Back);
        EXPECT_EQ(I.Format, TFileFormat::Jxl);
        EXPECT_EQ(I.Description, C.Description);
        EXPECT_EQ(I.HasAlpha, C.WriteAlpha);
        EXPECT_TRUE(I.Notes.empty());
        TBytes Expected = Pixels(B);
        // A file written without alpha reads back opaque, so the expected alpha bytes become 255
        // while the colours stay as they were.
        if (!C.WriteAlpha)
            for (size_t i = 3; i < Expected.size(); i += 4) Expected[i] = 255;
        ASSERT_EQ(Back.Width(), C.W);
        EXPECT_TRUE(Pixels(Back) == Expected);
    }
}

// The loaded picture has four bytes per pixel and the source one, so the pixels are compared one
// at a time: each gray value must appear in B, G and R with an opaque alpha.
TEST(JxlCodec, GrayBitmapsAreWrittenGrayAndReadAsTheirGray) {
    TBitmap Gray, Back;
    Gray.PixelFormat(pf8bit);
    Gray.SetSize(53, 31); // rows padded to 56 bytes
    for (int32_t y = 0; y < Gray.Height(); ++y)
        for (int32_t x = 0; x < Gray.Width(); ++x)
            Gray.ScanLine(y)[x] = static_cast<uint8_t>(x * 5 + y * 3);
    const TImageInfo I = Load(EncodeImage(Gray, Jxl(true)), Back);
    EXPECT_EQ(I.Description, "8-bit gray");
    ASSERT_EQ(Back.Width(), 53);
    for (int32_t y = 0; y < Back.Height(); ++y)
        for (int32_t x = 0; x < Back.Width(); ++x) {
            const uint8_t* P = Back.ScanLine(y) + 4 * x;
            const uint8_t V = Gray.ScanLine(y)[x];
            ASSERT_TRUE(P[0] == V && P[1] == V && P[2] == V && P[3] == 255) << x << "," << y;
        }
}

TEST(JxlCodec, LossyStaysNearTheInputAndDjxlReadsTheSame) {
    std::printf("reference decoder: %s(djxl uses the same libjxl, so this checks our handling "
                "of its output, not libjxl)\n",
                DjxlVersion().c_str());
    struct TCase {
        double Distance;
        double MeanError; // per colour sample, over the visible pixels
    };
    const TCase Cases[] = {{0.5, 2.0}, {1.0, 3.0}, {4.0, 8.0}};
    // Starts at the largest value so the first file passes. After that a greater distance has to
    // give a smaller file, which shows that the setting reaches the encoder.
    size_t LastSize = SIZE_MAX;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Distance);
        TBitmap B, Back;
        Picture(B, 160, 120, true);
        TSaveOptions O = Jxl(false);
        O.Distance = C.Distance;
        const TBytes File = EncodeImage(B, O);
        EXPECT_LT(File.size(), LastSize);
        LastSize = File.size();
        const TImageInfo I = Load(File, Back);
        EXPECT_TRUE(I.HasAlpha);
        EXPECT_TRUE(I.Metadata.Icc.empty()); // sRGB in XYB: no profile to report
        double Sum = 0;
        int Count = 0, AlphaOff = 0;
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = 0; x < B.Width(); ++x) {
                const uint8_t *P = B.ScanLine(y) + 4 * x, *Q = Back.ScanLine(y) + 4 * x;
                AlphaOff = std::max(AlphaOff, std::abs(P[3] - Q[3]));
                // Colour is judged where alpha is at least 128. Under more transparent pixels its
                // error matters less to the eye, and under alpha 0 the encoder is free to change
                // it. Alpha itself has been compared just above for the whole picture.
                if (P[3] < 128) continue;
                for (int c = 0; c < 3; ++c) Sum += std::abs(P[c] - Q[c]);
                Count += 3;
            }
        EXPECT_LT(Sum / Count, C.MeanError);
        // Alpha gets its own bound on the worst pixel rather than the mean: 8 levels for distances
        // 0.5 and 1.0, and 32 for 4.0.
        EXPECT_LE(AlphaOff, C.Distance < 2 ? 8 : 32);

        // djxl writes the decoded samples to a PNG, which our PNG reader gives back as is.
        char Dir[] = "/tmp/jxl-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(Dir));
        const std::string In = std::string(Dir) + "/in.jxl", Out = std::string(Dir) + "/out.png";
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before djxl opens it.
        std::ofstream(In, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()),
                   static_cast<std::streamsize>(File.size()));
        ASSERT_EQ(
            std::system(("/usr/bin/djxl --quiet " + In + " " + Out + " >/dev/null 2>&1").c_str()),
            0);
        TBitmap Djxl;
        LoadImage(Out, Djxl);
        // Compares the two decoded pictures with each other, not with the input, so the match must
        // be exact although the coding is lossy.
        EXPECT_TRUE(Pixels(Djxl) == Pixels(Back));
        std::remove(In.c_str()), std::remove(Out.c_str()), rmdir(Dir);
    }
}

TEST(JxlCodec, LossyDropsTheColourUnderTransparentPixels) {
    // Lossless keeps it (above); lossy spends nothing on what cannot be seen, and the
    // visible half is as near as without the transparent one.
    TBitmap B, Back;
    Picture(B, 64, 64, false);
    // Clears alpha in the right half and leaves its colours in place, so any large colour change
    // measured there comes from the encoder.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 32; x < 64; ++x) B.ScanLine(y)[4 * x + 3] = 0;
    Load(EncodeImage(B, Jxl(false)), Back);
    double Visible = 0, Hidden = 0;
    int AlphaOff = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t *P = B.ScanLine(y) + 4 * x, *Q = Back.ScanLine(y) + 4 * x;
            AlphaOff = std::max(AlphaOff, std::abs(P[3] - Q[3]));
            // Adds the error to one of two sums by column. Each half has 32 * 64 pixels of three
            // samples, 6144 in all, which is the divisor below.
            for (int c = 0; c < 3; ++c) (x < 32 ? Visible : Hidden) += std::abs(P[c] - Q[c]);
        }
    std::printf("mean error: visible %.2f, under alpha 0 %.2f\n", Visible / (32 * 64 * 3),
                Hidden / (32 * 64 * 3));
    EXPECT_LT(Visible / (32 * 64 * 3), 3.0);
    // A lower bound: the hidden colours must differ clearly. If the encoder were made to keep
    // them, this would fail while the visible half still passed.
    EXPECT_GT(Hidden / (32 * 64 * 3), 10.0);
    EXPECT_LE(AlphaOff, 4);
}

TEST(JxlCodec, BytesAndPixelsDoNotDependOnThreads) {
    for (const bool Lossless : {false, true}) {
        SCOPED_TRACE(Lossless ? "lossless" : "lossy");
        TBitmap B;
        Picture(B, 600, 300, true); // 3 x 2 groups
        TSaveOptions O = Jxl(Lossless, 2);
        O.Threads = 1;
        const TBytes One = EncodeImage(B, O);
        TBitmap First;
        TLoadOptions L;
        L.Threads = 1;
        Load(One, First, L);
        for (const int Threads : {2, 0}) {
            // Encoder and decoder change together, but the decoder is given the single-threaded
            // file, so a difference in pixels can come only from decoding.
            O.Threads = L.Threads = Threads;
            EXPECT_TRUE(EncodeImage(B, O) == One) << Threads << " threads";
            TBitmap Back;
            Load(One, Back, L);
            EXPECT_TRUE(Pixels(Back) == Pixels(First)) << Threads << " threads";
        }
    }
}

TEST(JxlCodec, DecodesIntoRowsOfTheCallersStride) {
    TBitmap B;
    Picture(B, 70, 33, true);
    const TBytes File = EncodeImage(B, Jxl(true));
    // A row takes 280 bytes of pixels and 36 of padding, 316 in all. The memory is prefilled with
    // 0xEE so that a write into the padding would show.
    const size_t Stride = 4 * 70 + 36;
    std::vector<uint8_t> Memory(Stride * 33, 0xEE);
    TLoadOptions L;
    // The hook lends the bitmap the test's own memory instead of letting it allocate. Memory must
    // therefore outlive the bitmap, which it does as it is declared first.
    L.Allocate = [&](TBitmap& Into, int32_t W, int32_t H) {
        Into.Borrow(Memory.data(), W, H, pf32bit, Stride);
    };
    TBitmap Back;
    Load(File, Back, L);
    // Equal pixels alone would not prove that the caller's memory was used; the address of the
    // first row does.
    EXPECT_EQ(Back.ScanLine(0), Memory.data());
    EXPECT_TRUE(Pixels(Back) == Pixels(B));
    EXPECT_EQ(Memory[4 * 70], 0xEE); // the padding untouched
}

TEST(JxlCodec, MetadataIsCarriedBothWays) {
    // The same EXIF, with orientation 6, goes into each case, while the profile is left out of one
    // to see that none is then reported.
    const TBytes Icc = IccProfile();
    std::vector<uint8_t> Exif = io::OrientationExif(6);
    const std::string Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    struct TCase {
        const char* Name;
        bool Lossless, WithIcc;
    };
    const TCase Cases[] = {
        {"lossless", true, true}, {"lossy with a profile", false, true}, {"lossy", false, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B, Back;
        Picture(B, 48, 32, false);
        TSaveOptions O = Jxl(C.Lossless);
        O.Metadata.Exif = Exif;
        O.Metadata.Xmp = Xmp;
        if (C.WithIcc) O.Metadata.Icc = Icc;
        const TBytes File = EncodeImage(B, O);
        TImageInfo I = Load(File, Back);
        EXPECT_TRUE(I.Metadata.Exif == Exif);
        EXPECT_EQ(I.Metadata.Xmp, Xmp);
        EXPECT_TRUE(I.Metadata.Icc == (C.WithIcc ? Icc : TBytes()));
        EXPECT_EQ(I.Orientation, 6);
        EXPECT_EQ(Back.Width(), 48); // as stored
        EXPECT_TRUE(I.Notes.empty());

        // Turned upright as the orientation says, the kept EXIF then saying 1.
        TLoadOptions L;
        L.AutoOrient = true;
        TBitmap Upright;
        I = Load(File, Upright, L);
        // A quarter turn swaps the sides, so the 48 x 32 picture becomes 32 wide.
        EXPECT_EQ(Upright.Width(), 32);
        EXPECT_EQ(I.Orientation, 1);
        EXPECT_EQ(io::ExifOrientation(I.Metadata.Exif), 1);
        if (C.Lossless) {
            // Orientation 6 shows the stored left column as the top row, bottom first.
            EXPECT_TRUE(std::memcmp(Upright.ScanLine(0), Back.ScanLine(31), 4) == 0);
            // The top row of the upright picture is the stored left column read upwards: its first
            // pixel is stored row 31, column 0, and its last, at x = 31, is stored row 0, column
            // 0.
            EXPECT_TRUE(std::memcmp(Upright.ScanLine(0) + 4 * 31, Back.ScanLine(0), 4) == 0);
        }

        // Asked for none, none is read.
        L = {};
        L.Metadata = false;
        I = Load(File, Back, L);
        EXPECT_TRUE(I.Metadata.Empty());
    }
}

TEST(JxlCodec, ReadsBoxesAsOtherWritersStoreThem) {
    const std::vector<uint8_t> Tiff = io::OrientationExif(1);
    const std::string Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // The first four bytes are a big-endian count of what to skip before the TIFF data, here 2,
    // and the next two are that filler. A reader that ignored the count would return EXIF starting
    // with AB CD.
    TBytes Offset = {0, 0, 0, 2, 0xAB, 0xCD}; // two bytes of padding before the TIFF
    Offset.insert(Offset.end(), Tiff.begin(), Tiff.end());
    struct TCase {
        const char* Name;
        TDirect D;
    };
    TDirect Compressed, Padded;
    Compressed.Boxes = {{"Exif",
                         [&] {
                             // An offset of zero: the TIFF data follows at once.
                             TBytes E(4, 0);
                             E.insert(E.end(), Tiff.begin(), Tiff.end());
                             return E;
                         }()},
                        {"xml ", TBytes(Xmp.begin(), Xmp.end())}};
    Compressed.CompressBoxes = true;
    Padded.Boxes = {{"Exif", Offset}, {"xml ", TBytes(Xmp.begin(), Xmp.end())}};
    const TCase Cases[] = {{"Brotli-compressed", Compressed}, {"EXIF at an offset", Padded}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBytes File = DirectFile(C.D, 20, 10);
        TBitmap Back;
        const TImageInfo I = Load(File, Back);
        // The expected EXIF is the bare TIFF data, so the offset, the filler and the compression
        // must all be gone after loading.
        EXPECT_TRUE(I.Metadata.Exif == Tiff);
        EXPECT_EQ(I.Metadata.Xmp, Xmp);
        EXPECT_TRUE(Pixels(Back) == DirectPixels(C.D, 20, 10));
    }
}

TEST(JxlCodec, XybFromAnUnnamedProfileComesOutInSrgbWithANote) {
    // libjxl would give linear light; the profile made for that is not the file's anyway.
    TDirect D;
    D.Icc = IccProfile();
    D.Xyb = true;
    const TBytes File = DirectFile(D, 40, 24);
    // The conversion and its note must not depend on whether the caller asked for metadata, since
    // the pixels are changed either way.
    for (const bool Metadata : {true, false}) {
        TLoadOptions L;
        L.Metadata = Metadata;
        TBitmap Back;
        const TImageInfo I = Load(File, Back, L);
        EXPECT_TRUE(I.Metadata.Icc.empty());
        ASSERT_EQ(I.Notes.size(), 1u);
        EXPECT_EQ(I.Notes[0], "its ICC profile left out: the pixels converted to sRGB");
        // Gamma 1.8 to sRGB lifts every sample between black and white.
        TBitmap Plain;
        TDirect Lossless = D;
        // The same samples and profile coded losslessly give the unconverted values to compare
        // with.
        Lossless.Xyb = false;
        const TBytes Exact = DirectFile(Lossless, 40, 24);
        Load(Exact, Plain);
        double Sum = 0, Lifted = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int In = Plain.ScanLine(y)[4 * x + c];
                    Sum += In;
                    Lifted += Back.ScanLine(y)[4 * x + c];
                }
        // A gray of 128 is about 0.289 in linear light at gamma 1.8 and about 146 in sRGB. Linear
        // output would instead be about 74, and unconverted samples would leave the sums equal, so
        // a required rise of 5 percent rejects both.
        EXPECT_GT(Lifted, Sum * 1.05);
    }
}

TEST(JxlCodec, TheCodestreamOrientationIsTheOneReported) {
    // An EXIF that says otherwise is made to agree, and says so.
    TDirect D;
    // The codestream says 3, a half turn, and the EXIF box built below says 6, so the result shows
    // which one wins.
    D.Orientation = JXL_ORIENT_ROTATE_180;
    TBytes Exif(4, 0);
    const std::vector<uint8_t> Six = io::OrientationExif(6);
    Exif.insert(Exif.end(), Six.begin(), Six.end());
    D.Boxes = {{"Exif", Exif}};
    const TBytes File = DirectFile(D, 12, 8);
    TBitmap Back;
    TImageInfo I = Load(File, Back);
    EXPECT_EQ(I.Orientation, 3);
    EXPECT_EQ(io::ExifOrientation(I.Metadata.Exif), 3);
    ASSERT_EQ(I.Notes.size(), 1u);
    EXPECT_EQ(I.Notes[0], "its EXIF orientation 6 set to the codestream's 3");
    // The orientation is reported but not applied unless the caller asks, so the pixels still come
    // in stored order.
    EXPECT_TRUE(Pixels(Back) == DirectPixels(D, 12, 8)); // as stored

    TLoadOptions L;
    L.AutoOrient = true;
    TBitmap Upright;
    I = Load(File, Upright, L);
    EXPECT_EQ(I.Orientation, 1);
    // After a half turn the top left pixel is the stored bottom right one: row 7, column 11 of the
    // 12 x 8 picture.
    EXPECT_TRUE(std::memcmp(Upright.ScanLine(0), Back.ScanLine(7) + 4 * 11, 4) == 0);
}

TEST(JxlCodec, AnAnimationGivesItsFirstFrameWithANote) {
    TDirect D;
    D.Frames = 3;
    D.Boxes = {{"xml ", TBytes{'<', 'x', '/', '>'}}};
    const TBytes File = DirectFile(D, 17, 9);
    // The box and the note are separate concerns: without metadata the XMP is empty, yet the
    // caller is still told that frames were left out.
    for (const bool Metadata : {true, false}) {
        SCOPED_TRACE(Metadata);
        TLoadOptions L;
        L.Metadata = Metadata;
        TBitmap Back;
        const TImageInfo I = Load(File, Back, L);
        EXPECT_EQ(I.Description, "8-bit RGB, animated");
        EXPECT_EQ(I.Metadata.Xmp, Metadata ? "<x/>" : "");
        ASSERT_EQ(I.Notes.size(), 1u);
        EXPECT_EQ(I.Notes[0], "read the first frame of an animation");
        // DirectPixels describes the first frame, so the inverted second one would fail here.
        EXPECT_TRUE(Pixels(Back) == DirectPixels(D, 17, 9));
    }
}

TEST(JxlCodec, DeeperSamplesAreReducedToEightBitsWithANote) {
    TDirect D;
    D.Bits = 16;
    D.Alpha = true;
    const TBytes File = DirectFile(D, 30, 20);
    TBitmap Back;
    // The description names the depth in the file, not that of the bitmap, which has eight bits
    // per sample; the note covers the difference.
    const TImageInfo I = Load(File, Back);
    EXPECT_EQ(I.Description, "16-bit RGBA");
    ASSERT_EQ(I.Notes.size(), 1u);
    EXPECT_EQ(I.Notes[0], "16-bit samples reduced to 8 bits");
    // Samples of v * 257 come back as v.
    EXPECT_TRUE(Pixels(Back) == DirectPixels(D, 30, 20));
}

TEST(JxlCodec, ThePixelLimitIsCheckedFromTheHeaderBeforeAnyPixelMemory) {
    struct TCase {
        const char* Name;
        TBytes File;
        int64_t MaxPixels;
    };
    TBitmap Small;
    Picture(Small, 40, 30, false);
    const TCase Cases[] = {
        {"a header declaring 2^30 x 2^30", HeaderOnly(1u << 30, 1u << 30), DefaultMaxPixels},
        {"a header declaring 100000 x 3000", HeaderOnly(100000, 3000), DefaultMaxPixels},
        {"a real file over a lower limit", EncodeImage(Small, Jxl(true)), 1199},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLoadOptions L;
        // The real file has 40 * 30 = 1200 pixels, one more than its limit of 1199, so the
        // boundary itself is tested. The declared sizes would need 2^60 and 300 million pixels.
        L.MaxPixels = C.MaxPixels;
        bool Allocated = false;
        // The hook only records that it was called. A limit checked too late, after the bitmap was
        // requested, would set the flag.
        L.Allocate = [&](TBitmap&, int32_t, int32_t) { Allocated = true; };
        const std::string Error = LoadError(C.File, L);
        EXPECT_NE(Error.find("limit: 'pic.jxl' is "), std::string::npos) << Error;
        EXPECT_NE(Error.find("more than the limit of"), std::string::npos) << Error;
        EXPECT_FALSE(Allocated);
    }
    // Within the limit, the same header is only a truncated file.
    EXPECT_EQ(LoadError(HeaderOnly(300, 200)),
              "cannot decode JPEG XL 'pic.jxl': the file is truncated");
}

TEST(JxlCodec, TruncatedAndDamagedFilesAreRefusedNamingTheFile) {
    TBitmap B;
    Picture(B, 200, 150, true);
    TSaveOptions O = Jxl(true);
    O.Metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const TBytes WithBoxes = EncodeImage(B, O);
    const TBytes Bare = EncodeImage(B, Jxl(true));
    // These two checks guard the cases below, which count on one file being a bare codestream and
    // the other a container, whose first byte is the zero top byte of a box length.
    ASSERT_EQ(Bare[0], 0xFF); // no container without metadata
    ASSERT_EQ(WithBoxes[0], 0);
    const auto Cut = [](const TBytes& F, size_t N) { return TBytes(F.begin(), F.begin() + N); };
    TBytes Garbage = Bare;
    // Starts at 2 to keep the signature, so the file is still taken for JPEG XL and fails in
    // decoding rather than in recognition.
    for (size_t i = 2; i < Garbage.size(); ++i) Garbage[i] = static_cast<uint8_t>(i * 151 + 7);
    TBytes NoFtyp = WithBoxes; // the second box must be the file type
    // The first box is 12 bytes long. The second has its length in bytes 12 to 15 and its type in
    // 16 to 19, so this changes the last letter of "ftyp".
    NoFtyp[19] = 'X';
    struct TCase {
        const char* Name;
        TBytes File;
        const char* Says;
    };
    const TCase Cases[] = {
        {"bare: header cut", Cut(Bare, 5), "the file is truncated"},
        {"bare: half", Cut(Bare, Bare.size() / 2), "the file is truncated"},
        {"bare: one byte short", Cut(Bare, Bare.size() - 1), "the file is truncated"},
        {"container: in the boxes", Cut(WithBoxes, 40), "the file is truncated"},
        {"container: one byte short", Cut(WithBoxes, WithBoxes.size() - 1),
         "the file is truncated"},
        {"garbage after the signature", Garbage, "damaged data"},
        {"no file type box", NoFtyp, "not a valid header"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Compares the whole message, so the name and the reason are both fixed: a cut file must
        // be called truncated, not damaged.
        EXPECT_EQ(LoadError(C.File), std::string("cannot decode JPEG XL 'pic.jxl': ") + C.Says);
    }
}

TEST(JxlCodec, StreamsAreReadThroughAPipe) {
    // More than the first reads take, so that libjxl is given the input piece by piece.
    TBitmap B, Back;
    Picture(B, 400, 300, true, 11);
    const TBytes File = EncodeImage(B, Jxl(true, 1));
    ASSERT_GT(File.size(), size_t(150000));
    int Fds[2];
    ASSERT_EQ(pipe(Fds), 0);
    // The writing needs its own thread: a pipe holds far less than this file by default, so
    // writing it all before reading would block for good.
    std::thread Writer([&] {
        size_t Done = 0;
        while (Done < File.size()) {
            // A write may take fewer bytes than offered, so the loop advances by what was
            // accepted.
            const ssize_t N =
                write(Fds[1], File.data() + Done, std::min<size_t>(4096, File.size() - Done));
            if (N <= 0) break;
            Done += static_cast<size_t>(N);
        }
        // Closing the write end is what gives the reader its end of file; it would otherwise wait
        // for more.
        close(Fds[1]);
    });
    LoadImage(Fds[0], "pipe", Back);
    // The read end stays open until the writer has finished, since a write to a pipe without a
    // reader raises SIGPIPE.
    Writer.join();
    close(Fds[0]);
    EXPECT_TRUE(Pixels(Back) == Pixels(B));
}

TEST(JxlCodec, ABoxOverTheMetadataBoundIsLeftOutWithANote) {
    TBitmap B, Back;
    Picture(B, 16, 16, false);
    TSaveOptions O = Jxl(true);
    // Ten bytes over 16 MiB, 16777226 in all. Writing it succeeds and the bound applies on
    // loading, where the small EXIF and the pixels must still come through.
    O.Metadata.Xmp.assign((size_t(16) << 20) + 10, 'x');
    O.Metadata.Exif = io::OrientationExif(1);
    const TImageInfo I = Load(EncodeImage(B, O), Back);
    EXPECT_TRUE(I.Metadata.Xmp.empty());
    EXPECT_TRUE(I.Metadata.Exif == O.Metadata.Exif);
    ASSERT_EQ(I.Notes.size(), 1u);
    EXPECT_EQ(I.Notes[0], "its XMP of more than 16777216 bytes left out");
    EXPECT_TRUE(Pixels(Back) == Pixels(B));
}

TEST(JxlCodec, SettingsOutOfRangeAreRefused) {
    TBitmap B;
    Picture(B, 8, 8, false);
    struct TCase {
        int Effort;
        double Distance;
        const char* Says;
    };
    const TCase Cases[] = {
        {0, 1, "the effort 0 is not within 1..9"},
        {10, 1, "the effort 10 is not within 1..9"},
        {7, 25.5, "the distance 25.5 is not within 0..25"},
        {7, -0.5, "the distance -0.5 is not within 0..25"},
    };
    for (const TCase& C : Cases) {
        // Each case puts one value out of range and keeps the other within it, so the message can
        // be pinned to a single cause.
        TSaveOptions O = Jxl(false, C.Effort);
        O.Distance = C.Distance;
        try {
            EncodeImage(B, O, "out.jxl");
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << C.Says;
        } catch (const EImageFile& E) {
            EXPECT_EQ(std::string(E.what()),
                      std::string("cannot encode JPEG XL 'out.jxl': ") + C.Says);
        }
    }
    // The ends of the ranges are taken.
    for (const double Distance : {0.0, 25.0}) {
        // Lossy stays selected even at distance 0, so the lower end of the range is tested on the
        // lossy path.
        TSaveOptions O = Jxl(false, 1);
        O.Distance = Distance;
        TBitmap Back;
        EXPECT_NO_THROW(Load(EncodeImage(B, O), Back)) << Distance;
    }
}

TEST(JxlCodec, AProfileLibjxlCannotUseIsRefusedRatherThanDropped) {
    // A profile of a header and a description only: nothing libjxl can code colours in.
    TBytes Icc = IccProfile();
    // Cuts off the tag table and the tag data, leaving the valid-looking header.
    Icc.resize(128);
    Icc[3] = 128, Icc[2] = Icc[1] = Icc[0] = 0;
    Icc.insert(Icc.end(), 4, 0); // no tags
    // The size field must match the real length, now 128 + 4 = 132, so that the profile is refused
    // for having no colour tags and not for a wrong size.
    Icc[3] = static_cast<uint8_t>(Icc.size());
    TBitmap B;
    Picture(B, 8, 8, false);
    for (const bool Lossless : {true, false}) {
        TSaveOptions O = Jxl(Lossless);
        O.Metadata.Icc = Icc;
        try {
            EncodeImage(B, O, "out.jxl");
            ADD_FAILURE() << Lossless;
        } catch (const EImageFile& E) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // beginning of the message and leaves its ending free.
            EXPECT_EQ(std::string(E.what()).rfind(
                          "cannot encode JPEG XL 'out.jxl': its ICC profile was refused", 0),
                      0u)
                << E.what();
        }
    }
}
