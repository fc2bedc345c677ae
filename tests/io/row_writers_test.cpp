// The streaming writers: rows written in any bands, on any thread count, make the bytes
// EncodeImage gives for the same pixels and options, and they are encoded as they come
// (Streams) for the options that allow it; an output that fails mid-file is an error that
// names it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/GrayBitmap.h"
#include "io/RowStream.h"
#include "io/internal/Exif.h"

using namespace effects;

namespace {

// Smooth runs, noise and alpha that varies: filters, matches and chroma all have work.
std::unique_ptr<TBitmap> Picture(int32_t W, int32_t H, bool Gray, uint32_t Seed) {
    std::unique_ptr<TBitmap> B =
        Gray ? std::make_unique<TGrayBitmap>() : std::make_unique<TBitmap>();
    if (!Gray) B->PixelFormat(pf32bit);
    B->SetSize(W, H);
    std::mt19937 R(Seed);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* P = B->ScanLine(y);
        if (Gray) {
            for (int32_t x = 0; x < W; ++x)
                P[x] = static_cast<uint8_t>(x < W / 3 ? x + y : (R() & 0x3F) + y);
            continue;
        }
        for (int32_t x = 0; x < W; ++x, P += 4) {
            P[0] = static_cast<uint8_t>(x * 3 + y);
            P[1] = static_cast<uint8_t>(y % 50 < 25 ? R() & 0xFF : x);
            P[2] = static_cast<uint8_t>(y * 5 - x);
            P[3] = static_cast<uint8_t>(x < W / 2 ? 255 : (x + y) * 7);
        }
    }
    return B;
}

std::vector<uint8_t> ReadAll(std::FILE* F) {
    std::vector<uint8_t> Out;
    std::rewind(F);
    uint8_t Buf[65536];
    for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, F)) > 0;)
        Out.insert(Out.end(), Buf, Buf + N);
    return Out;
}

// The picture's rows written in bands of Band rows; the file's bytes.
std::vector<uint8_t> WriteInBands(const TBitmap& B, bool Gray, int32_t Band, const TSaveOptions& O,
                                  bool& Streams) {
    std::FILE* F = std::tmpfile();
    if (!F) throw std::runtime_error("no temporary file");
    struct TClose {
        std::FILE* F;
        ~TClose() { std::fclose(F); }
    } Close{F};
    auto W = CreateRows(F, B.Width(), B.Height(), Gray, O, "rows.out");
    Streams = W->Streams();
    std::vector<const uint8_t*> Rows;
    for (int32_t Y = 0; Y < B.Height(); Y += Band) {
        const int32_t N = std::min(Band, B.Height() - Y);
        Rows.clear();
        for (int32_t i = 0; i < N; ++i) Rows.push_back(B.ScanLine(Y + i));
        W->Write(Rows.data(), N);
    }
    W->Finish();
    std::fflush(F);
    return ReadAll(F);
}

TMetadata SomeMetadata() {
    TMetadata M;
    M.Exif = io::OrientationExif(6);
    // A profile of more than one JPEG segment: two APP2 chunks.
    M.Icc.assign(70000, 0);
    for (size_t i = 0; i < 4; ++i) M.Icc[i] = static_cast<uint8_t>(M.Icc.size() >> (24 - 8 * i));
    std::memcpy(M.Icc.data() + 36, "acsp", 4);
    for (size_t i = 132; i < M.Icc.size(); ++i) M.Icc[i] = static_cast<uint8_t>(i * 13 >> 3);
    M.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    return M;
}

struct TWriterCase {
    const char* Name;
    TSaveOptions Options;
    bool Gray;
    int32_t Width, Height;
    bool Streams; // encoded as the rows come, not gathered
};

void PrintTo(const TWriterCase& C, std::ostream* Out) {
    *Out << C.Name;
}

TSaveOptions Opts(TFileFormat F, void (*Set)(TSaveOptions&) = nullptr) {
    TSaveOptions O;
    O.Format = F;
    if (Set) Set(O);
    return O;
}

std::vector<TWriterCase> Cases() {
    using F = TFileFormat;
    std::vector<TWriterCase> C{
        // Widths off the MCU grid, heights that end in a short strip.
        {"jpeg default 444", Opts(F::Jpeg), false, 523, 611, true},
        {"jpeg q75 auto 420", Opts(F::Jpeg, [](TSaveOptions& O) { O.Quality = 75; }), false, 523,
         611, true},
        {"jpeg 422 q50",
         Opts(F::Jpeg,
              [](TSaveOptions& O) {
                  O.Quality = 50;
                  O.Subsampling = TSubsampling::S422;
              }),
         false, 517, 403, true},
        {"jpeg 420 q100",
         Opts(F::Jpeg,
              [](TSaveOptions& O) {
                  O.Quality = 100;
                  O.Subsampling = TSubsampling::S420;
              }),
         false, 1001, 389, true},
        {"jpeg 444 q1",
         Opts(F::Jpeg,
              [](TSaveOptions& O) {
                  O.Quality = 1;
                  O.Subsampling = TSubsampling::S444;
              }),
         false, 300, 700, true},
        {"jpeg metadata", Opts(F::Jpeg, [](TSaveOptions& O) { O.Metadata = SomeMetadata(); }),
         false, 523, 611, true},
        {"jpeg gray", Opts(F::Jpeg), true, 777, 555, true},
        // A strip a row of MCUs of a wide picture: the restart interval near its 16 bits.
        {"jpeg wide", Opts(F::Jpeg, [](TSaveOptions& O) { O.Quality = 80; }), false, 9000, 70,
         true},
        // One TurboJPEG call over the whole picture: gathered and written whole.
        {"jpeg progressive", Opts(F::Jpeg, [](TSaveOptions& O) { O.Progressive = true; }), false,
         523, 611, false},
        {"jpeg of one strip", Opts(F::Jpeg), false, 64, 40, false},
    };
    for (int Level = 0; Level <= 9; ++Level) {
        TSaveOptions O = Opts(F::Png);
        O.Compression = Level;
        static const char* Names[] = {"png level 0", "png level 1", "png level 2", "png level 3",
                                      "png level 4", "png level 5", "png level 6", "png level 7",
                                      "png level 8", "png level 9"};
        C.push_back({Names[Level], O, false, 300, 611, true});
    }
    // More blocks than a group of every core's takes.
    C.push_back({"png many groups", Opts(F::Png, [](TSaveOptions& O) { O.Compression = 1; }), false,
                 1500, 1400, true});
    C.push_back({"png no alpha", Opts(F::Png, [](TSaveOptions& O) { O.Alpha = false; }), false, 523,
                 611, true});
    C.push_back({"png gray level 3", Opts(F::Png, [](TSaveOptions& O) { O.Compression = 3; }), true,
                 777, 555, true});
    C.push_back({"png metadata", Opts(F::Png, [](TSaveOptions& O) { O.Metadata = SomeMetadata(); }),
                 false, 300, 400, true});
    // One column and one row: the filters libpng leaves out.
    C.push_back({"png one column", Opts(F::Png), false, 1, 70000, true});
    C.push_back({"png one row", Opts(F::Png), false, 70000, 1, true});
    // Rows wider than deflate's window: a block primed from less than one row.
    C.push_back({"png wide rows", Opts(F::Png, [](TSaveOptions& O) { O.Alpha = false; }), false,
                 40000, 9, true});
    C.push_back({"png small", Opts(F::Png), false, 5, 3, true});
    const auto Tiff = [](TTiffCompression Compression) {
        TSaveOptions O = Opts(F::Tiff);
        O.TiffCompression = Compression;
        return O;
    };
    using TC = TTiffCompression;
    C.push_back({"tiff lzw", Tiff(TC::Lzw), false, 523, 611, true});
    C.push_back({"tiff none", Tiff(TC::None), false, 523, 611, true});
    C.push_back({"tiff deflate", Tiff(TC::Deflate), false, 523, 611, true});
    C.push_back({"tiff jpeg", Tiff(TC::Jpeg), false, 523, 611, true});
    TSaveOptions NoAlpha = Tiff(TC::Jpeg);
    NoAlpha.Alpha = false;
    NoAlpha.Quality = 70;
    C.push_back({"tiff jpeg ycbcr", NoAlpha, false, 523, 611, true});
    NoAlpha.TiffCompression = TC::Deflate;
    NoAlpha.Compression = 9;
    C.push_back({"tiff deflate 9 no alpha", NoAlpha, false, 523, 611, true});
    C.push_back({"tiff gray lzw", Tiff(TC::Lzw), true, 777, 555, true});
    // More rows than one of the bands libtiff is given at a time.
    TSaveOptions Tall = Tiff(TC::Lzw);
    Tall.Alpha = false;
    C.push_back({"tiff tall", Tall, false, 300, 5000, true});
    C.push_back({"tiff gray jpeg", Tiff(TC::Jpeg), true, 777, 555, true});
    TSaveOptions Tagged = Tiff(TC::Lzw);
    Tagged.Metadata = SomeMetadata();
    C.push_back({"tiff metadata", Tagged, false, 300, 400, true});
    return C;
}

class RowWriters : public ::testing::TestWithParam<TWriterCase> {};

// Every band height and thread count: EncodeImage's bytes, and the rows streamed.
TEST_P(RowWriters, WriteEncodeImagesBytes) {
    const TWriterCase& C = GetParam();
    const auto B = Picture(C.Width, C.Height, C.Gray, 29);
    TSaveOptions O = C.Options;
    const std::vector<uint8_t> Whole = EncodeImage(*B, O, "whole");
    for (const int Threads : {1, 2, 3, 0}) {
        O.Threads = Threads;
        for (const int32_t Band : {1, 7, 64, 1000}) {
            bool Streams = false;
            const std::vector<uint8_t> Rows = WriteInBands(*B, C.Gray, Band, O, Streams);
            EXPECT_EQ(Streams, C.Streams) << Threads << " threads";
            ASSERT_EQ(Rows.size(), Whole.size()) << Threads << " threads, bands of " << Band;
            EXPECT_TRUE(Rows == Whole) << Threads << " threads, bands of " << Band;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RowWriters, ::testing::ValuesIn(Cases()), [](const auto& I) {
    std::string N = I.param.Name;
    for (char& c : N)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return N;
});

// TurboJPEG told by the environment to optimise its tables or mark restarts of its own makes
// strips that do not join: the picture is written whole, as EncodeJpeg then writes it.
TEST(RowWriters, JpegEnvironmentOptionsWriteWhole) {
    const auto B = Picture(523, 611, false, 3);
    const TSaveOptions O = Opts(TFileFormat::Jpeg);
    for (const char* Name : {"TJ_OPTIMIZE", "TJ_RESTART"}) {
        setenv(Name, Name[3] == 'O' ? "1" : "2", 1);
        const std::vector<uint8_t> Whole = EncodeImage(*B, O, "whole");
        bool Streams = true;
        const std::vector<uint8_t> Rows = WriteInBands(*B, false, 64, O, Streams);
        unsetenv(Name);
        EXPECT_FALSE(Streams) << Name;
        EXPECT_TRUE(Rows == Whole) << Name;
    }
}

// TIFF's writer goes back in the file to its header: from where the file stood when the
// writer was made (bytes before it are the caller's), and not at all in a file opened to
// append, which is written whole.
TEST(RowWriters, TiffSeeksOnlyInItsOwnBytes) {
    const auto B = Picture(300, 200, false, 9);
    const TSaveOptions O = Opts(TFileFormat::Tiff);
    const std::vector<uint8_t> Whole = EncodeImage(*B, O, "whole");
    const std::string Before = "the caller's own bytes";
    struct TCase {
        const char* Mode;
        bool Streams;
    };
    for (const TCase& C : {TCase{"wb+", true}, TCase{"ab+", false}}) {
        char Path[] = "/tmp/effects-writers-XXXXXX";
        const int Fd = mkstemp(Path);
        ASSERT_GE(Fd, 0);
        close(Fd);
        std::FILE* F = std::fopen(Path, C.Mode);
        ASSERT_TRUE(F);
        std::fwrite(Before.data(), 1, Before.size(), F);
        auto W = CreateRows(F, B->Width(), B->Height(), false, O, Path);
        EXPECT_EQ(W->Streams(), C.Streams) << C.Mode;
        for (int32_t y = 0; y < B->Height(); ++y) {
            const uint8_t* Row = B->ScanLine(y);
            W->Write(&Row, 1);
        }
        W->Finish();
        std::fflush(F);
        const std::vector<uint8_t> All = ReadAll(F);
        std::fclose(F);
        std::remove(Path);
        ASSERT_EQ(All.size(), Before.size() + Whole.size()) << C.Mode;
        EXPECT_TRUE(std::equal(Before.begin(), Before.end(), All.begin())) << C.Mode;
        EXPECT_TRUE(std::equal(Whole.begin(), Whole.end(), All.begin() + Before.size())) << C.Mode;
    }
}

// A writer dropped halfway (its caller failed) ends its threads and leaves no file a reader
// takes for a picture: nothing is finished on the way out.
TEST(RowWriters, ADroppedWriterLeavesNoPicture) {
    const auto B = Picture(523, 611, false, 11);
    for (const TSaveOptions& O :
         {Opts(TFileFormat::Jpeg), Opts(TFileFormat::Png), Opts(TFileFormat::Tiff)}) {
        std::FILE* F = std::tmpfile();
        ASSERT_TRUE(F);
        {
            auto W = CreateRows(F, B->Width(), B->Height(), false, O, "dropped");
            ASSERT_TRUE(W->Streams()) << FormatName(O.Format);
            for (int32_t y = 0; y < B->Height() / 2; ++y) {
                const uint8_t* Row = B->ScanLine(y);
                W->Write(&Row, 1);
            }
        }
        std::fflush(F);
        const std::vector<uint8_t> Bytes = ReadAll(F);
        std::fclose(F);
        TBitmap Back;
        EXPECT_THROW(LoadImage(Bytes.data(), Bytes.size(), Back, TLoadOptions{}, "dropped"),
                     EImageFile)
            << FormatName(O.Format) << ", " << Bytes.size() << " bytes";
    }
}

// A full disk fails the write with an error naming the output, from Write or at Finish.
TEST(RowWriters, FullDiskNamesTheOutput) {
    const auto B = Picture(523, 611, false, 5);
    for (const TSaveOptions& O :
         {Opts(TFileFormat::Jpeg), Opts(TFileFormat::Png), Opts(TFileFormat::Tiff)}) {
        std::FILE* F = std::fopen("/dev/full", "wb");
        ASSERT_TRUE(F);
        std::string Message;
        try {
            auto W = CreateRows(F, B->Width(), B->Height(), false, O, "out/full.file");
            for (int32_t y = 0; y < B->Height(); ++y) {
                const uint8_t* Row = B->ScanLine(y);
                W->Write(&Row, 1);
            }
            W->Finish();
        } catch (const EImageFile& E) {
            Message = E.what();
        }
        std::fclose(F);
        EXPECT_NE(Message.find("out/full.file"), std::string::npos)
            << FormatName(O.Format) << ": " << Message;
    }
}

// A file that may grow no further (its size limit, as a full disk) fails a streaming writer
// with an error naming the output and the system's reason.
TEST(RowWriters, FileSizeLimitNamesTheOutput) {
    const auto B = Picture(523, 611, false, 5);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
    TSaveOptions Tiff = Opts(TFileFormat::Tiff);
    Tiff.TiffCompression = TTiffCompression::None;
    // On the caller's thread alone and on workers.
    std::vector<TSaveOptions> Cases;
    for (const int Threads : {1, 0})
        for (TSaveOptions O : {Opts(TFileFormat::Jpeg), Opts(TFileFormat::Png), Tiff}) {
            O.Threads = Threads;
            Cases.push_back(O);
        }
    for (const TSaveOptions& O : Cases) {
        std::FILE* F = std::tmpfile();
        ASSERT_TRUE(F);
        std::string Message;
        bool Streams = false;
        rlimit Small = Old;
        Small.rlim_cur = 20000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
        try {
            auto W = CreateRows(F, B->Width(), B->Height(), false, O, "out/limited.file");
            Streams = W->Streams();
            for (int32_t y = 0; y < B->Height(); ++y) {
                const uint8_t* Row = B->ScanLine(y);
                W->Write(&Row, 1);
            }
            W->Finish();
        } catch (const EImageFile& E) {
            Message = E.what();
        }
        setrlimit(RLIMIT_FSIZE, &Old);
        std::fclose(F);
        const std::string What =
            std::string(FormatName(O.Format)).append(" on ").append(std::to_string(O.Threads));
        EXPECT_TRUE(Streams) << What;
        EXPECT_NE(Message.find("out/limited.file"), std::string::npos) << What << ": " << Message;
        EXPECT_NE(Message.find(std::strerror(EFBIG)), std::string::npos) << What << ": " << Message;
    }
}

// What a streaming writer holds is a few bands: 58000 rows more add no more than TIFF's table
// of their strips, far below a thousandth of their bytes.
TEST(RowWriters, MemoryHeldIsBands) {
    for (const TSaveOptions& O :
         {Opts(TFileFormat::Jpeg), Opts(TFileFormat::Png), Opts(TFileFormat::Tiff)}) {
        std::FILE* F = std::tmpfile();
        ASSERT_TRUE(F);
        auto Short = CreateRows(F, 20000, 2000, false, O, "short");
        auto Tall = CreateRows(F, 20000, 60000, false, O, "tall");
        std::fclose(F);
        EXPECT_TRUE(Tall->Streams()) << FormatName(O.Format);
        EXPECT_LT(Tall->MemoryHeld() - Short->MemoryHeld(), int64_t(20000) * 58000 * 4 / 1000)
            << FormatName(O.Format);
        EXPECT_LT(Tall->MemoryHeld(), int64_t(20000) * 60000 / 4) << FormatName(O.Format);
    }
}

} // namespace
