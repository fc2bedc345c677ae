// Reading TIFF: sample layouts (12 and 16 bits, CMYK, premultiplied and undeclared alpha),
// and files whose strips or tiles declare more than they hold. The files are written here by
// libtiff, tags and raw bytes as each case needs, consistent or not.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

struct TLayout {
    uint32_t Width, Height;
    uint16_t Bits, Samples, Photometric, Compression;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    std::vector<uint16_t> Extra; // the ExtraSamples tag, left out when empty
    uint32_t TileWidth = 0, TileHeight = 0;
    TLayout(uint32_t W, uint32_t H, uint16_t B, uint16_t S, uint16_t P,
            uint16_t C = COMPRESSION_NONE)
        : Width(W), Height(H), Bits(B), Samples(S), Photometric(P), Compression(C) {}
    TLayout& Extras(std::vector<uint16_t> E) {
        Extra = std::move(E);
        return *this;
    }
    TLayout& Tiles(uint32_t W, uint32_t H) {
        TileWidth = W, TileHeight = H;
        return *this;
    }
    TLayout& Planes() {
        Planar = PLANARCONFIG_SEPARATE;
        return *this;
    }
};

std::string TempPath() {
    std::string Path = testing::TempDir() + "tiff_codec_XXXXXX";
    const int Fd = mkstemp(Path.data());
    EXPECT_GE(Fd, 0);
    close(Fd);
    return Path;
}

std::vector<uint8_t> ReadAll(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

// A TIFF of the layout's tags; Body writes its strips or tiles (and any further tags).
std::vector<uint8_t> WriteTiff(const TLayout& L, const std::function<void(TIFF*)>& Body) {
    const std::string Path = TempPath();
    TIFF* T = TIFFOpen(Path.c_str(), "w");
    EXPECT_NE(T, nullptr);
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, L.Width);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, L.Height);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, L.Bits);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, L.Samples);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, L.Photometric);
    TIFFSetField(T, TIFFTAG_COMPRESSION, L.Compression);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, L.Planar);
    if (!L.Extra.empty())
        TIFFSetField(T, TIFFTAG_EXTRASAMPLES, uint16_t(L.Extra.size()), L.Extra.data());
    if (L.TileWidth) {
        TIFFSetField(T, TIFFTAG_TILEWIDTH, L.TileWidth);
        TIFFSetField(T, TIFFTAG_TILELENGTH, L.TileHeight);
    } else {
        TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, L.Height);
    }
    Body(T);
    TIFFWriteDirectory(T);
    TIFFClose(T);
    std::vector<uint8_t> Bytes = ReadAll(Path);
    std::remove(Path.c_str());
    return Bytes;
}

// One row of samples as the file stores them: 8 bits, 16 in the machine's order, or 12
// packed two in three bytes, first bits first.
std::vector<uint8_t> Packed(const std::vector<uint16_t>& Samples, int Bits) {
    std::vector<uint8_t> Row;
    if (Bits == 8) {
        for (uint16_t V : Samples) Row.push_back(uint8_t(V));
    } else if (Bits == 16) {
        Row.resize(2 * Samples.size());
        std::memcpy(Row.data(), Samples.data(), Row.size());
    } else {
        Row.assign((Samples.size() * 12 + 7) / 8, 0);
        for (size_t i = 0; i < Samples.size(); ++i)
            for (int b = 0; b < 12; ++b)
                if (Samples[i] >> (11 - b) & 1) {
                    const size_t Bit = i * 12 + b;
                    Row[Bit / 8] |= uint8_t(0x80 >> Bit % 8);
                }
    }
    return Row;
}

// Every row the same samples, as strips or tiles.
std::vector<uint8_t> Picture(const TLayout& L, const std::vector<uint16_t>& RowSamples) {
    const std::vector<uint8_t> Row = Packed(RowSamples, L.Bits);
    return WriteTiff(L, [&](TIFF* T) {
        if (!L.TileWidth) {
            for (uint32_t y = 0; y < L.Height; ++y)
                EXPECT_EQ(TIFFWriteScanline(T, const_cast<uint8_t*>(Row.data()), y, 0), 1);
            return;
        }
        // Tiles of the row's first pixels, repeated; a tile past the picture's edge is
        // filled from the row as far as it goes.
        const size_t RowBytes = TIFFTileRowSize(T);
        std::vector<uint8_t> Tile(TIFFTileSize(T), 0);
        for (uint32_t y = 0; y < L.TileHeight; ++y)
            std::memcpy(Tile.data() + y * RowBytes, Row.data(), std::min(RowBytes, Row.size()));
        for (uint32_t t = 0; t < TIFFNumberOfTiles(T); ++t)
            EXPECT_GT(TIFFWriteEncodedTile(T, t, Tile.data(), Tile.size()), 0);
    });
}

// LoadImage of a file's bytes: the error, if any, and whether the bitmap's storage was asked
// for.
struct TRead {
    TBitmap Bitmap;
    TImageInfo Info;
    std::string Error;
    bool Allocated = false;
    explicit TRead(const std::vector<uint8_t>& File) {
        TLoadOptions O;
        O.Allocate = [&](TBitmap&, int32_t, int32_t) { Allocated = true; };
        try {
            Info = LoadImage(File.data(), File.size(), Bitmap, O);
        } catch (const EImageFile& E) {
            Error = E.what();
        }
    }
    std::string Notes() const {
        std::string All;
        for (const std::string& N : Info.Notes) All += "[" + N + "]";
        return All;
    }
    std::vector<uint8_t> Pixel(int32_t x, int32_t y) const {
        const uint8_t* P = Bitmap.ScanLine(y) + 4 * x;
        return {P[0], P[1], P[2], P[3]};
    }
};

using TPixels = std::vector<std::vector<uint8_t>>;

struct TSampleCase {
    const char* Name;
    TLayout Layout;
    std::vector<uint16_t> Row; // the samples of one row, repeated down the picture
    TPixels Expected;          // BGRA of the row's pixels
    const char* Notes;         // all of them, in order
};

std::vector<TSampleCase> SampleCases() {
    constexpr uint16_t Rgb = PHOTOMETRIC_RGB, Gray = PHOTOMETRIC_MINISBLACK,
                       Cmyk = PHOTOMETRIC_SEPARATED;
    constexpr uint16_t Assoc = EXTRASAMPLE_ASSOCALPHA, Unass = EXTRASAMPLE_UNASSALPHA,
                       Unspecified = EXTRASAMPLE_UNSPECIFIED;
    const char* Twelve = "[12-bit samples reduced to 8 bits]";
    const char* Undeclared = "[an extra sample of no declared meaning taken as alpha]";
    const char* CmykNote = "[CMYK converted to RGB]";
    // v x 255 / 4095 to the nearest: 2047 -> 127.47, 2048 -> 127.53, 300 -> 18.68.
    const std::vector<uint16_t> Gray12 = {0, 4095, 2047, 2048, 300, 16};
    const TPixels Gray12Out = {{0, 0, 0, 255},       {255, 255, 255, 255}, {127, 127, 127, 255},
                               {128, 128, 128, 255}, {19, 19, 19, 255},    {1, 1, 1, 255}};
    // Premultiplied colour c under alpha a: c x 255 / a to the nearest, halves up, at most
    // 255, and 0 where a is 0: (40, 144) -> 70.83, (10, 144) -> 17.7, (50, 100) -> 127.5,
    // (1, 2) -> 127.5, (200, 100) -> 510, (143, 144) -> 253.2.
    const std::vector<uint16_t> Premultiplied = {10,  0, 40,  144, 7,   7,   7,   0,
                                                 50,  1, 0,   100, 200, 200, 200, 255,
                                                 200, 0, 143, 100, 1,   1,   1,   2};
    const TPixels Straight = {{71, 0, 18, 144},     {0, 0, 0, 0},       {0, 3, 128, 100},
                              {200, 200, 200, 255}, {255, 0, 255, 100}, {128, 128, 128, 2}};
    std::vector<uint16_t> Premultiplied16;
    for (uint16_t V : Premultiplied) Premultiplied16.push_back(uint16_t(V * 257));
    // Each ink takes its share off white: (255 - ink) x (255 - K) / 255.
    const std::vector<uint16_t> Inks = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 16, 32, 200, 64};
    const TPixels InksOut = {
        {255, 255, 255, 255}, {255, 255, 0, 255}, {0, 0, 0, 255}, {41, 167, 179, 255}};
    std::vector<uint16_t> Inks16;
    for (uint16_t V : Inks) Inks16.push_back(uint16_t(V * 257));

    return {
        {"12-bit gray", TLayout(6, 2, 12, 1, Gray), Gray12, Gray12Out, Twelve},
        {"12-bit gray, LZW", TLayout(6, 3, 12, 1, Gray, COMPRESSION_LZW), Gray12, Gray12Out,
         Twelve},
        {"12-bit gray, Deflate tiles",
         TLayout(6, 3, 12, 1, Gray, COMPRESSION_ADOBE_DEFLATE).Tiles(16, 16), Gray12, Gray12Out,
         Twelve},
        {"12-bit RGB, LZW",
         TLayout(2, 2, 12, 3, Rgb, COMPRESSION_LZW),
         {4095, 2047, 0, 300, 16, 2048},
         {{0, 127, 255, 255}, {128, 1, 19, 255}},
         Twelve},
        {"12-bit RGBA",
         TLayout(1, 1, 12, 4, Rgb).Extras({Unass}),
         {4095, 0, 2048, 2047},
         {{128, 0, 255, 127}},
         Twelve},
        {"16-bit RGB",
         TLayout(1, 1, 16, 3, Rgb),
         {65535, 128, 32896},
         {{128, 0, 255, 255}},
         "[16-bit samples reduced to 8 bits]"},
        {"premultiplied RGBA", TLayout(6, 1, 8, 4, Rgb).Extras({Assoc}), Premultiplied, Straight,
         ""},
        {"premultiplied RGBA, LZW tiles",
         TLayout(6, 20, 8, 4, Rgb, COMPRESSION_LZW).Extras({Assoc}).Tiles(16, 16), Premultiplied,
         Straight, ""},
        {"16-bit premultiplied RGBA, unpremultiplied before the reduction",
         TLayout(6, 1, 16, 4, Rgb).Extras({Assoc}), Premultiplied16, Straight,
         "[16-bit samples reduced to 8 bits]"},
        {"premultiplied gray",
         TLayout(3, 1, 8, 2, Gray).Extras({Assoc}),
         {40, 144, 9, 0, 200, 100},
         {{71, 71, 71, 144}, {0, 0, 0, 0}, {255, 255, 255, 100}},
         ""},
        {"straight RGBA",
         TLayout(1, 1, 8, 4, Rgb).Extras({Unass}),
         {10, 0, 40, 144},
         {{40, 0, 10, 144}},
         ""},
        {"RGB and a fourth sample of no tag",
         TLayout(1, 1, 8, 4, Rgb),
         {10, 0, 40, 144},
         {{40, 0, 10, 144}},
         Undeclared},
        {"RGB and an unspecified fourth sample",
         TLayout(1, 1, 8, 4, Rgb).Extras({Unspecified}),
         {10, 0, 40, 144},
         {{40, 0, 10, 144}},
         Undeclared},
        {"gray and a second sample of no tag",
         TLayout(1, 1, 8, 2, Gray),
         {90, 30},
         {{90, 90, 90, 30}},
         Undeclared},
        {"RGBA and one more extra sample, skipped",
         TLayout(2, 1, 8, 5, Rgb).Extras({Unass, Unspecified}),
         {1, 2, 3, 4, 99, 5, 6, 7, 8, 99},
         {{3, 2, 1, 4}, {7, 6, 5, 8}},
         ""},
        {"CMYK", TLayout(4, 1, 8, 4, Cmyk), Inks, InksOut, CmykNote},
        {"CMYK, PackBits", TLayout(4, 2, 8, 4, Cmyk, COMPRESSION_PACKBITS), Inks, InksOut,
         CmykNote},
        {"16-bit CMYK", TLayout(4, 1, 16, 4, Cmyk), Inks16, InksOut,
         "[16-bit samples reduced to 8 bits][CMYK converted to RGB]"},
        {"16-bit CMYK, Deflate tiles",
         TLayout(4, 17, 16, 4, Cmyk, COMPRESSION_ADOBE_DEFLATE).Tiles(16, 16), Inks16, InksOut,
         "[16-bit samples reduced to 8 bits][CMYK converted to RGB]"},
        {"CMYK and alpha",
         TLayout(1, 1, 8, 5, Cmyk).Extras({Unass}),
         {16, 32, 200, 64, 77},
         {{41, 167, 179, 77}},
         CmykNote},
    };
}

TEST(TiffRead, SamplesBecomeTheDocumentedPixels) {
    for (const TSampleCase& C : SampleCases()) {
        SCOPED_TRACE(C.Name);
        const TRead R(Picture(C.Layout, C.Row));
        ASSERT_EQ(R.Error, "");
        ASSERT_EQ(R.Bitmap.Width(), int32_t(C.Layout.Width));
        ASSERT_EQ(R.Bitmap.Height(), int32_t(C.Layout.Height));
        for (int32_t y = 0; y < R.Bitmap.Height(); ++y)
            for (int32_t x = 0; x < R.Bitmap.Width(); ++x)
                ASSERT_EQ(R.Pixel(x, y), C.Expected[size_t(x)]) << "pixel " << x << ", " << y;
        EXPECT_EQ(R.Notes(), C.Notes);
        EXPECT_EQ(R.Info.HasAlpha,
                  C.Layout.Samples > (C.Layout.Photometric == PHOTOMETRIC_RGB         ? 3
                                      : C.Layout.Photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                                      : 1));
    }
}

// Inks through JPEG (libjpeg marks CMYK with Adobe's segment): a TIFF's samples mean what its
// Photometric tag says, however the stream is marked, so white paper stays white.
TEST(TiffRead, JpegCompressedCmykIsNotInverted) {
    const TLayout L(16, 16, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_JPEG);
    std::vector<uint16_t> Row;
    for (int x = 0; x < 16; ++x) {
        const std::vector<uint16_t> Ink =
            x < 8 ? std::vector<uint16_t>{0, 0, 0, 0} : std::vector<uint16_t>{0, 255, 255, 0};
        Row.insert(Row.end(), Ink.begin(), Ink.end());
    }
    const TRead R(Picture(L, Row));
    ASSERT_EQ(R.Error, "");
    EXPECT_EQ(R.Notes(), "[CMYK converted to RGB]");
    for (const auto& [x, Expected] : std::vector<std::pair<int, std::vector<int>>>{
             {2, {255, 255, 255}}, {13, {0, 0, 255}}}) // white paper; magenta and yellow: red
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(R.Pixel(x, 5)[c], Expected[c], 3) << x << " " << c;
}

// Separate planes go through libtiff's RGBA reader, which premultiplies straight alpha and
// takes an unspecified extra sample as premultiplied: the colours come out as from the
// other layouts (straight ones within the premultiplied values' rounding).
TEST(TiffRead, SeparatePlanesOfAlphaAsContiguousOnes) {
    struct TCase {
        uint16_t Extra;
        TPixels Expected;
        int Within;
        const char* Notes;
    };
    const std::vector<std::vector<uint8_t>> Planes = {
        {10, 200, 9}, {0, 100, 9}, {40, 50, 9}, {144, 255, 0}};
    for (const TCase& C : std::vector<TCase>{
             {EXTRASAMPLE_UNASSALPHA, {{40, 0, 10, 144}, {50, 100, 200, 255}, {0, 0, 0, 0}}, 1, ""},
             {EXTRASAMPLE_ASSOCALPHA, {{71, 0, 18, 144}, {50, 100, 200, 255}, {0, 0, 0, 0}}, 0, ""},
             {EXTRASAMPLE_UNSPECIFIED,
              {{40, 0, 10, 144}, {50, 100, 200, 255}, {9, 9, 9, 0}},
              0,
              "[an extra sample of no declared meaning taken as alpha]"},
         }) {
        SCOPED_TRACE(C.Extra);
        const TLayout L = TLayout(3, 1, 8, 4, PHOTOMETRIC_RGB).Planes().Extras({C.Extra});
        const TRead R(WriteTiff(L, [&](TIFF* T) {
            for (uint16_t s = 0; s < 4; ++s)
                EXPECT_EQ(TIFFWriteScanline(T, const_cast<uint8_t*>(Planes[s].data()), 0, s), 1);
        }));
        ASSERT_EQ(R.Error, "");
        EXPECT_TRUE(R.Info.HasAlpha);
        EXPECT_EQ(R.Notes(), C.Notes);
        for (int32_t x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(R.Pixel(x, 0)[c], C.Expected[size_t(x)][c], C.Within) << x << " " << c;
    }
}

// A tile larger than a small picture is ordinary: only its rows in the picture are read.
TEST(TiffRead, TilesLargerThanThePictureAreRead) {
    for (const uint16_t Compression :
         {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW), uint16_t(COMPRESSION_JPEG)}) {
        SCOPED_TRACE(Compression);
        const TLayout L = TLayout(64, 48, 8, 3, PHOTOMETRIC_RGB, Compression).Tiles(256, 256);
        std::vector<uint16_t> Row;
        for (int x = 0; x < 64; ++x) Row.insert(Row.end(), {200, 100, 50});
        const TRead R(Picture(L, Row));
        ASSERT_EQ(R.Error, "");
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 47}, {30, 20}})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(R.Pixel(x, y)[c], (std::vector<int>{50, 100, 200})[c], 2);
    }
}

struct TBadCase {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Says; // a part of the error
    bool Early;       // refused from the tags, before the bitmap's storage is asked for
};

// A classic little-endian TIFF (what libtiff writes here) with the one value of Tag in its
// first directory set to Value.
std::vector<uint8_t> Patched(std::vector<uint8_t> File, uint16_t Tag, uint32_t Value) {
    const auto U16 = [&](size_t At) { return uint16_t(File.at(At) | File.at(At + 1) << 8); };
    const auto U32 = [&](size_t At) { return uint32_t(U16(At) | uint32_t(U16(At + 2)) << 16); };
    EXPECT_EQ(U16(0), 0x4949);
    const size_t Directory = U32(4);
    for (size_t i = 0, N = U16(Directory); i < N; ++i) {
        const size_t Entry = Directory + 2 + 12 * i;
        if (U16(Entry) != Tag) continue;
        EXPECT_EQ(U32(Entry + 4), 1u);
        if (U16(Entry + 2) == TIFF_SHORT) {
            File.at(Entry + 8) = uint8_t(Value), File.at(Entry + 9) = uint8_t(Value >> 8);
        } else {
            for (int b = 0; b < 4; ++b) File.at(Entry + 8 + b) = uint8_t(Value >> 8 * b);
        }
        return File;
    }
    ADD_FAILURE() << "no tag " << Tag;
    return File;
}

// Raw bytes as the one strip or tile of a file of the layout.
std::vector<uint8_t> RawPiece(const TLayout& L, size_t Bytes) {
    return WriteTiff(L, [&](TIFF* T) {
        std::vector<uint8_t> Raw(Bytes, 7);
        if (L.TileWidth)
            TIFFWriteRawTile(T, 0, Raw.data(), tmsize_t(Raw.size()));
        else
            TIFFWriteRawStrip(T, 0, Raw.data(), tmsize_t(Raw.size()));
    });
}

// A file's first strip or tile as its codec wrote it, and its JPEG tables if any.
struct TPiece {
    std::vector<uint8_t> Bytes, Tables;
};
TPiece FirstPiece(const std::vector<uint8_t>& File) {
    const std::string Path = TempPath();
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    TIFF* T = TIFFOpen(Path.c_str(), "r");
    TPiece P;
    P.Bytes.resize(size_t(TIFFGetStrileByteCount(T, 0)));
    if (TIFFIsTiled(T))
        TIFFReadRawTile(T, 0, P.Bytes.data(), tmsize_t(P.Bytes.size()));
    else
        TIFFReadRawStrip(T, 0, P.Bytes.data(), tmsize_t(P.Bytes.size()));
    uint32_t Count = 0;
    void* Tables = nullptr;
    if (TIFFGetField(T, TIFFTAG_JPEGTABLES, &Count, &Tables))
        P.Tables.assign(static_cast<uint8_t*>(Tables), static_cast<uint8_t*>(Tables) + Count);
    TIFFClose(T);
    std::remove(Path.c_str());
    return P;
}

// The first Kept(size) bytes of a compressed strip or tile, as a whole file's one strip or
// tile.
std::vector<uint8_t> ShortPiece(const TLayout& L, const std::vector<uint16_t>& Row,
                                const std::function<size_t(size_t)>& Kept) {
    const TPiece P = FirstPiece(Picture(L, Row));
    return WriteTiff(L, [&](TIFF* T) {
        if (!P.Tables.empty())
            TIFFSetField(T, TIFFTAG_JPEGTABLES, uint32_t(P.Tables.size()), P.Tables.data());
        auto* Bytes = const_cast<uint8_t*>(P.Bytes.data());
        const auto Size = tmsize_t(Kept(P.Bytes.size()));
        if (L.TileWidth)
            TIFFWriteRawTile(T, 0, Bytes, Size);
        else
            TIFFWriteRawStrip(T, 0, Bytes, Size);
    });
}

std::vector<uint8_t> HalfPiece(const TLayout& L, const std::vector<uint16_t>& Row) {
    return ShortPiece(L, Row, [](size_t Size) { return Size / 2; });
}

std::vector<TBadCase> BadCases() {
    constexpr uint16_t Rgb = PHOTOMETRIC_RGB;
    const TLayout HugeTile = TLayout(64, 48, 8, 3, Rgb).Tiles(65536, 65536);
    const TLayout HugeTileLzw = TLayout(64, 48, 8, 3, Rgb, COMPRESSION_LZW).Tiles(65536, 65536);
    // JPEG: nothing bounds what its bytes decode to.
    const TLayout WideTile = TLayout(64, 2048, 8, 3, Rgb, COMPRESSION_JPEG).Tiles(65536, 65536);
    const TLayout Large(13000, 13000, 8, 3, Rgb, COMPRESSION_LZW);
    const TLayout LargePalette(13000, 13000, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE);
    const TLayout Strip(64, 64, 8, 3, Rgb);
    std::vector<uint16_t> Noise;
    for (int i = 0; i < 64 * 3; ++i) Noise.push_back(uint16_t(i * 37 % 256));
    const std::vector<uint8_t> Whole = Picture(Strip, Noise);
    // The strip's bytes said to start 1000 bytes before the end of the file, or past it.
    const std::vector<uint8_t> Late =
        Patched(Whole, TIFFTAG_STRIPOFFSETS, uint32_t(Whole.size() - 1000));
    const std::vector<uint8_t> Far = Patched(Whole, TIFFTAG_STRIPOFFSETS, 1 << 20);
    const TLayout LzwStrip(64, 64, 8, 3, Rgb, COMPRESSION_LZW);
    const std::vector<uint8_t> FarLzw =
        Patched(Picture(LzwStrip, Noise), TIFFTAG_STRIPOFFSETS, 1 << 20);
    const TLayout Jpeg(64, 64, 8, 3, Rgb, COMPRESSION_JPEG);
    const std::vector<uint8_t> Palette = WriteTiff(LargePalette, [&](TIFF* T) {
        std::vector<uint16_t> Map(256, 1000);
        TIFFSetField(T, TIFFTAG_COLORMAP, Map.data(), Map.data(), Map.data());
        std::vector<uint8_t> Raw(4000, 7);
        TIFFWriteRawStrip(T, 0, Raw.data(), tmsize_t(Raw.size()));
    });
    return {
        {"a 64 x 48 picture in an uncompressed tile of 65536 x 65536, 4000 bytes",
         RawPiece(HugeTile, 4000),
         "the file is truncated (tile 1 of 1 holds 4000 bytes, too few for its 9437184 bytes",
         true},
        {"the same, LZW", RawPiece(HugeTileLzw, 1000),
         "the file is truncated (tile 1 of 1 holds 1000", true},
        {"a 64 x 2048 picture in JPEG tiles of 65536 x 65536", RawPiece(WideTile, 4000),
         "its tiles of 65536 x 65536 are far larger than the picture", true},
        {"13000 x 13000 in 4000 bytes of LZW", RawPiece(Large, 4000),
         "the file is truncated (strip 1 of 1 holds 4000 bytes, too few for its 507000000", true},
        {"13000 x 13000 palette in 4000 bytes of Deflate", Palette,
         "the file is truncated (strip 1 of 1 holds 4000 bytes", true},
        {"an uncompressed strip that runs past the end", Late, " runs past its end)", true},
        {"an uncompressed strip that starts past the end", Far, " runs past its end)", true},
        {"an LZW strip that starts past the end", FarLzw,
         "the file is truncated (strip 1 of 1 runs past its end)", true},
        {"half an LZW strip", HalfPiece(LzwStrip, Noise), "the file is truncated (", false},
        {"half a JPEG strip", HalfPiece(Jpeg, Noise),
         "the file is truncated (its JPEG data ends early)", false},
        // As for JPEG files: libjpeg's warning cannot tell a missing end marker from data cut
        // short.
        {"a JPEG strip without its end marker",
         ShortPiece(Jpeg, Noise, [](size_t Size) { return Size - 2; }),
         "the file is truncated (its JPEG data ends early)", false},
        {"half a JPEG tile", HalfPiece(TLayout(Jpeg).Tiles(64, 64), Noise),
         "the file is truncated (its JPEG data ends early)", false},
        {"half a Deflate tile",
         HalfPiece(TLayout(64, 64, 8, 3, Rgb, COMPRESSION_ADOBE_DEFLATE).Tiles(64, 64), Noise),
         "the file is truncated (tile 1's Deflate data end early)", false},
        {"half a Deflate strip",
         HalfPiece(TLayout(64, 64, 8, 3, Rgb, COMPRESSION_ADOBE_DEFLATE), Noise),
         "the file is truncated (", false},
    };
}

// Refused with the reason, and before the bitmap's storage is asked for where the file's own
// tags show it cannot hold its picture.
TEST(TiffRead, PiecesTheFileCannotHoldAreRefused) {
    for (const TBadCase& C : BadCases()) {
        SCOPED_TRACE(C.Name);
        const TRead R(C.File);
        EXPECT_NE(R.Error.find(C.Says), std::string::npos) << R.Error;
        EXPECT_NE(R.Error.find("cannot decode TIFF '"), std::string::npos) << R.Error;
        if (C.Early) {
            EXPECT_FALSE(R.Allocated);
        }
    }
}

// Metadata past MaxMetadataBytes is left out with a note; a CMYK file's profile, which
// describes inks the pixels no longer are, is dropped.
TEST(TiffRead, LargeAndCmykProfilesAreLeftOut) {
    struct TCase {
        const char* Name;
        uint16_t Photometric, Samples;
        size_t IccBytes;
        size_t Kept;
        const char* Note;
    };
    const size_t Max = size_t(16) << 20;
    for (const TCase& C : std::vector<TCase>{
             {"RGB, at the bound", PHOTOMETRIC_RGB, 3, Max, Max, ""},
             {"RGB, past it", PHOTOMETRIC_RGB, 3, Max + 1, 0,
              "[its ICC profile of more than 16777216 bytes left out]"},
             {"CMYK", PHOTOMETRIC_SEPARATED, 4, 3000, 0,
              "[CMYK converted to RGB][its CMYK colour profile dropped]"},
         }) {
        SCOPED_TRACE(C.Name);
        const TLayout L(2, 2, 8, C.Samples, C.Photometric);
        const std::vector<uint8_t> Icc(C.IccBytes, 0x5A);
        const std::vector<uint16_t> Row(2 * size_t(C.Samples), 100);
        const std::vector<uint8_t> File = WriteTiff(L, [&](TIFF* T) {
            TIFFSetField(T, TIFFTAG_ICCPROFILE, uint32_t(Icc.size()), Icc.data());
            const std::vector<uint8_t> Bytes = Packed(Row, 8);
            for (uint32_t y = 0; y < 2; ++y)
                TIFFWriteScanline(T, const_cast<uint8_t*>(Bytes.data()), y, 0);
        });
        const TRead R(File);
        ASSERT_EQ(R.Error, "");
        EXPECT_EQ(R.Info.Metadata.Icc.size(), C.Kept);
        EXPECT_EQ(R.Notes(), C.Note);
    }
}

// vips (truncating) and we (rounding) un-premultiply to within one level.
TEST(TiffRead, PremultipliedAlphaAgreesWithVips) {
    const char* Vips = "/usr/bin/vips";
    if (access(Vips, X_OK) != 0) GTEST_SKIP() << Vips << " is not installed";
    std::system("/usr/bin/vips --version");
    const TLayout L = TLayout(6, 1, 8, 4, PHOTOMETRIC_RGB).Extras({EXTRASAMPLE_ASSOCALPHA});
    const std::vector<uint16_t> Row = {10,  0,   40,  144, 7,  7,  7,  0,   50, 1, 0, 100,
                                       200, 200, 200, 255, 90, 30, 60, 100, 1,  1, 1, 3};
    const std::vector<uint8_t> File = Picture(L, Row);
    const std::string In = TempPath() + ".tif", Out = TempPath() + ".png";
    std::ofstream(In, std::ios::binary)
        .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    ASSERT_EQ(std::system(("/usr/bin/vips copy " + In + " " + Out).c_str()), 0);
    TBitmap Theirs;
    LoadImage(Out, Theirs);
    const TRead Ours(File);
    std::remove(In.c_str());
    std::remove(Out.c_str());
    ASSERT_EQ(Ours.Error, "");
    for (int32_t x = 0; x < 6; ++x) {
        const uint8_t* P = Theirs.ScanLine(0) + 4 * x;
        EXPECT_EQ(Ours.Pixel(x, 0)[3], P[3]) << x;
        if (P[3] == 0) continue; // no colour to speak of
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(Ours.Pixel(x, 0)[c], P[c], 1) << x << " " << c;
    }
}

} // namespace
