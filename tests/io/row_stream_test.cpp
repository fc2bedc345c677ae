// Reading and writing a band of rows at a time gives the pixels of LoadImage and the bytes
// of EncodeImage, whatever the bands, for every format (streamed or read whole behind the
// rows); and the readers' and writers' own rules: the header check before pixel memory,
// rows past the end, a picture finished short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RowPictures.h"
#include "image/GrayBitmap.h"
#include "io/RowStream.h"

using namespace effects;
using namespace rowtests;

namespace {

// Only a name is wanted, so the file mkstemp makes is closed and removed, and the caller creates
// its own at the returned path. The extension is added last because mkstemp's template must end in
// its X's.
std::string TempPath(const std::string& Ext) {
    char Name[] = "/tmp/effects-rows-XXXXXX";
    const int Fd = mkstemp(Name);
    close(Fd);
    std::remove(Name);
    return std::string(Name) + Ext;
}

// Holds a path, not an open file. The destructor ignores remove's result, so a path where nothing
// was ever created does no harm.
struct TTempFile {
    std::string Path;
    explicit TTempFile(const std::string& Ext) : Path(TempPath(Ext)) {}
    ~TTempFile() { std::remove(Path.c_str()); }
};

// A file that cannot be opened gives an empty vector, the same as an empty file; compared with an
// encoded picture, that fails the test.
std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::vector<uint8_t> Out;
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F) return Out;
    uint8_t Buf[65536];
    // Each pass appends just the N bytes read, so a short last block adds no stale buffer; a read
    // error ends the loop as the end of the file does.
    for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, F)) > 0;)
        Out.insert(Out.end(), Buf, Buf + N);
    std::fclose(F);
    return Out;
}

// Band heights that fall on awkward rows: one row, a prime, more than the rest.
const std::vector<int32_t> Bands{1, 7, 64, 1000};

// The rows of Path read in bands of Band rows, into one bitmap.
std::unique_ptr<TBitmap> ReadInBands(const std::string& Path, int32_t Band,
                                     const TLoadOptions& Options, TImageInfo* Info = nullptr) {
    auto Reader = OpenRows(Path, Options);
    auto Made = std::make_unique<TBitmap>();
    TBitmap& B = *Made;
    B.PixelFormat(pf32bit);
    B.SetSize(Reader->Width(), Reader->Height());
    std::vector<uint8_t*> Rows;
    for (int32_t Y = 0; Y < Reader->Height(); Y += Band) {
        // The last band is cut to what is left: 61 rows in bands of 7 make eight full bands, then
        // 5 rows from Y = 56; a band of 1000 becomes one of 61.
        const int32_t N = std::min(Band, Reader->Height() - Y);
        Rows.clear();
        // The pointers lead into the bitmap itself, so Read fills its rows in place and nothing is
        // copied afterwards.
        for (int32_t i = 0; i < N; ++i) Rows.push_back(B.ScanLine(Y + i));
        Reader->Read(Rows.data(), N);
    }
    if (Info) *Info = Reader->Info();
    return Made;
}

// Name also becomes the test's name, so two cases must still differ once their spaces have turned
// into underscores.
struct TFormatCase {
    const char* Name;
    TFileFormat Format;
    const char* Ext;
    TSaveOptions Options;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const TFormatCase& C, std::ostream* Out) {
    *Out << C.Name;
}

// The list is built on the first call, so it is ready when the suite below is instantiated during
// static initialisation.
const std::vector<TFormatCase>& FormatCases() {
    static const std::vector<TFormatCase> Cases{
        {"png", TFileFormat::Png, ".png", With(TFileFormat::Png)},
        {"png level 1 no alpha", TFileFormat::Png, ".png",
         With(TFileFormat::Png,
              [](TSaveOptions& O) {
                  O.Compression = 1;
                  O.Alpha = false;
              })},
        {"jpeg", TFileFormat::Jpeg, ".jpg", With(TFileFormat::Jpeg)},
        {"jpeg q75 420", TFileFormat::Jpeg, ".jpg",
         With(TFileFormat::Jpeg,
              [](TSaveOptions& O) {
                  O.Quality = 75;
                  O.Subsampling = TSubsampling::S420;
              })},
        {"jpeg progressive", TFileFormat::Jpeg, ".jpg",
         With(TFileFormat::Jpeg, [](TSaveOptions& O) { O.Progressive = true; })},
        {"tiff lzw", TFileFormat::Tiff, ".tif", With(TFileFormat::Tiff)},
        {"tiff deflate", TFileFormat::Tiff, ".tif",
         With(TFileFormat::Tiff,
              [](TSaveOptions& O) { O.TiffCompression = TTiffCompression::Deflate; })},
        {"tiff jpeg", TFileFormat::Tiff, ".tif",
         With(TFileFormat::Tiff,
              [](TSaveOptions& O) { O.TiffCompression = TTiffCompression::Jpeg; })},
        {"bmp", TFileFormat::Bmp, ".bmp", With(TFileFormat::Bmp)},
        {"webp lossless", TFileFormat::WebP, ".webp",
         With(TFileFormat::WebP, [](TSaveOptions& O) { O.Lossless = true; })},
    };
    return Cases;
}

// Parameterised tests register under "Formats/RowStreams", so the plain TESTs below can use the
// bare name without mixing fixtures in one suite.
class RowStreams : public ::testing::TestWithParam<TFormatCase> {};

// Rows written in bands make EncodeImage's bytes; read back in bands, LoadImage's pixels.
TEST_P(RowStreams, BandsGiveTheWholePicturesBytesAndPixels) {
    const TFormatCase& C = GetParam();
    // Neither width nor height is a multiple of 8, so JPEG's blocks overhang the right and bottom
    // edges in both pictures.
    for (const auto& [W, H] : {std::pair{97, 61}, std::pair{333, 190}}) {
        const auto Made = Picture(W, H, 7u + static_cast<uint32_t>(W));
        const TBitmap& Source = *Made;
        // Encoded once for each size: every band height is held to the same reference bytes.
        const std::vector<uint8_t> Whole = EncodeImage(Source, C.Options, "whole");
        for (int32_t Band : Bands) {
            SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", bands of " +
                         std::to_string(Band));
            // A new file for each band height, so no bytes left by an earlier round can satisfy
            // the comparison.
            TTempFile File(C.Ext);
            std::FILE* F = std::fopen(File.Path.c_str(), "wb");
            ASSERT_NE(F, nullptr);
            auto Writer = CreateRows(F, W, H, false, C.Options, File.Path);
            std::vector<const uint8_t*> Rows;
            for (int32_t Y = 0; Y < H; Y += Band) {
                const int32_t N = std::min(Band, H - Y);
                Rows.clear();
                for (int32_t i = 0; i < N; ++i) Rows.push_back(Source.ScanLine(Y + i));
                Writer->Write(Rows.data(), N);
            }
            Writer->Finish();
            // Closing flushes stdio's buffer; the file is reopened by path just below, and before
            // this its tail could be missing.
            std::fclose(F);
            EXPECT_TRUE(ReadFileBytes(File.Path) == Whole) << "the written bytes";

            TBitmap Loaded;
            // The reference pixels come from the same file, not from Source, so what a lossy
            // format drops is missing from both sides and exact equality still holds.
            const TImageInfo WholeInfo = LoadImage(File.Path, Loaded);
            TImageInfo Info;
            const auto Read = ReadInBands(File.Path, Band, {}, &Info);
            EXPECT_TRUE(SamePixels(*Read, Loaded)) << "the pixels read";
            EXPECT_EQ(Info.HasAlpha, WholeInfo.HasAlpha);
            EXPECT_EQ(Info.Description, WholeInfo.Description);
            EXPECT_EQ(Info.Notes, WholeInfo.Notes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RowStreams, ::testing::ValuesIn(FormatCases()),
                         [](const auto& Info) {
                             // GoogleTest takes only letters, digits and underscores here: "png
                             // level 1 no alpha" becomes "png_level_1_no_alpha".
                             std::string N = Info.param.Name;
                             for (char& Ch : N)
                                 if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
                             return N;
                         });

// Gray rows, as separate writes them, make the gray bitmap's bytes.
TEST(RowStreams, GrayRowsMakeTheGrayBitmapsBytes) {
    TGrayBitmap Gray;
    Gray.SetSize(45, 33);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 45; ++x) Gray.ScanLine(y)[x] = static_cast<uint8_t>(x * y + 3);
    for (TFileFormat Format : {TFileFormat::Png, TFileFormat::Jpeg, TFileFormat::Tiff}) {
        const TSaveOptions Options = With(Format);
        SCOPED_TRACE(FormatName(Format));
        const std::vector<uint8_t> Whole = EncodeImage(Gray, Options, "whole");
        TTempFile File(".out");
        std::FILE* F = std::fopen(File.Path.c_str(), "wb");
        auto Writer = CreateRows(F, 45, 33, true, Options, File.Path);
        for (int32_t Y = 0; Y < 33; ++Y) {
            const uint8_t* Row = Gray.ScanLine(Y);
            // Write takes an array of row pointers; the address of a single pointer serves as an
            // array of one.
            Writer->Write(&Row, 1);
        }
        Writer->Finish();
        std::fclose(F);
        EXPECT_TRUE(ReadFileBytes(File.Path) == Whole);
    }
}

// The check sees the size before any pixel memory and may refuse; rows past the end and a
// picture finished short are errors.
TEST(RowStreams, HeaderCheckAndMisuse) {
    const auto Made = Picture(50, 40, 3);
    const TBitmap& Source = *Made;
    for (TFileFormat Format : {TFileFormat::Png, TFileFormat::Jpeg, TFileFormat::Tiff,
                               TFileFormat::Bmp, TFileFormat::WebP}) {
        SCOPED_TRACE(FormatName(Format));
        // The extension names no format, so OpenRows has to tell it from the file's contents.
        TTempFile File(".in");
        SaveImage(Source, File.Path, With(Format));
        TRowHeader Seen;
        // The check copies the header out before it throws, so the values can be examined after
        // OpenRows has failed; its exception must reach the caller.
        EXPECT_THROW(OpenRows(File.Path, {},
                              [&](const TRowHeader& H) {
                                  Seen = H;
                                  throw EImageFile("refused");
                              }),
                     EImageFile);
        EXPECT_EQ(Seen.Width, 50);
        EXPECT_EQ(Seen.Height, 40);
        EXPECT_GT(Seen.MemoryHeld, 0);
        auto Reader = OpenRows(File.Path, {});
        // One row's buffer at 4 bytes a pixel, overwritten by each read: this test counts rows and
        // leaves the pixels unchecked.
        std::vector<uint8_t> Row(4 * 50);
        uint8_t* P = Row.data();
        for (int32_t y = 0; y < 40; ++y) Reader->Read(&P, 1);
        // All 40 rows are used up, so this 41st is the caller's mistake: a std::logic_error,
        // unlike the EImageFile expected of a short picture below.
        EXPECT_THROW(Reader->Read(&P, 1), std::logic_error);

        TTempFile Out(".out");
        std::FILE* F = std::fopen(Out.Path.c_str(), "wb");
        auto Writer = CreateRows(F, 50, 40, false, With(Format), Out.Path);
        const uint8_t* Q = Source.ScanLine(0);
        // One row of the 40 promised to CreateRows, which leaves Finish 39 short.
        Writer->Write(&Q, 1);
        EXPECT_THROW(Writer->Finish(), EImageFile);
        std::fclose(F);
    }
}

// A small limit refuses the picture from its header, as LoadImage does.
TEST(RowStreams, PixelLimitFromTheHeader) {
    const auto Made = Picture(50, 40, 3);
    const TBitmap& Source = *Made;
    for (TFileFormat Format : {TFileFormat::Png, TFileFormat::Jpeg, TFileFormat::Tiff,
                               TFileFormat::Bmp, TFileFormat::WebP}) {
        SCOPED_TRACE(FormatName(Format));
        TTempFile File(".in");
        SaveImage(Source, File.Path, With(Format));
        TLoadOptions Small;
        // The picture has 50 * 40 = 2000 pixels: a limit one below refuses it, and a limit of
        // exactly 2000 lets it through, so the bound is inclusive.
        Small.MaxPixels = 1999;
        EXPECT_THROW(OpenRows(File.Path, Small), EImageLimit);
        Small.MaxPixels = 2000;
        EXPECT_NO_THROW(OpenRows(File.Path, Small));
    }
}

} // namespace
