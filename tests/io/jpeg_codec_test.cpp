// The JPEG writer's settings (progressive, subsampling) as a reader finds them, and the
// reader's handling of damaged files: what libjpeg reads through with a warning is a picture
// with a note, a file whose data stop before its picture is refused as truncated.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

// Smooth ramps with a little noise, as photographs are: every block has something to code.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Gray = false) {
    B.PixelFormat(Gray ? pf8bit : pf32bit);
    B.SetSize(W, H);
    uint32_t S = 5;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 29) - 4;
            const auto V = [&](int Ramp) {
                return static_cast<uint8_t>(std::clamp(Ramp + Noise, 0, 255));
            };
            if (Gray) {
                Row[x] = V((x + y) * 255 / (W + H));
                continue;
            }
            Row[4 * x] = V(x * 255 / W);
            Row[4 * x + 1] = V(y * 255 / H);
            Row[4 * x + 2] = V((x + 2 * y) * 255 / (W + 2 * H));
            Row[4 * x + 3] = 255;
        }
    }
}

TBytes Encode(const TBitmap& B, TSaveOptions O) {
    O.Format = TFileFormat::Jpeg;
    return EncodeImage(B, O);
}

TBytes Pixels(const TBitmap& B) {
    TBytes P;
    for (int32_t y = 0; y < B.Height(); ++y)
        P.insert(P.end(), B.ScanLine(y), B.ScanLine(y) + 4 * size_t(B.Width()));
    return P;
}

// The marker of the frame header (0xC0 baseline, 0xC2 progressive), walking the segments.
int FrameMarker(const TBytes& F) {
    for (size_t Pos = 2; Pos + 4 <= F.size() && F[Pos] == 0xFF;) {
        const uint8_t M = F[Pos + 1];
        if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC) return M;
        Pos += 2 + size_t(F[Pos + 2] << 8 | F[Pos + 3]);
    }
    return -1;
}

// TurboJPEG's own reading of the header: the subsampling the file has.
int SubsamplingOf(const TBytes& F) {
    tjhandle T = tjInitDecompress();
    int W = 0, H = 0, Sub = -1, Space = -1;
    const int Rc = tjDecompressHeader3(T, F.data(), static_cast<unsigned long>(F.size()), &W, &H,
                                       &Sub, &Space);
    tjDestroy(T);
    return Rc == 0 ? Sub : -2;
}

// TurboJPEG's decode, warnings let through: what libjpeg makes of a damaged file.
TBytes TurboPixels(const TBytes& F, int W, int H) {
    tjhandle T = tjInitDecompress();
    TBytes P(4 * size_t(W) * size_t(H));
    const int Rc = tjDecompress2(T, F.data(), static_cast<unsigned long>(F.size()), P.data(), W,
                                 4 * W, H, TJPF_BGRA, 0);
    const int Code = tjGetErrorCode(T);
    tjDestroy(T);
    EXPECT_TRUE(Rc == 0 || Code == TJERR_WARNING);
    return P;
}

// The largest and the mean difference of the colour bytes of two pf32bit bitmaps, or of a
// pf8bit source and the gray it was read back as.
void Differences(const TBitmap& Source, const TBitmap& Back, int& Most, double& Mean) {
    Most = 0;
    int64_t Sum = 0, N = 0;
    for (int32_t y = 0; y < Source.Height(); ++y)
        for (int32_t x = 0; x < Source.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int A = Source.PixelFormat() == pf8bit ? Source.ScanLine(y)[x]
                                                             : Source.ScanLine(y)[4 * x + c];
                const int D = std::abs(A - Back.ScanLine(y)[4 * x + c]);
                Most = std::max(Most, D);
                Sum += D;
                ++N;
            }
    Mean = double(Sum) / double(N);
}

std::string Loaded(const TBytes& F, TBitmap& B, TImageInfo& I, int Threads = 0) {
    TLoadOptions O;
    O.Threads = Threads;
    try {
        I = LoadImage(F.data(), F.size(), B, O, "damaged.jpg");
    } catch (const EImageFile& E) {
        return E.Message();
    }
    return "";
}

size_t Find(const TBytes& F, uint8_t A, uint8_t B) {
    for (size_t i = 0; i + 1 < F.size(); ++i)
        if (F[i] == A && F[i + 1] == B) return i;
    ADD_FAILURE() << "no marker " << int(B);
    return F.size();
}

} // namespace

TEST(JpegEncode, ProgressiveAndSubsamplingAreWhatAReaderFinds) {
    struct TCase {
        const char* Name;
        bool Gray, Progressive;
        TSubsampling Sub;
        int Quality;
        int Tj;   // what TurboJPEG reads back
        int Most; // the largest colour difference allowed
        double Mean;
    };
    const TCase Cases[] = {
        {"auto at 90: full chroma", false, false, TSubsampling::Auto, 90, TJSAMP_444, 24, 2.0},
        {"auto at 75: 4:2:0", false, false, TSubsampling::Auto, 75, TJSAMP_420, 40, 3.0},
        {"4:2:2 at 90", false, false, TSubsampling::S422, 90, TJSAMP_422, 30, 2.0},
        {"4:2:0 at 95", false, false, TSubsampling::S420, 95, TJSAMP_420, 30, 2.0},
        {"4:4:4 at 50", false, false, TSubsampling::S444, 50, TJSAMP_444, 40, 4.0},
        {"progressive, auto at 90", false, true, TSubsampling::Auto, 90, TJSAMP_444, 24, 2.0},
        {"progressive 4:2:0", false, true, TSubsampling::S420, 90, TJSAMP_420, 30, 2.0},
        {"gray stays gray under 4:2:0", true, false, TSubsampling::S420, 90, TJSAMP_GRAY, 24, 2.0},
        {"gray progressive", true, true, TSubsampling::S444, 90, TJSAMP_GRAY, 24, 2.0},
    };
    // Several strips (128 K pixels each) in the baseline files.
    TBitmap Color, Gray;
    Picture(Color, 733, 517);
    Picture(Gray, 733, 517, true);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBitmap& Source = C.Gray ? Gray : Color;
        TSaveOptions O;
        O.Quality = C.Quality;
        O.Subsampling = C.Sub;
        O.Progressive = C.Progressive;
        const TBytes File = Encode(Source, O);
        EXPECT_EQ(FrameMarker(File), C.Progressive ? 0xC2 : 0xC0);
        EXPECT_EQ(SubsamplingOf(File), C.Tj);
        TBitmap Back;
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        EXPECT_TRUE(I.Notes.empty());
        ASSERT_EQ(Back.Width(), 733);
        ASSERT_EQ(Back.Height(), 517);
        int Most = 0;
        double Mean = 0;
        Differences(Source, Back, Most, Mean);
        EXPECT_LE(Most, C.Most);
        EXPECT_LE(Mean, C.Mean);

        // The same bytes on one thread as on all: a progressive file is one encoder's.
        O.Threads = 1;
        EXPECT_EQ(Encode(Source, O), File);
        O.Threads = 7;
        EXPECT_EQ(Encode(Source, O), File);
        // Progressive coding is lossless over the quantised coefficients: the pixels are the
        // baseline file's, to the byte.
        if (C.Progressive) {
            O.Progressive = false;
            const TBytes Baseline = Encode(Source, O);
            TBitmap B2;
            LoadImage(Baseline.data(), Baseline.size(), B2);
            EXPECT_EQ(Pixels(B2), Pixels(Back));
            EXPECT_NE(Baseline, File);
        }
    }
}

TEST(JpegDecode, DamageLibjpegReadsThroughIsAPictureWithANote) {
    // Restart markers between strips (our writer's), so damage in one segment stays there.
    TBitmap Source;
    Picture(Source, 1600, 1200);
    TSaveOptions O;
    O.Quality = 80;
    const TBytes Good = Encode(Source, O);
    TBitmap Clean;
    LoadImage(Good.data(), Good.size(), Clean);

    const size_t Eoi = Good.size() - 2;
    struct TCase {
        const char* Name;
        TBytes File;
        const char* Note;
        bool AsGood; // the pixels are the undamaged file's
    };
    TBytes Extraneous(Good.begin(), Good.begin() + long(Eoi));
    for (int i = 1; i <= 40; ++i) Extraneous.push_back(static_cast<uint8_t>(i));
    Extraneous.insert(Extraneous.end(), {0xFF, 0xD9});
    // Bytes of the third segment changed (no 0xFF made or broken).
    TBytes Flipped = Good;
    const size_t Third = Find(Good, 0xFF, 0xD1) + 2;
    for (size_t i = Third + 10; i < Third + 60; ++i)
        if (Flipped[i] != 0xFF && Flipped[i - 1] != 0xFF && (Flipped[i] ^ 0x5A) != 0xFF)
            Flipped[i] ^= 0x5A;
    // The fifth segment short of its last 200 bytes.
    TBytes Short = Good;
    const size_t Sixth = Find(Good, 0xFF, 0xD5);
    Short.erase(Short.begin() + long(Sixth - 200), Short.begin() + long(Sixth));
    const TCase Cases[] = {
        {"bytes before EOI", Extraneous, "extraneous bytes before marker 0xd9", true},
        {"one segment's data changed", Flipped, "Corrupt JPEG data", false},
        {"one segment cut short", Short, "premature end of data segment", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const int Threads : {0, 1}) {
            SCOPED_TRACE(Threads);
            TBitmap B;
            TImageInfo I;
            ASSERT_EQ(Loaded(C.File, B, I, Threads), "");
            ASSERT_EQ(I.Notes.size(), 1u);
            EXPECT_NE(I.Notes[0].find("damaged data read as libjpeg reads them: "),
                      std::string::npos)
                << I.Notes[0];
            EXPECT_NE(I.Notes[0].find(C.Note), std::string::npos) << I.Notes[0];
            EXPECT_EQ(Pixels(B), TurboPixels(C.File, 1600, 1200));
            EXPECT_EQ(Pixels(B) == Pixels(Clean), C.AsGood);
        }
    }
}

TEST(JpegDecode, AFileWhoseDataStopBeforeItsPictureIsRefusedAsTruncated) {
    TBitmap Source;
    Picture(Source, 320, 240);
    TSaveOptions O;
    O.Quality = 85;
    const TBytes Good = Encode(Source, O);
    O.Progressive = true;
    const TBytes Progressive = Encode(Source, O);
    const size_t Sos = Find(Good, 0xFF, 0xDA);

    const auto Cut = [](const TBytes& F, size_t N) {
        return TBytes(F.begin(), F.begin() + long(N));
    };
    const auto Ended = [](TBytes F) {
        F.insert(F.end(), {0xFF, 0xD9});
        return F;
    };
    // A frame header patched to 13000 x 13000 over the data of 320 x 240.
    const auto Declaring = [](TBytes F, int Side) {
        const size_t At = [&] {
            for (size_t i = 2; i + 1 < F.size(); ++i)
                if (F[i] == 0xFF && (F[i + 1] == 0xC0 || F[i + 1] == 0xC2)) return i;
            return size_t(0);
        }();
        F[At + 5] = F[At + 7] = static_cast<uint8_t>(Side >> 8);
        F[At + 6] = F[At + 8] = static_cast<uint8_t>(Side);
        return F;
    };
    // An APP1 segment of 1000 bytes after SOI, the file cut inside it.
    TBytes InApp(Good.begin(), Good.begin() + 2);
    InApp.insert(InApp.end(), {0xFF, 0xE1, 0x03, 0xEA});
    InApp.insert(InApp.end(), 1000, 'x');
    InApp.insert(InApp.end(), Good.begin() + 2, Good.end());
    InApp.resize(600);

    const struct {
        const char* Name;
        TBytes File;
        const char* Message;
    } Cases[] = {
        {"cut inside an APP segment", InApp, "truncated before its frame header"},
        {"cut before the scan", Cut(Good, Sos), "the file is truncated before its first scan"},
        {"no EOI marker", Cut(Good, Good.size() - 2), "the file is truncated in MCU row 15 of 15"},
        {"half an EOI marker", Cut(Good, Good.size() - 1),
         "the file is truncated in MCU row 15 of 15"},
        {"cut in the middle", Cut(Good, Sos + (Good.size() - Sos) / 2),
         "the file is truncated in MCU row 8 of 15"},
        {"cut in the middle, EOI after", Ended(Cut(Good, Sos + (Good.size() - Sos) / 2)),
         "the file is truncated: its scan's data end in MCU row 8 of 15"},
        {"progressive, cut", Cut(Progressive, Progressive.size() / 2), "the file is truncated"},
        {"a few bytes declaring 13000 x 13000", Declaring(Cut(Good, Sos + 400), 13000),
         "the file is truncated in MCU row 1 of 813"},
        {"progressive, declaring 13000 x 13000", Ended(Declaring(Cut(Progressive, 3000), 13000)),
         "its scan's data end in MCU row 1 of 813"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        TImageInfo I;
        const std::string Message = Loaded(C.File, B, I);
        EXPECT_NE(Message.find("cannot decode JPEG 'damaged.jpg': "), std::string::npos) << Message;
        EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
    }
}
