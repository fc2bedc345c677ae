// JPEG encoding in strips on threads of their own, joined by restart markers: the same pixels
// as one encoder writes, the same bytes for every thread count, and the metadata carried.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/JpegStrips.h"

using namespace effects;

namespace {

// Smooth ramps with a little noise, as photographs are: every block has something to code.
void Picture(TBitmap& B, int32_t W, int32_t H, bool Gray = false) {
    B.PixelFormat(Gray ? pf8bit : pf32bit);
    B.SetSize(W, H);
    uint32_t S = 11;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 28) - 8;
            const auto V = [&](int Ramp) {
                return static_cast<uint8_t>(std::clamp(Ramp + Noise, 0, 255));
            };
            if (Gray) {
                Row[x] = V((x * 7 + y * 3) % 256);
                continue;
            }
            Row[4 * x] = V(x * 255 / W);
            Row[4 * x + 1] = V(y * 255 / H);
            Row[4 * x + 2] = V((x ^ y) & 255);
            Row[4 * x + 3] = 255;
        }
    }
}

struct TSampling {
    const char* Name;
    int Quality;
    bool Gray;
    int Tj; // the TurboJPEG subsampling the encoder chooses for these
};
const TSampling Samplings[] = {
    {"4:4:4 at quality 90", 90, false, TJSAMP_444},
    {"4:2:0 at quality 75", 75, false, TJSAMP_420},
    {"gray", 90, true, TJSAMP_GRAY},
};

int32_t StripRowsOf(const TBitmap& B, const TSampling& S) {
    return io::JpegStripRows(B.Width(), B.Height(), tjMCUWidth[S.Tj], tjMCUHeight[S.Tj]);
}

// The whole picture through one TurboJPEG call: the file as the encoder wrote it before it
// had strips.
std::vector<uint8_t> OneEncoder(const TBitmap& B, const TSampling& S) {
    tjhandle T = tjInitCompress();
    unsigned char* Buf = nullptr;
    unsigned long Size = 0;
    const int Rc =
        tjCompress2(T, B.ScanLine(0), B.Width(), static_cast<int>(B.Stride()), B.Height(),
                    S.Gray ? TJPF_GRAY : TJPF_BGRX, &Buf, &Size, S.Tj, S.Quality, 0);
    std::vector<uint8_t> File(Buf, Buf + (Rc == 0 ? Size : 0));
    tjFree(Buf);
    tjDestroy(T);
    EXPECT_EQ(Rc, 0);
    return File;
}

std::vector<uint8_t> Encode(const TBitmap& B, const TSampling& S, int Threads = 0,
                            const TMetadata& M = {}) {
    TSaveOptions O;
    O.Format = TFileFormat::Jpeg;
    O.Quality = S.Quality;
    O.Threads = Threads;
    O.Metadata = M;
    return EncodeImage(B, O);
}

// The first row and column where two decoded pictures differ; empty when they do not.
std::string Difference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    TBitmap X, Y;
    LoadImage(A.data(), A.size(), X);
    LoadImage(B.data(), B.size(), Y);
    if (X.Width() != Y.Width() || X.Height() != Y.Height()) return "the sizes differ";
    for (int32_t y = 0; y < X.Height(); ++y)
        if (std::memcmp(X.ScanLine(y), Y.ScanLine(y), 4 * size_t(X.Width())) != 0)
            return "row " + std::to_string(y);
    return "";
}

bool HasRestartInterval(const std::vector<uint8_t>& File) {
    const std::optional<io::TJpegLayout> None = io::ParseJpegLayout(File);
    const uint8_t Dri[] = {0xFF, 0xDD, 0x00, 0x04};
    return !None && std::search(File.begin(), File.end(), Dri, Dri + 4) != File.end();
}

class EnvVar {
public:
    EnvVar(const char* Name, const std::string& Value) : FName(Name) {
        setenv(Name, Value.c_str(), 1);
    }
    ~EnvVar() { unsetenv(FName); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* FName;
};

// Sizes around the strips: one pixel; heights a row past a strip, not a multiple of the MCU
// height, of several strips and a part; widths not a multiple of the MCU width.
struct TShape {
    int32_t W, H; // H < 0: that many rows past one strip
};
const TShape Sizes[] = {{1, 1}, {700, -1}, {700, -9}, {515, 1733}, {1000, 1024}, {33, 9000}};

void PictureOf(TBitmap& B, const TShape& Z, const TSampling& S) {
    const int32_t H =
        Z.H > 0 ? Z.H : io::JpegStripRows(Z.W, 65500, tjMCUWidth[S.Tj], tjMCUHeight[S.Tj]) - Z.H;
    Picture(B, Z.W, H, S.Gray);
}

// Check(B, S) for the picture of every size in every sampling, each named in failures.
template <class F> void ForEverySample(F&& Check) {
    for (const TSampling& S : Samplings)
        for (const TShape& Z : Sizes) {
            TBitmap B;
            PictureOf(B, Z, S);
            SCOPED_TRACE(std::string(S.Name) + ", " + std::to_string(B.Width()) + " x " +
                         std::to_string(B.Height()));
            Check(B, S);
        }
}

} // namespace

TEST(JpegStrips, DecodeToThePixelsOfOneEncoder) {
    ForEverySample([](const TBitmap& B, const TSampling& S) {
        const std::vector<uint8_t> File = Encode(B, S);
        EXPECT_EQ(HasRestartInterval(File), StripRowsOf(B, S) < B.Height());
        EXPECT_EQ(Difference(File, OneEncoder(B, S)), "");
    });
}

TEST(JpegStrips, AreTheBytesOfOneEncoderWithARestartIntervalOfOneStrip) {
    ForEverySample([](const TBitmap& B, const TSampling& S) {
        const int32_t Rows = StripRowsOf(B, S);
        if (Rows >= B.Height()) return;
        std::vector<uint8_t> Restarted;
        {
            // TurboJPEG takes a restart interval in MCU rows from its environment.
            const EnvVar Restart("TJ_RESTART", std::to_string(Rows / tjMCUHeight[S.Tj]));
            Restarted = OneEncoder(B, S);
        }
        EXPECT_TRUE(Encode(B, S) == Restarted);
    });
}

TEST(JpegStrips, BytesDoNotDependOnTheThreads) {
    TMetadata M;
    M.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    for (const TSampling& S : Samplings) {
        SCOPED_TRACE(S.Name);
        TBitmap B;
        Picture(B, 900, 1500, S.Gray);
        const std::vector<uint8_t> One = Encode(B, S, 1, M);
        ASSERT_TRUE(HasRestartInterval(One));
        for (const int Threads : {2, 7, 0}) EXPECT_TRUE(Encode(B, S, Threads, M) == One) << Threads;
    }
}

TEST(JpegStrips, CarryTheMetadata) {
    TMetadata M;
    M.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    M.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>kept</x:xmpmeta>";
    // A profile of three APP2 chunks.
    M.Icc.resize(150000);
    for (size_t i = 0; i < M.Icc.size(); ++i) M.Icc[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (const int32_t H : {40, 2000}) {
        SCOPED_TRACE(H);
        TBitmap B;
        Picture(B, 800, H);
        const std::vector<uint8_t> File = Encode(B, Samplings[0], 0, M);
        EXPECT_EQ(HasRestartInterval(File), H == 2000);
        TBitmap Back;
        const TImageInfo I = LoadImage(File.data(), File.size(), Back);
        EXPECT_TRUE(I.Metadata.Exif == M.Exif);
        EXPECT_EQ(I.Metadata.Xmp, M.Xmp);
        EXPECT_TRUE(I.Metadata.Icc == M.Icc);
        EXPECT_EQ(Back.Height(), H);
        EXPECT_EQ(Difference(File, OneEncoder(B, Samplings[0])), "");
    }
}

// TurboJPEG told by its environment to write files that strips cannot be joined from: the
// encoder writes the picture whole instead, as before.
TEST(JpegStrips, FallBackToOneEncoderWhenTheStripsDoNotFit) {
    TBitmap B;
    Picture(B, 700, 1800);
    for (const char* Var : {"TJ_OPTIMIZE", "TJ_PROGRESSIVE", "TJ_ARITHMETIC", "TJ_RESTART"}) {
        SCOPED_TRACE(Var);
        std::vector<uint8_t> File, Reference;
        {
            const EnvVar Set(Var, "1");
            File = Encode(B, Samplings[1]);
            Reference = OneEncoder(B, Samplings[1]);
        }
        EXPECT_TRUE(File == Reference);
    }
}

TEST(JpegStrips, StripsAreMcuRowsWithinARestartInterval) {
    for (const int Tj : {TJSAMP_444, TJSAMP_420, TJSAMP_GRAY})
        for (const int32_t W : {8, 17, 1000, 4000, 8191, 8192, 40000, 65500}) {
            SCOPED_TRACE(std::to_string(Tj) + ", width " + std::to_string(W));
            const int32_t Rows = io::JpegStripRows(W, 65500, tjMCUWidth[Tj], tjMCUHeight[Tj]);
            ASSERT_LT(Rows, 65500);
            EXPECT_EQ(Rows % tjMCUHeight[Tj], 0);
            const int64_t McusPerRow = (W + tjMCUWidth[Tj] - 1) / tjMCUWidth[Tj];
            EXPECT_LE(Rows / tjMCUHeight[Tj] * McusPerRow, 65535);
            // A strip never holds fewer rows than a shorter picture.
            EXPECT_EQ(io::JpegStripRows(W, 5, tjMCUWidth[Tj], tjMCUHeight[Tj]), std::min(Rows, 5));
        }
    // A side past libjpeg's largest: one strip, which TurboJPEG refuses.
    EXPECT_EQ(io::JpegStripRows(4000, 65501, 8, 8), 65501);
    EXPECT_EQ(io::JpegStripRows(65501, 4000, 8, 8), 4000);
}

// libjpeg's largest side is 65500 pixels: strips of a taller picture must not make a file
// that no libjpeg reads.
TEST(JpegStrips, PicturesPastTheLargestSideAreRefused) {
    for (const auto& [W, H] : {std::pair{65501, 1}, std::pair{1, 65501}, std::pair{8, 65535}}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        TBitmap B;
        Picture(B, W, H, true);
        EXPECT_THROW(Encode(B, Samplings[2]), EImageFile);
    }
}

// Every cut of a strip's file and every damaged length is refused, never read past its end.
TEST(JpegStrips, LayoutOfDamagedFilesIsRefused) {
    TBitmap B;
    Picture(B, 40, 24);
    const std::vector<uint8_t> File = OneEncoder(B, Samplings[1]);
    const std::optional<io::TJpegLayout> L = io::ParseJpegLayout(File);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->Width, 40);
    EXPECT_EQ(L->Height, 24);
    EXPECT_EQ(L->McuWidth, 16);
    EXPECT_EQ(L->McuHeight, 16);
    for (size_t N = 0; N < L->Scan; ++N) {
        // A cut copied to a buffer of its own size: reading past it is caught by ASan.
        std::vector<uint8_t> Cut(File.begin(), File.begin() + N);
        Cut.push_back(0xFF), Cut.push_back(0xD9);
        EXPECT_FALSE(io::ParseJpegLayout(Cut)) << N;
    }
    for (size_t At = 2; At < L->Scan; At += 2 + size_t(File[At + 2] << 8 | File[At + 3])) {
        std::vector<uint8_t> Bad = File;
        Bad[At + 2] = 0xFF; // a segment longer than the file
        EXPECT_FALSE(io::ParseJpegLayout(Bad)) << At;
    }
}
