// JPEG decoding in groups of restart segments on several threads: the pixels of one decode,
// for every subsampling, size and interval, for files of TurboJPEG and of cjpeg; a damaged
// file fares as in one decode.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/JpegRestarts.h"

using namespace effects;

namespace {

// Ramps with noise: every block has something to code, chroma changes from row to row.
std::vector<uint8_t> Rgb(int W, int H) {
    std::vector<uint8_t> P(size_t(W) * H * 3);
    uint32_t S = 5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            S = S * 1103515245u + 12345u;
            const int Noise = static_cast<int>(S >> 27) - 16;
            uint8_t* Q = &P[(size_t(y) * W + x) * 3];
            Q[0] = static_cast<uint8_t>(std::clamp(x * 255 / W + Noise, 0, 255));
            Q[1] = static_cast<uint8_t>(std::clamp((y * 7) % 256 + Noise, 0, 255));
            Q[2] = static_cast<uint8_t>(std::clamp(((x + 3 * y) & 255) - Noise, 0, 255));
        }
    return P;
}

// TurboJPEG's file of the picture with a restart interval of Interval MCU rows.
std::vector<uint8_t> TurboFile(int W, int H, int Sampling, int Quality, int Interval) {
    setenv("TJ_RESTART", std::to_string(Interval).c_str(), 1);
    const std::vector<uint8_t> P = Rgb(W, H);
    tjhandle T = tjInitCompress();
    unsigned char* Buf = nullptr;
    unsigned long Size = 0;
    std::vector<uint8_t> Gray;
    const bool IsGray = Sampling == TJSAMP_GRAY;
    if (IsGray)
        for (size_t i = 0; i < P.size(); i += 3) Gray.push_back(P[i + 1]);
    const int Rc = tjCompress2(T, IsGray ? Gray.data() : P.data(), W, 0, H,
                               IsGray ? TJPF_GRAY : TJPF_RGB, &Buf, &Size, Sampling, Quality, 0);
    std::vector<uint8_t> File(Buf, Buf + (Rc == 0 ? Size : 0));
    tjFree(Buf);
    tjDestroy(T);
    unsetenv("TJ_RESTART");
    EXPECT_EQ(Rc, 0);
    return File;
}

// cjpeg's file of the picture, with its own options.
std::vector<uint8_t> CjpegFile(int W, int H, const std::string& Options) {
    const std::string Base = testing::TempDir() + "jpeg_restarts_" + std::to_string(getpid());
    const std::vector<uint8_t> P = Rgb(W, H);
    FILE* F = std::fopen((Base + ".ppm").c_str(), "wb");
    std::fprintf(F, "P6\n%d %d\n255\n", W, H);
    std::fwrite(P.data(), 1, P.size(), F);
    std::fclose(F);
    const std::string Command = "cjpeg " + Options + " -outfile " + Base + ".jpg " + Base + ".ppm";
    EXPECT_EQ(std::system(Command.c_str()), 0) << Command;
    std::vector<uint8_t> File;
    F = std::fopen((Base + ".jpg").c_str(), "rb");
    for (int C; F && (C = std::fgetc(F)) != EOF;) File.push_back(static_cast<uint8_t>(C));
    if (F) std::fclose(F);
    std::remove((Base + ".ppm").c_str());
    std::remove((Base + ".jpg").c_str());
    return File;
}

// What loading the file gives: its rows, or its error.
std::string Outcome(const std::vector<uint8_t>& File, int Threads) {
    TLoadOptions O;
    O.Threads = Threads;
    TBitmap B;
    try {
        LoadImage(File.data(), File.size(), B, O);
    } catch (const EImageFile& E) {
        return std::string("error: ") + E.what();
    }
    std::string Rows = std::to_string(B.Width()) + "x" + std::to_string(B.Height()) + ":";
    for (int32_t y = 0; y < B.Height(); ++y)
        Rows.append(reinterpret_cast<const char*>(B.ScanLine(y)), 4 * size_t(B.Width()));
    return Rows;
}

// The file in groups on Threads threads through the internal call, which must take it, as
// rows; compared with one decode.
void ExpectGroupsDecodeAsOne(const std::vector<uint8_t>& File) {
    const std::optional<io::TJpegRestarts> R = io::FindJpegRestarts(File);
    ASSERT_TRUE(R);
    const std::string One = Outcome(File, 1);
    ASSERT_EQ(One.substr(0, 6) == "error:", false) << One;
    for (const unsigned Threads : {2u, 3u, 7u}) {
        std::vector<uint8_t> Pixels(size_t(R->Width) * R->Height * 4);
        ASSERT_TRUE(io::DecodeJpegRestarts(File, *R, Pixels.data(), 4 * size_t(R->Width), TJPF_BGRA,
                                           Threads));
        const std::string Rows = std::to_string(R->Width) + "x" + std::to_string(R->Height) + ":" +
                                 std::string(Pixels.begin(), Pixels.end());
        EXPECT_TRUE(Rows == One) << Threads << " threads";
    }
    EXPECT_TRUE(Outcome(File, 0) == One);
}

struct TSampling {
    const char* Name;
    int Tj;
};
const TSampling Samplings[] = {{"4:4:4", TJSAMP_444}, {"4:2:2", TJSAMP_422}, {"4:2:0", TJSAMP_420},
                               {"4:4:0", TJSAMP_440}, {"4:1:1", TJSAMP_411}, {"gray", TJSAMP_GRAY}};

} // namespace

// Heights that are not a multiple of the MCU or of the interval, the last interval short,
// widths not a multiple of the MCU, intervals of one MCU row and more.
TEST(JpegRestarts, GroupsDecodeToThePixelsOfOneDecode) {
    const std::pair<int, int> Sizes[] = {{1, 17}, {37, 45}, {130, 131}, {300, 64}, {64, 250}};
    for (const TSampling& S : Samplings)
        for (const int Quality : {75, 90, 100})
            for (const auto& [W, H] : Sizes)
                for (const int Interval : {1, 2, 3}) {
                    const std::vector<uint8_t> File = TurboFile(W, H, S.Tj, Quality, Interval);
                    const int McuRows = (H + tjMCUHeight[S.Tj] - 1) / tjMCUHeight[S.Tj];
                    if (McuRows <= Interval) {
                        // One segment: nothing to share.
                        const std::optional<io::TJpegRestarts> R = io::FindJpegRestarts(File);
                        EXPECT_TRUE(!R || R->Segments() == 1);
                        continue;
                    }
                    SCOPED_TRACE(std::string(S.Name) + " q" + std::to_string(Quality) + " " +
                                 std::to_string(W) + " x " + std::to_string(H) + ", interval " +
                                 std::to_string(Interval));
                    ExpectGroupsDecodeAsOne(File);
                }
}

TEST(JpegRestarts, FilesOfCjpegDecodeToThePixelsOfOneDecode) {
    for (const char* Options :
         {"-quality 90 -sample 1x1 -restart 1", "-quality 75 -sample 2x2 -restart 2",
          "-quality 100 -sample 2x1 -restart 3", "-quality 80 -grayscale -restart 1",
          "-quality 85 -sample 2x2,1x1,1x1 -restart 1 -optimize"}) {
        SCOPED_TRACE(Options);
        ExpectGroupsDecodeAsOne(CjpegFile(203, 157, Options));
    }
}

// Files the groups are not for: their whole decode, as before.
TEST(JpegRestarts, OtherFilesAreLeftToTheWholeDecode) {
    for (const char* Options :
         {"-restart 5B", "-restart 0", "-progressive -restart 1", "-arithmetic -restart 1"}) {
        SCOPED_TRACE(Options);
        const std::vector<uint8_t> File = CjpegFile(100, 90, Options);
        if (File.empty()) continue; // an option this cjpeg lacks
        EXPECT_FALSE(io::FindJpegRestarts(File));
        EXPECT_TRUE(Outcome(File, 0) == Outcome(File, 1));
    }
}

// Cuts, restart markers missing, out of turn or doubled, corrupt or extraneous data: the
// same error, or the same pixels, as one decode.
TEST(JpegRestarts, DamagedFilesFareAsInOneDecode) {
    for (const int Tj : {TJSAMP_420, TJSAMP_444}) {
        const std::vector<uint8_t> File = TurboFile(120, 100, Tj, 90, 1);
        const std::optional<io::TJpegRestarts> R = io::FindJpegRestarts(File);
        ASSERT_TRUE(R);
        ASSERT_GT(R->Segments(), 4u);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> Cases;
        for (size_t N = R->Scan - 3; N < File.size(); N += 97)
            Cases.emplace_back("cut at " + std::to_string(N),
                               std::vector<uint8_t>(File.begin(), File.begin() + N));
        Cases.emplace_back("EOI missing", std::vector<uint8_t>(File.begin(), File.end() - 2));
        const size_t Rst = R->Ends[2]; // the RST2 marker after the third segment
        std::vector<uint8_t> F = File;
        F.erase(F.begin() + Rst, F.begin() + Rst + 2);
        Cases.emplace_back("a marker missing", F);
        F = File;
        F[Rst + 1] = 0xD5;
        Cases.emplace_back("a marker out of turn", F);
        F = File;
        F.insert(F.begin() + Rst, {0xFF, 0xD2});
        Cases.emplace_back("a marker doubled", F);
        F = File;
        F.insert(F.begin() + Rst, {0xFF, 0xFF, 0xFF});
        Cases.emplace_back("fill bytes", F);
        // libjpeg tells bytes past a segment's data when it next looks for a marker, which
        // may be at the end of the file or never: before every marker, one byte and three.
        for (size_t i = 0; i < R->Segments(); ++i)
            for (const size_t Extra : {1u, 3u}) {
                F = File;
                F.insert(F.begin() + R->Ends[i], {0x12, 0x34, 0x56});
                F.erase(F.begin() + R->Ends[i] + Extra, F.begin() + R->Ends[i] + 3);
                Cases.emplace_back(std::to_string(Extra) + " extraneous bytes after segment " +
                                       std::to_string(i),
                                   F);
            }
        F = File;
        F.erase(F.begin() + R->Starts[3], F.begin() + R->Ends[3] + 2);
        Cases.emplace_back("a segment missing", F);
        F = File;
        F.erase(F.begin() + R->Ends[3] - 4, F.begin() + R->Ends[3]);
        Cases.emplace_back("a segment short", F);
        for (const uint8_t V : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
            F = File;
            F[(R->Starts[3] + R->Ends[3]) / 2] = V;
            F[(R->Starts[3] + R->Ends[3]) / 2 + 1] = V;
            Cases.emplace_back("corrupt data " + std::to_string(V), F);
        }
        F = File;
        std::fill(F.begin() + R->Starts[1] + 2, F.begin() + R->Ends[1] - 1, 0x00);
        Cases.emplace_back("zeroes", F);
        for (const auto& [Name, Bytes] : Cases) {
            SCOPED_TRACE(std::to_string(Tj) + ": " + Name);
            const std::string One = Outcome(Bytes, 1);
            // Groups of one segment, of several, and two.
            for (const int Threads : {16, 5, 2}) {
                const std::string Many = Outcome(Bytes, Threads);
                EXPECT_TRUE(Many == One) << Threads << " threads: " << One.substr(0, 160) << "\n"
                                         << Many.substr(0, 160);
            }
        }
    }
}

// Every cut of the headers and every segment length past the end is refused, never read past
// the end (each cut has a buffer of its own size, for ASan).
TEST(JpegRestarts, HeadersOfDamagedFilesAreRefused) {
    const std::vector<uint8_t> File = TurboFile(40, 40, TJSAMP_420, 75, 1);
    const std::optional<io::TJpegRestarts> R = io::FindJpegRestarts(File);
    ASSERT_TRUE(R);
    for (size_t N = 0; N <= R->Scan; ++N) {
        const std::vector<uint8_t> Cut(File.begin(), File.begin() + N);
        EXPECT_FALSE(io::FindJpegRestarts(Cut)) << N;
    }
    for (size_t At = 2; At < R->Scan; At += 2 + size_t(File[At + 2] << 8 | File[At + 3])) {
        std::vector<uint8_t> Bad(File.begin(), File.begin() + R->Scan);
        Bad[At + 2] = 0xFF;
        EXPECT_FALSE(io::FindJpegRestarts(Bad)) << At;
        Bad[At + 2] = 0, Bad[At + 3] = 1; // shorter than its own length field
        EXPECT_FALSE(io::FindJpegRestarts(Bad)) << At;
    }
}

// YCCK from TurboJPEG (Adobe's marker, inverted inks): the groups decode CMYK as the whole
// decode does, before both turn it into BGRA.
TEST(JpegRestarts, CmykFilesDecodeToThePixelsOfOneDecode) {
    const int W = 70, H = 90;
    std::vector<uint8_t> Cmyk(size_t(W) * H * 4);
    for (size_t i = 0; i < Cmyk.size(); ++i) Cmyk[i] = static_cast<uint8_t>(i * 13 + i / 97);
    setenv("TJ_RESTART", "1", 1);
    tjhandle T = tjInitCompress();
    unsigned char* Buf = nullptr;
    unsigned long Size = 0;
    ASSERT_EQ(tjCompress2(T, Cmyk.data(), W, 0, H, TJPF_CMYK, &Buf, &Size, TJSAMP_420, 85, 0), 0);
    const std::vector<uint8_t> File(Buf, Buf + Size);
    tjFree(Buf);
    tjDestroy(T);
    unsetenv("TJ_RESTART");
    const std::optional<io::TJpegRestarts> R = io::FindJpegRestarts(File);
    ASSERT_TRUE(R);
    EXPECT_GT(R->Segments(), 1u);
    // The groups' CMYK samples are TurboJPEG's.
    std::vector<uint8_t> Whole(Cmyk.size()), Groups(Cmyk.size());
    T = tjInitDecompress();
    ASSERT_EQ(tjDecompress2(T, File.data(), Size, Whole.data(), W, 0, H, TJPF_CMYK, 0), 0);
    tjDestroy(T);
    ASSERT_TRUE(io::DecodeJpegRestarts(File, *R, Groups.data(), 4 * W, TJPF_CMYK, 3));
    EXPECT_TRUE(Groups == Whole);
    const std::string One = Outcome(File, 1);
    ASSERT_NE(One.substr(0, 6), "error:");
    for (const int Threads : {2, 5}) EXPECT_TRUE(Outcome(File, Threads) == One) << Threads;
}
