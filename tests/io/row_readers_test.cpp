// The formats' own row readers: each layout they stream gives LoadImage's pixels, info and
// metadata in bands of any height, is truly streamed (a silent fallback to the whole
// decoder shows in Header().Streams), and a file cut short fails with LoadImage's error
// naming the file when the missing rows are reached. The files are made by our own encoder
// or by Debian's tools (ImageMagick's convert, libjpeg-turbo's cjpeg) from our pictures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RowPictures.h"
#include "io/RowStream.h"

using namespace effects;
using namespace rowtests;

namespace {

struct TTempDir {
    std::string Path;
    TTempDir() {
        char Name[] = "/tmp/effects-readers-XXXXXX";
        Path = mkdtemp(Name);
    }
    ~TTempDir() {
        const std::string Command = "rm -rf '" + Path + "'";
        if (std::system(Command.c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", Path.c_str());
    }
    std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

bool Run(const std::string& Command) {
    const int Status = std::system(Command.c_str());
    return Status != -1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void WriteBytes(const std::string& Path, const uint8_t* Data, size_t Size) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    ASSERT_EQ(std::fwrite(Data, 1, Size, F), Size);
    std::fclose(F);
}

// How a case's file is made from a PNG of the picture (Source): a command with {in} and
// {out}, or our own encoder's options when Command is empty.
struct TLayout {
    const char* Name;
    const char* Ext;
    const char* Command; // run through the shell; empty: EncodeImage with Options
    TSaveOptions Options;
    bool Streams;          // whether the format's own reader takes it
    const char* Described; // how LoadImage describes the file: the layout really made
};

void PrintTo(const TLayout& L, std::ostream* Out) {
    *Out << L.Name;
}

std::string Replace(std::string S, const std::string& From, const std::string& To) {
    for (size_t At; (At = S.find(From)) != std::string::npos;) S.replace(At, From.size(), To);
    return S;
}

// The case's file made from Source in Dir, or "" when it could not be made.
// A bottom-up uncompressed BMP (as our encoder writes it) turned top-down: the height
// negated and the rows in the other order.
std::vector<uint8_t> TopDown(std::vector<uint8_t> Bmp) {
    const auto Le = [&](size_t At) {
        return uint32_t(Bmp[At]) | uint32_t(Bmp[At + 1]) << 8 | uint32_t(Bmp[At + 2]) << 16 |
               uint32_t(Bmp[At + 3]) << 24;
    };
    const uint32_t Offset = Le(10), Width = Le(18), Height = Le(22), Bits = Bmp[28];
    const size_t Row = (size_t(Width) * Bits + 31) / 32 * 4;
    std::vector<uint8_t> Out(Bmp.begin(), Bmp.begin() + Offset);
    for (uint32_t y = Height; y-- > 0;)
        Out.insert(Out.end(), Bmp.begin() + long(Offset + y * Row),
                   Bmp.begin() + long(Offset + (y + 1) * Row));
    const uint32_t Negative = ~Height + 1;
    for (int i = 0; i < 4; ++i) Out[22 + size_t(i)] = static_cast<uint8_t>(Negative >> (8 * i));
    return Out;
}

std::string Make(const TLayout& L, const TBitmap& Source, const TTempDir& Dir) {
    const std::string Out = Dir / (std::string("case") + L.Ext);
    if (!L.Command[0]) {
        SaveImage(Source, Out, L.Options);
        return Out;
    }
    if (std::string(L.Command) == "top-down") {
        const std::vector<uint8_t> Bytes = TopDown(EncodeImage(Source, L.Options, Out));
        WriteBytes(Out, Bytes.data(), Bytes.size());
        return Out;
    }
    const std::string In = Dir / "source.png";
    SaveImage(Source, In, With(TFileFormat::Png));
    const std::string Command =
        Replace(Replace(L.Command, "{in}", "'" + In + "'"), "{out}", "'" + Out + "'");
    if (!Run(Command + " 2>/dev/null")) return "";
    return Out;
}

TSaveOptions WithMetadata(TFileFormat F) {
    TSaveOptions O = With(F);
    O.Metadata.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    O.Metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    return O;
}

const std::vector<TLayout>& Layouts() {
    const TFileFormat Png = TFileFormat::Png, Jpeg = TFileFormat::Jpeg, Bmp = TFileFormat::Bmp;
    const TFileFormat Tiff = TFileFormat::Tiff;
    const TSaveOptions Opaque = With(Bmp, [](TSaveOptions& O) { O.Alpha = false; });
    // clang-format off
    static const std::vector<TLayout> Cases{
        {"png rgba", ".png", "", With(Png), true, "8-bit RGBA"},
        {"png rgb", ".png", "", With(Png, [](TSaveOptions& O) { O.Alpha = false; }), true,
         "8-bit RGB"},
        {"png with metadata", ".png", "", WithMetadata(Png), true, "8-bit RGBA"},
        {"png 16-bit rgba", ".png", "/usr/bin/convert {in} -depth 16 PNG64:{out}", {}, true,
         "16-bit RGBA"},
        {"png 16-bit gray", ".png",
         "/usr/bin/convert {in} -alpha off -colorspace gray -depth 16 {out}", {}, true,
         "16-bit gray"},
        {"png gray+alpha", ".png", "/usr/bin/convert {in} -colorspace gray PNG:{out}", {}, true,
         "8-bit gray+alpha"},
        {"png 4-bit gray", ".png",
         "/usr/bin/convert {in} -alpha off -colorspace gray -depth 4 PNG:{out}", {}, true,
         "4-bit gray"},
        {"png palette", ".png", "/usr/bin/convert {in} -alpha off -colors 200 PNG8:{out}", {},
         true, "8-bit palette"},
        {"png palette with transparency", ".png", "/usr/bin/convert {in} -colors 60 PNG8:{out}",
         {}, true, "8-bit palette with transparency"},
        {"png interlaced (read whole)", ".png", "/usr/bin/convert {in} -interlace PNG {out}", {},
         false, "8-bit RGBA"},
        {"jpeg 4:4:4", ".jpg", "", With(Jpeg), true, "8-bit YCbCr 4:4:4"},
        {"jpeg 4:2:2", ".jpg", "",
         With(Jpeg, [](TSaveOptions& O) { O.Subsampling = TSubsampling::S422; }), true,
         "8-bit YCbCr 4:2:2"},
        {"jpeg 4:2:0 with metadata", ".jpg", "",
         With(Jpeg, [](TSaveOptions& O) {
             O = WithMetadata(TFileFormat::Jpeg);
             O.Quality = 75;
         }), true, "8-bit YCbCr 4:2:0"},
        {"jpeg progressive", ".jpg", "",
         With(Jpeg, [](TSaveOptions& O) { O.Progressive = true; }), true, "8-bit YCbCr 4:4:4"},
        {"jpeg gray", ".jpg", "/usr/bin/convert {in} -colorspace gray -quality 90 JPEG:{out}", {},
         true, "8-bit gray gray"},
        {"jpeg ycck (adobe)", ".jpg", "/usr/bin/convert {in} -colorspace CMYK JPEG:{out}", {},
         true, "8-bit YCCK"},
        {"jpeg restart markers every mcu row", ".jpg",
         "/usr/bin/convert {in} PPM:- | /usr/bin/cjpeg -restart 1 -sample 2x2 > {out}", {}, true,
         "8-bit YCbCr 4:2:0"},
        {"bmp 24-bit", ".bmp", "", Opaque, true, "24-bit RGB"},
        {"bmp 24-bit top-down", ".bmp", "top-down", Opaque, true, "24-bit RGB"},
        {"bmp 8-bit palette", ".bmp",
         "/usr/bin/convert {in} -alpha off -colors 200 -type palette -compress none BMP3:{out}", {},
         true, "8-bit palette"},
        {"bmp 4-bit palette of 7 colours", ".bmp",
         "/usr/bin/convert {in} -alpha off -colors 7 -type palette -compress none BMP3:{out}", {},
         true, "4-bit palette"},
        {"bmp rle8 (read whole)", ".bmp",
         "/usr/bin/convert {in} -alpha off -colors 200 -type palette BMP3:{out}", {}, false,
         "8-bit palette"},
        {"bmp 4-bit palette (os/2)", ".bmp",
         "/usr/bin/convert {in} -alpha off -colors 16 -type palette BMP2:{out}", {}, true,
         "4-bit palette"},
        {"bmp 1-bit", ".bmp", "/usr/bin/convert {in} -alpha off -monochrome BMP3:{out}", {}, true,
         "1-bit palette"},
        {"bmp version 5 header", ".bmp", "/usr/bin/convert {in} -alpha off BMP:{out}", {}, true,
         "24-bit RGB"},
        {"bmp 32-bit (read whole)", ".bmp", "", With(Bmp), false, "32-bit RGBA"},
        {"tiff lzw rgba", ".tif", "", With(Tiff), true, "8-bit RGB+alpha, LZW, strips"},
        {"tiff deflate rgb", ".tif", "", With(Tiff, [](TSaveOptions& O) {
             O.Alpha = false;
             O.TiffCompression = TTiffCompression::Deflate;
         }), true, "8-bit RGB, Deflate, strips"},
        {"tiff jpeg ycbcr", ".tif", "", With(Tiff, [](TSaveOptions& O) {
             O.Alpha = false;
             O.TiffCompression = TTiffCompression::Jpeg;
         }), true, "8-bit colour, JPEG, strips"},
        {"tiff with metadata", ".tif", "", WithMetadata(Tiff), true, "8-bit RGB+alpha"},
        {"tiff gray uncompressed, one strip", ".tif",
         "/usr/bin/convert {in} -alpha off -colorspace gray -compress none "
         "-define tiff:rows-per-strip=1000 TIFF:{out}", {}, true, "8-bit gray, uncompressed"},
        {"tiff 16-bit rgba", ".tif", "/usr/bin/convert {in} -depth 16 -compress zip TIFF:{out}", {},
         true, "16-bit RGB+alpha, Deflate, strips"},
        {"tiff premultiplied alpha", ".tif",
         "/usr/bin/convert {in} -define tiff:alpha=associated TIFF:{out}", {}, true,
         "8-bit RGB+alpha"},
        {"tiff cmyk", ".tif", "/usr/bin/convert {in} -alpha off -colorspace CMYK TIFF:{out}", {},
         true, "8-bit CMYK"},
        {"tiff tiles", ".tif",
         "/usr/bin/convert {in} -compress lzw -define tiff:tile-geometry=64x48 TIFF:{out}", {},
         true, "8-bit RGB+alpha, LZW, tiles"},
        {"tiff 16-bit gray tiles", ".tif",
         "/usr/bin/convert {in} -alpha off -colorspace gray -depth 16 "
         "-define tiff:tile-geometry=32x32 TIFF:{out}", {}, true, "16-bit gray"},
        {"tiff jpeg tiles", ".tif",
         "/usr/bin/convert {in} -alpha off -compress jpeg -define tiff:tile-geometry=64x64 "
         "TIFF:{out}", {}, true, "8-bit RGB, JPEG, tiles"},
        {"tiff separate planes (read whole)", ".tif",
         "/usr/bin/convert {in} -interlace plane TIFF:{out}", {}, false, "8-bit RGB+alpha"},
        {"tiff palette (read whole)", ".tif",
         "/usr/bin/convert {in} -alpha off -colors 50 -type palette TIFF:{out}", {}, false,
         "8-bit colour"},
    };
    // clang-format on
    return Cases;
}

std::unique_ptr<TBitmap> ReadInBands(TRowReader& Reader, int32_t Band) {
    auto Made = std::make_unique<TBitmap>();
    TBitmap& B = *Made;
    B.PixelFormat(pf32bit);
    B.SetSize(Reader.Width(), Reader.Height());
    std::vector<uint8_t*> Rows;
    for (int32_t Y = 0; Y < Reader.Height(); Y += Band) {
        const int32_t N = std::min(Band, Reader.Height() - Y);
        Rows.clear();
        for (int32_t i = 0; i < N; ++i) Rows.push_back(B.ScanLine(Y + i));
        Reader.Read(Rows.data(), N);
    }
    return Made;
}

class RowReaders : public ::testing::TestWithParam<TLayout> {};

// Bands of one row, a prime, a block and more than the picture, at two sizes (one with a
// width that is no multiple of any block or group of pixels).
TEST_P(RowReaders, BandsGiveLoadImagesPicture) {
    const TLayout& L = GetParam();
    for (const auto& [W, H] : {std::pair{97, 61}, std::pair{333, 190}}) {
        TTempDir Dir;
        const auto Source = Picture(W, H, 11u + static_cast<uint32_t>(W));
        const std::string File = Make(L, *Source, Dir);
        ASSERT_FALSE(File.empty()) << "could not make the file";
        TBitmap Loaded;
        const TImageInfo Whole = LoadImage(File, Loaded);
        ASSERT_EQ(Whole.Description.rfind(L.Described, 0), 0u) << Whole.Description;
        for (int32_t Band : {1, 7, 64, 1000}) {
            SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", bands of " +
                         std::to_string(Band));
            auto Reader = OpenRows(File, {});
            EXPECT_EQ(Reader->Header().Streams, L.Streams);
            EXPECT_GT(Reader->Header().MemoryHeld, 0);
            const auto Read = ReadInBands(*Reader, Band);
            EXPECT_TRUE(SamePixels(*Read, Loaded)) << "the pixels read";
            const TImageInfo& Info = Reader->Info();
            EXPECT_EQ(Info.Format, Whole.Format);
            EXPECT_EQ(Info.HasAlpha, Whole.HasAlpha);
            EXPECT_EQ(Info.Description, Whole.Description);
            EXPECT_EQ(Info.Notes, Whole.Notes);
            EXPECT_TRUE(Info.Metadata.Icc == Whole.Metadata.Icc);
            EXPECT_TRUE(Info.Metadata.Exif == Whole.Metadata.Exif);
            EXPECT_EQ(Info.Metadata.Xmp, Whole.Metadata.Xmp);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowReaders, ::testing::ValuesIn(Layouts()), [](const auto& Info) {
    std::string N = Info.param.Name;
    for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
    return N;
});

// A file cut in its pixel data: the header is read and the first rows come; the error is
// LoadImage's, naming the file, once the missing rows are reached.
struct TCut {
    const char* Name;
    const char* Ext;
    TSaveOptions Options;
    double Keep; // the share of the file kept
    bool AtOpen; // refused at once: the format's reader knows the file's size
};

void PrintTo(const TCut& C, std::ostream* Out) {
    *Out << C.Name;
}

const std::vector<TCut>& Cuts() {
    const TSaveOptions Jpeg420 =
        With(TFileFormat::Jpeg, [](TSaveOptions& O) { O.Subsampling = TSubsampling::S420; });
    // clang-format off
    static const std::vector<TCut> Cases{
        {"png in its image data", ".png", With(TFileFormat::Png), 0.6, false},
        {"png before its end chunk", ".png", With(TFileFormat::Png), 0.9999, false},
        {"jpeg in its scan", ".jpg", With(TFileFormat::Jpeg), 0.6, false},
        {"jpeg 4:2:0 in its scan", ".jpg", Jpeg420, 0.3, false},
        {"jpeg before its end marker", ".jpg", With(TFileFormat::Jpeg), 0.9999, false},
        {"bmp in its rows", ".bmp", With(TFileFormat::Bmp, [](TSaveOptions& O) { O.Alpha = false; }),
         0.7, true},
        {"tiff in its strips", ".tif", With(TFileFormat::Tiff), 0.5, true},
    };
    // clang-format on
    return Cases;
}

class CutFiles : public ::testing::TestWithParam<TCut> {};

TEST_P(CutFiles, FailWhenTheMissingRowsAreReached) {
    const TCut& C = GetParam();
    TTempDir Dir;
    const auto Source = Picture(300, 200, 5);
    const std::vector<uint8_t> Bytes = EncodeImage(*Source, C.Options, "whole");
    const std::string File = Dir / (std::string("cut") + C.Ext);
    const auto Kept = static_cast<size_t>(static_cast<double>(Bytes.size()) * C.Keep);
    WriteBytes(File, Bytes.data(), std::min(Kept, Bytes.size() - 1));
    std::string WholeError;
    try {
        TBitmap B;
        LoadImage(File, B);
    } catch (const EImageFile& E) {
        WholeError = E.what();
    }
    ASSERT_NE(WholeError, "") << "LoadImage read the cut file";
    if (C.AtOpen) {
        std::string Error;
        try {
            OpenRows(File, {});
        } catch (const EImageFile& E) {
            Error = E.what();
        }
        EXPECT_EQ(Error, WholeError);
        return;
    }
    auto Reader = OpenRows(File, {});
    ASSERT_TRUE(Reader->Header().Streams);
    std::vector<uint8_t> Row(4 * 300);
    uint8_t* P = Row.data();
    Reader->Read(&P, 1);
    std::string Error;
    try {
        for (int32_t y = 1; y < Reader->Height(); ++y) Reader->Read(&P, 1);
    } catch (const EImageFile& E) {
        Error = E.what();
    }
    EXPECT_EQ(Error, WholeError);
    EXPECT_NE(Error.find(File), std::string::npos);
    // And again: the reader does not go on from a broken state.
    if (Reader->Position() < Reader->Height()) {
        EXPECT_THROW(Reader->Read(&P, 1), EImageFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutFiles, ::testing::ValuesIn(Cuts()), [](const auto& Info) {
    std::string N = Info.param.Name;
    for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
    return N;
});

// A file damaged inside its pixel data (bytes overwritten, not cut): where LoadImage refuses
// it, the rows fail with its message; where it reads through (JPEG's damaged scans, with a
// note), the rows are its pixels and the notes its notes.
TEST(RowReaders, DamagedDataAsTheWholeDecoderTakesIt) {
    const TSaveOptions Opaque = With(TFileFormat::Png, [](TSaveOptions& O) { O.Alpha = false; });
    const struct {
        const char* Name;
        TSaveOptions Options;
        double At;   // where, as a share of the file
        bool Marker; // an end marker written there, else 16 bytes changed
        bool Refused;
    } Cases[] = {
        {"png: a CRC error in its image data", Opaque, 0.5, false, true},
        {"jpeg: damaged entropy-coded data", With(TFileFormat::Jpeg), 0.5, false, false},
        {"jpeg: an end marker in its scan", With(TFileFormat::Jpeg), 0.4, true, true},
        {"jpeg 4:2:0: damaged near its start",
         With(TFileFormat::Jpeg, [](TSaveOptions& O) { O.Subsampling = TSubsampling::S420; }), 0.1,
         false, false},
    };
    TTempDir Dir;
    const auto Source = Picture(300, 200, 8);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<uint8_t> Bytes = EncodeImage(*Source, C.Options, "whole");
        const auto At = static_cast<size_t>(static_cast<double>(Bytes.size()) * C.At);
        // No 0xFF: a marker in the middle of a scan would end it, which is a cut.
        if (C.Marker) Bytes[At] = 0xFF, Bytes[At + 1] = 0xD9;
        for (size_t i = At; i < At + 16 && !C.Marker; ++i)
            Bytes[i] = static_cast<uint8_t>((Bytes[i] * 7 + 1) & 0x7F);
        const std::string File = Dir / "damaged.in";
        WriteBytes(File, Bytes.data(), Bytes.size());
        TBitmap Loaded;
        TImageInfo Whole;
        std::string WholeError;
        try {
            Whole = LoadImage(File, Loaded);
        } catch (const EImageFile& E) {
            WholeError = E.what();
        }
        ASSERT_EQ(!WholeError.empty(), C.Refused) << WholeError;
        auto Reader = OpenRows(File, {});
        ASSERT_TRUE(Reader->Header().Streams);
        std::string Error;
        std::unique_ptr<TBitmap> Read;
        try {
            Read = ReadInBands(*Reader, 9);
        } catch (const EImageFile& E) {
            Error = E.what();
        }
        EXPECT_EQ(Error, WholeError);
        if (C.Refused) continue;
        ASSERT_TRUE(Read);
        EXPECT_TRUE(SamePixels(*Read, Loaded));
        ASSERT_FALSE(Whole.Notes.empty());
        EXPECT_EQ(Reader->Info().Notes, Whole.Notes);
    }
}

// PNG's metadata chunks may follow the image data: they are read with the last row, and
// Info() then holds what LoadImage gives.
TEST(RowReaders, PngMetadataAfterTheImageData) {
    const auto Source = Picture(90, 70, 4);
    TSaveOptions O = With(TFileFormat::Png);
    O.Metadata.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    O.Metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const std::vector<uint8_t> Bytes = EncodeImage(*Source, O, "whole");
    // Chunks (length, type, data, CRC) after the signature; eXIf and iTXt moved before IEND.
    std::vector<uint8_t> Head(Bytes.begin(), Bytes.begin() + 8), Moved, End;
    for (size_t At = 8; At + 12 <= Bytes.size();) {
        const size_t Length = size_t(Bytes[At]) << 24 | size_t(Bytes[At + 1]) << 16 |
                              size_t(Bytes[At + 2]) << 8 | Bytes[At + 3];
        const std::string Type(Bytes.begin() + long(At) + 4, Bytes.begin() + long(At) + 8);
        std::vector<uint8_t>& To = Type == "eXIf" || Type == "iTXt" ? Moved
                                   : Type == "IEND"                 ? End
                                                                    : Head;
        To.insert(To.end(), Bytes.begin() + long(At), Bytes.begin() + long(At + 12 + Length));
        At += 12 + Length;
    }
    ASSERT_FALSE(Moved.empty());
    Head.insert(Head.end(), Moved.begin(), Moved.end());
    Head.insert(Head.end(), End.begin(), End.end());
    TTempDir Dir;
    const std::string File = Dir / "late.png";
    WriteBytes(File, Head.data(), Head.size());
    TBitmap Loaded;
    const TImageInfo Whole = LoadImage(File, Loaded);
    ASSERT_EQ(Whole.Metadata.Xmp, O.Metadata.Xmp);
    auto Reader = OpenRows(File, {});
    EXPECT_TRUE(Reader->Header().Streams);
    EXPECT_TRUE(SamePixels(*ReadInBands(*Reader, 16), Loaded));
    EXPECT_EQ(Reader->Info().Metadata.Xmp, Whole.Metadata.Xmp);
    EXPECT_TRUE(Reader->Info().Metadata.Exif == Whole.Metadata.Exif);
    EXPECT_EQ(Reader->Info().Notes, Whole.Notes);
}

// A JPEG in restart segments (our strips) is decoded in groups of them on several threads a
// band at a time, with the one-thread pixels; a group that meets damage hands over to the
// decode in turn, which starts again, passes over the rows given, and notes the damage as
// LoadImage does.
TEST(RowReaders, JpegRestartGroupsGiveTheOneThreadPixels) {
    TTempDir Dir;
    const auto Source = Picture(1200, 900, 12);
    const TSaveOptions S420 =
        With(TFileFormat::Jpeg, [](TSaveOptions& O) { O.Subsampling = TSubsampling::S420; });
    for (const TSaveOptions& O : {With(TFileFormat::Jpeg), S420}) {
        std::vector<uint8_t> Bytes = EncodeImage(*Source, O, "whole");
        for (const bool Damaged : {false, true}) {
            SCOPED_TRACE(std::string(O.Subsampling == TSubsampling::S420 ? "4:2:0" : "4:4:4") +
                         (Damaged ? ", damaged" : ""));
            if (Damaged) // no 0xFF: the restart markers stay where they are
                for (size_t i = Bytes.size() / 2; i < Bytes.size() / 2 + 12; ++i)
                    Bytes[i] = static_cast<uint8_t>((Bytes[i] * 5 + 3) & 0x7F);
            const std::string File = Dir / "restarts.jpg";
            WriteBytes(File, Bytes.data(), Bytes.size());
            TBitmap Loaded;
            const TImageInfo Whole = LoadImage(File, Loaded);
            TLoadOptions One;
            One.Threads = 1;
            TBitmap OneThread;
            LoadImage(File, OneThread, One);
            ASSERT_TRUE(SamePixels(Loaded, OneThread));
            EXPECT_EQ(Whole.Notes.empty(), !Damaged);
            for (const int Threads : {0, 3})
                for (const int32_t Band : {1, 7, 64, 1000}) {
                    TLoadOptions Options;
                    Options.Threads = Threads;
                    auto Reader = OpenRows(File, Options);
                    EXPECT_TRUE(SamePixels(*ReadInBands(*Reader, Band), Loaded))
                        << Threads << " threads, bands of " << Band;
                    EXPECT_EQ(Reader->Info().Notes, Whole.Notes);
                }
        }
    }
}

// What a streaming reader holds follows the width, not the height: a picture four times as
// tall takes about as much (a reader that decodes the whole picture would hold four times as
// much).
TEST(RowReaders, MemoryHeldDoesNotGrowWithTheHeight) {
    const TSaveOptions Bmp = With(TFileFormat::Bmp, [](TSaveOptions& O) { O.Alpha = false; });
    const TSaveOptions Progressive =
        With(TFileFormat::Jpeg, [](TSaveOptions& O) { O.Progressive = true; });
    const struct {
        const char* Name;
        TSaveOptions Options;
        int Threads;          // 1: a JPEG's restart groups decoded in turn on one thread
        bool GrowsWithHeight; // a progressive JPEG holds every block's coefficients
    } Cases[] = {
        {"png", With(TFileFormat::Png), 0, false},
        {"jpeg on one thread", With(TFileFormat::Jpeg), 1, false},
        // Bands of a group a thread (our strips: some 128 K pixels each), the threads few.
        {"jpeg in restart groups", With(TFileFormat::Jpeg), 2, false},
        {"jpeg progressive", Progressive, 0, true},
        {"tiff", With(TFileFormat::Tiff), 0, false},
        {"bmp", Bmp, 0, false},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        int64_t Held[2] = {};
        for (int i = 0; i < 2; ++i) {
            const int32_t H = i ? 1600 : 400;
            const std::string File = Dir / (std::to_string(H) + ".in");
            SaveImage(*Picture(600, H, 3), File, C.Options);
            TLoadOptions O;
            O.Threads = C.Threads;
            auto Reader = OpenRows(File, O);
            ASSERT_TRUE(Reader->Header().Streams);
            Held[i] = Reader->Header().MemoryHeld;
        }
        if (C.GrowsWithHeight) {
            EXPECT_GT(Held[1], 3 * Held[0] / 2);
        } else {
            // Equal but for pieces of the file that differ in size, and buffers that are
            // bounded rather than fixed.
            EXPECT_LT(Held[1], 3 * Held[0] / 2);
        }
    }
}

// A descriptor given at the picture's first byte, after others of the caller's: the readers
// that pread find the picture there, not at the file's start.
TEST(RowReaders, DescriptorsPlacedAfterTheCallersBytes) {
    const auto Source = Picture(150, 90, 6);
    const TSaveOptions Bmp = With(TFileFormat::Bmp, [](TSaveOptions& O) { O.Alpha = false; });
    TTempDir Dir;
    for (const TSaveOptions& O :
         {With(TFileFormat::Png), With(TFileFormat::Jpeg), With(TFileFormat::Tiff), Bmp}) {
        SCOPED_TRACE(FormatName(O.Format));
        const std::vector<uint8_t> Bytes = EncodeImage(*Source, O, "whole");
        TBitmap Loaded;
        LoadImage(Bytes.data(), Bytes.size(), Loaded);
        std::vector<uint8_t> File(1000, 0x5A);
        File.insert(File.end(), Bytes.begin(), Bytes.end());
        const std::string Path = Dir / "placed.bin";
        WriteBytes(Path, File.data(), File.size());
        const int Fd = open(Path.c_str(), O_RDONLY);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(lseek(Fd, 1000, SEEK_SET), 1000);
        {
            auto Reader = OpenRows(Fd, "placed", {});
            EXPECT_TRUE(Reader->Header().Streams);
            EXPECT_TRUE(SamePixels(*ReadInBands(*Reader, 11), Loaded));
        }
        close(Fd);
    }
}

// A descriptor that cannot seek (a pipe) is read as it comes.
TEST(RowReaders, PipesStreamWhereTheFormatReadsForward) {
    const auto Source = Picture(120, 80, 9);
    const TSaveOptions Bmp = With(TFileFormat::Bmp, [](TSaveOptions& O) { O.Alpha = false; });
    const std::vector<uint8_t> BottomUp = EncodeImage(*Source, Bmp, "whole");
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Streams;
    } Cases[] = {
        {"png", EncodeImage(*Source, With(TFileFormat::Png), "whole"), true},
        {"jpeg", EncodeImage(*Source, With(TFileFormat::Jpeg), "whole"), true},
        {"bmp bottom-up (its last row first)", BottomUp, false},
        {"bmp top-down", TopDown(BottomUp), true},
        {"tiff (it seeks)", EncodeImage(*Source, With(TFileFormat::Tiff), "whole"), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<uint8_t>& Bytes = C.Bytes;
        TBitmap Loaded;
        LoadImage(Bytes.data(), Bytes.size(), Loaded);
        int Pipe[2];
        ASSERT_EQ(pipe(Pipe), 0);
        const pid_t Child = fork();
        if (Child == 0) {
            close(Pipe[0]);
            size_t Done = 0;
            while (Done < Bytes.size()) {
                const ssize_t N = write(Pipe[1], Bytes.data() + Done, Bytes.size() - Done);
                if (N <= 0) _exit(1);
                Done += static_cast<size_t>(N);
            }
            _exit(0);
        }
        close(Pipe[1]);
        {
            auto Reader = OpenRows(Pipe[0], "pipe", {});
            EXPECT_EQ(Reader->Header().Streams, C.Streams);
            EXPECT_TRUE(SamePixels(*ReadInBands(*Reader, 13), Loaded));
        }
        close(Pipe[0]);
        int Status = 0;
        waitpid(Child, &Status, 0);
    }
}

} // namespace
