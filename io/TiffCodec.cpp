// TIFF through libtiff, over the file's bytes in memory (TIFF wants to seek; io/TiffFile.cpp):
// gray, RGB and CMYK of 8, 12 or 16 bits with or without alpha (straight or premultiplied) in
// strips or tiles, read straight into the bitmap's rows; every other layout (palettes, bilevel,
// separate planes...) through libtiff's RGBA reader. The first page only, with a note when
// there are more. Every strip and tile is checked against the file before anything is
// allocated for it. Written with no, LZW, Deflate or JPEG compression; ICC and XMP travel in
// their tags.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"
#include "io/internal/Limits.h"
#include "io/internal/TiffFile.h"
#include "io/internal/TiffRead.h"
#include "io/internal/TiffSamples.h"
#include "io/internal/TiffWrite.h"

namespace effects::io {

namespace {

// The file's own layouts, read row by row into the bitmap. Samples per pixel beyond the
// colour's and alpha are skipped.
struct TDirect {
    TTiffColour Colour;
    TTiffAlpha Alpha;
    uint32_t Samples;
    int Bits;
};

void ReadTiles(TIFF* T, const std::string& Name, const TTiff& Holder, const TDirect& D,
               TBitmap& B) {
    uint32_t W = 0, H = 0, TW = 0, TH = 0;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    TIFFGetField(T, TIFFTAG_TILEWIDTH, &TW);
    TIFFGetField(T, TIFFTAG_TILELENGTH, &TH);
    const TTiffRow ToBgra = TiffRowConversion(D.Colour, D.Bits, D.Samples, D.Alpha);
    const uint64_t RowBytes = TIFFTileRowSize64(T);
    if (RowBytes < (uint64_t(TW) * D.Samples * D.Bits + 7) / 8)
        throw EImageFile(TiffFailure(Name, Holder, "its tiles do not fit its size"));
    // Only a tile's rows in the picture are decoded (a small picture in a large tile is
    // common); its storage is left to the decoder to write.
    const uint32_t BufferRows = std::min(TH, H);
    const std::unique_ptr<uint8_t[]> Tile(new uint8_t[RowBytes * BufferRows]);
    for (uint32_t Ty = 0; Ty < H; Ty += TH) {
        const uint32_t Rows = std::min(TH, H - Ty);
        const auto Size = static_cast<tmsize_t>(RowBytes * Rows);
        for (uint32_t Tx = 0; Tx < W; Tx += TW) {
            // libjpeg makes up what its data did not reach: stopped at once.
            const uint32_t Index = TIFFComputeTile(T, Tx, Ty, 0, 0);
            if (TIFFReadEncodedTile(T, Index, Tile.get(), Size) < Size || Holder.JpegCut)
                throw EImageFile(
                    TiffPieceFailure(Name, Holder, Index, "damaged or incomplete tile"));
            const uint32_t Cols = std::min(TW, W - Tx);
            for (uint32_t y = 0; y < Rows; ++y)
                ToBgra(Tile.get() + y * RowBytes,
                       B.ScanLine(static_cast<int32_t>(Ty + y)) + 4 * size_t(Tx), Cols, D.Samples);
        }
    }
}

void ReadStrips(TIFF* T, const std::string& Name, const TTiff& Holder, const TDirect& D,
                TBitmap& B) {
    uint32_t W = 0, H = 0;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    const TTiffRow ToBgra = TiffRowConversion(D.Colour, D.Bits, D.Samples, D.Alpha);
    const uint64_t LineBytes = TIFFScanlineSize64(T);
    if (LineBytes < (uint64_t(W) * D.Samples * D.Bits + 7) / 8)
        throw EImageFile(TiffFailure(Name, Holder, "its rows do not fit its size"));
    // A row at a time, whatever the strips: no buffer of a whole strip, which can be the
    // whole picture. 8-bit RGBA has the bitmap's row length and is decoded into the row
    // itself, where red and blue trade places.
    const bool InRow = D.Bits == 8 && D.Samples == 4 && D.Colour == TTiffColour::Rgb &&
                       D.Alpha == TTiffAlpha::Straight && LineBytes == 4 * uint64_t(W);
    std::vector<uint8_t> Line(InRow ? 0 : static_cast<size_t>(LineBytes));
    for (uint32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(static_cast<int32_t>(y));
        if (TIFFReadScanline(T, InRow ? Row : Line.data(), y, 0) < 0 || Holder.JpegCut)
            throw EImageFile(TiffPieceFailure(Name, Holder, TIFFComputeStrip(T, y, 0),
                                              "damaged or incomplete strip"));
        if (InRow)
            for (uint32_t x = 0; x < W; ++x) std::swap(Row[4 * x], Row[4 * x + 2]);
        else
            ToBgra(Line.data(), Row, W, D.Samples);
    }
}

// libtiff's own reader for the other layouts: packed RGBA words, red in the lowest byte,
// rows as stored (asking for the file's own orientation turns nothing), so that orientation
// is handled alike on both ways. Its colours are premultiplied, straight ones by itself; an
// extra sample of no declared meaning it takes as premultiplied alpha and passes on as it
// is, which is straight alpha here. True when the picture has alpha.
bool ReadRgba(TIFF* T, const std::string& Name, const TTiff& Holder, int Orientation,
              uint16_t AlphaKind, TBitmap& B) {
    const auto W = static_cast<uint32_t>(B.Width()), H = static_cast<uint32_t>(B.Height());
    if (B.Stride() != 4 * size_t(W)) throw EImageFile(TiffFailure(Name, Holder, "unexpected rows"));
    char Why[1024] = "";
    TIFFRGBAImage Image;
    if (!TIFFRGBAImageOK(T, Why) || !TIFFRGBAImageBegin(&Image, T, 1, Why))
        throw EImageFile("cannot decode TIFF '" + Name + "': " + Why);
    Image.req_orientation = static_cast<uint16_t>(Orientation);
    // Stopping at the first damaged strip or tile: a picture half made up is refused.
    const int Read = TIFFRGBAImageGet(&Image, reinterpret_cast<uint32_t*>(B.ScanLine(0)), W, H);
    const bool Alpha = Image.alpha != 0;
    const bool Premultiplied =
        Image.alpha == EXTRASAMPLE_UNASSALPHA || AlphaKind == EXTRASAMPLE_ASSOCALPHA;
    TIFFRGBAImageEnd(&Image);
    if (!Read) throw EImageFile(TiffFailure(Name, Holder, "damaged or incomplete data"));
    for (uint32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < W; ++x) std::swap(Row[4 * x], Row[4 * x + 2]);
        if (Alpha && Premultiplied) UnpremultiplyBgra(Row, W);
    }
    return Alpha;
}

} // namespace

void DecodeTiff(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    const std::span<const uint8_t> Data = In.Rest();
    TTiffMemory M{Data.data(), nullptr, Data.size(), 0};
    TTiff Holder;
    Holder.File = &M;
    TIFF* T = OpenTiff(M, "rm", Holder);
    if (!T) throw EImageFile(TiffFailure(Name, Holder, "not a readable TIFF"));

    TImageInfo& I = Job.Info;
    const TTiffLayout L =
        ReadTiffLayout(T, Name, Holder, Job.Options.MaxPixels, Job.Options.Metadata, I);
    const uint32_t W = L.W, H = L.H;
    CheckTiffPieces(T, Name, M.Size, L.Compression, !L.Direct);

    PrepareBitmap(Job.Bitmap, W, H, Job.Options);
    TBitmap& B = Job.Bitmap;
    if (L.Direct) {
        const TDirect D{L.Colour(), L.Alpha, L.Samples, L.Bits};
        if (TIFFIsTiled(T))
            ReadTiles(T, Name, Holder, D, B);
        else
            ReadStrips(T, Name, Holder, D, B);
    } else {
        I.HasAlpha = ReadRgba(T, Name, Holder, I.Orientation, L.AlphaKind, B);
    }
    FinishTiffInfo(T, Name, Holder, L, I);
}

uint16_t SetTiffFields(TIFF* T, uint32_t W, uint32_t H, bool Gray, const TSaveOptions& Options) {
    const bool Alpha = !Gray && Options.Alpha;
    const uint16_t Samples = Gray ? 1 : Alpha ? 4 : 3;
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, Samples);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (Alpha) {
        const uint16_t Extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &Extra);
    }
    uint16_t Photometric = Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    switch (Options.TiffCompression) {
    case TTiffCompression::None:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        break;
    case TTiffCompression::Lzw:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    case TTiffCompression::Deflate:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(T, TIFFTAG_ZIPQUALITY, std::clamp(Options.Compression, 1, 9));
        break;
    case TTiffCompression::Jpeg:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(T, TIFFTAG_JPEGQUALITY, Options.Quality);
        // Colour pictures as YCbCr (what JPEG compresses well), fed RGB.
        if (!Gray && !Alpha) Photometric = PHOTOMETRIC_YCBCR;
        break;
    }
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, Photometric);
    if (Photometric == PHOTOMETRIC_YCBCR) TIFFSetField(T, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Strips of about 64 KiB (a multiple of 16 rows for JPEG), as libtiff suggests.
    uint32_t RowsPerStrip = TIFFDefaultStripSize(T, 0);
    if (Options.TiffCompression == TTiffCompression::Jpeg)
        RowsPerStrip = std::max<uint32_t>(16, RowsPerStrip / 16 * 16);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
    const TMetadata& Md = Options.Metadata;
    if (!Md.Icc.empty())
        TIFFSetField(T, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(Md.Icc.size()), Md.Icc.data());
    if (!Md.Xmp.empty())
        TIFFSetField(T, TIFFTAG_XMLPACKET, static_cast<uint32_t>(Md.Xmp.size()), Md.Xmp.data());
    // EXIF's orientation becomes TIFF's own tag, which is what TIFF readers look at (left
    // out for top left, its default).
    const int Orientation = ExifOrientation(Md.Exif);
    if (Orientation > 1) TIFFSetField(T, TIFFTAG_ORIENTATION, static_cast<uint16_t>(Orientation));
    return Samples;
}

void PackTiffRow(const uint8_t* S, uint8_t* D, uint32_t W, uint16_t Samples) {
    if (Samples == 1) {
        std::memcpy(D, S, W);
        return;
    }
    for (uint32_t x = 0; x < W; ++x, S += 4, D += Samples) {
        D[0] = S[2], D[1] = S[1], D[2] = S[0];
        if (Samples == 4) D[3] = S[3];
    }
}

void EncodeTiff(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out) {
    TTiffMemory M{nullptr, &Out, 0, 0};
    TTiff Holder;
    TIFF* T = OpenTiff(M, "w", Holder);
    if (!T) throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    const uint32_t W = static_cast<uint32_t>(Bitmap.Width()),
                   H = static_cast<uint32_t>(Bitmap.Height());
    const uint16_t Samples = SetTiffFields(T, W, H, Bitmap.PixelFormat() == pf8bit, Options);
    std::vector<uint8_t> Row(size_t(W) * Samples);
    for (uint32_t y = 0; y < H; ++y) {
        PackTiffRow(Bitmap.ScanLine(static_cast<int32_t>(y)), Row.data(), W, Samples);
        if (TIFFWriteScanline(T, Row.data(), y, 0) < 0)
            throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    }
    if (!TIFFWriteDirectory(T))
        throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    TIFFClose(T);
    Holder.T = nullptr;
    Out.resize(M.Size);
}

} // namespace effects::io
