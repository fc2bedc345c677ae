// TIFF read a band of rows at a time: libtiff over pread on the file (never the file held
// whole), for the layouts the whole decoder reads through its own sample conversion (8, 12
// and 16 bits of gray, RGB or CMYK, interleaved, in strips or tiles), with its calls, checks
// and words, so that the pixels, notes and errors are its own. Strips come a row at a time;
// tiles a row of tiles at a time. A pipe, or a layout for libtiff's RGBA reader (palettes,
// bilevel, separate planes...), is read whole.
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/internal/Codecs.h"
#include "io/internal/RowCodecs.h"
#include "io/internal/TiffRead.h"

namespace effects::io {

namespace {

// The file for libtiff, read by pread from where the input starts.
struct TTiffFd {
    int Fd;
    int64_t Start, Size;
    uint64_t Pos = 0;
};

tmsize_t OnRead(thandle_t H, void* Buf, tmsize_t Count) {
    auto* F = static_cast<TTiffFd*>(H);
    size_t Done = 0;
    const size_t Want = static_cast<size_t>(Count);
    while (Done < Want && F->Pos + Done < uint64_t(F->Size)) {
        const ssize_t N = pread(F->Fd, static_cast<uint8_t*>(Buf) + Done, Want - Done,
                                static_cast<off_t>(F->Start + int64_t(F->Pos + Done)));
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Done += static_cast<size_t>(N);
    }
    F->Pos += Done;
    return static_cast<tmsize_t>(Done);
}

tmsize_t OnWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t OnSeek(thandle_t H, toff_t Offset, int Whence) {
    auto* F = static_cast<TTiffFd*>(H);
    const int64_t Base = Whence == SEEK_SET   ? 0
                         : Whence == SEEK_CUR ? static_cast<int64_t>(F->Pos)
                                              : F->Size;
    const int64_t To = Base + static_cast<int64_t>(Offset);
    if (To < 0) return static_cast<toff_t>(-1);
    F->Pos = static_cast<uint64_t>(To);
    return static_cast<toff_t>(To);
}

toff_t OnSize(thandle_t H) {
    return static_cast<toff_t>(static_cast<TTiffFd*>(H)->Size);
}

// The largest strip or tile in the file's bytes: libtiff reads one whole before decoding it.
uint64_t LargestPiece(TIFF* T) {
    const uint32_t Count = TIFFIsTiled(T) ? TIFFNumberOfTiles(T) : TIFFNumberOfStrips(T);
    uint64_t Most = 0;
    for (uint32_t i = 0; i < Count; ++i) Most = std::max(Most, TIFFGetStrileByteCount(T, i));
    return Most;
}

class TTiffReader : public TRowReader {
public:
    TTiffReader(std::unique_ptr<TRowSource>& Source, std::unique_ptr<TTiffFd> File,
                std::unique_ptr<TTiff> Holder, const TTiffLayout& L, TImageInfo&& Info,
                const TRowHeaderCheck& Check)
        : FSource(std::move(Source)), FFile(std::move(File)), FHolder(std::move(Holder)),
          FLayout(L), FToBgra(TiffRowConversion(L.Colour(), L.Bits, L.Samples, L.Alpha)) {
        TIFF* T = FHolder->T;
        const std::string& Name = FSource->In.Name();
        FInfo = std::move(Info);
        CheckTiffPieces(T, Name, uint64_t(FFile->Size), L.Compression, false);
        // The description and notes are known now; only libjpeg's made-up rows are found
        // on the way, and they are an error.
        FinishTiffInfo(T, Name, *FHolder, L, FInfo);
        FTiled = TIFFIsTiled(T);
        const uint64_t Piece = LargestPiece(T);
        if (FTiled) {
            TIFFGetField(T, TIFFTAG_TILEWIDTH, &FTileWidth);
            TIFFGetField(T, TIFFTAG_TILELENGTH, &FTileRows);
            FTileRowBytes = TIFFTileRowSize64(T);
            if (FTileRowBytes < (uint64_t(FTileWidth) * L.Samples * L.Bits + 7) / 8)
                throw EImageFile(TiffFailure(Name, *FHolder, "its tiles do not fit its size"));
            FBandRows = std::min(FTileRows, L.H);
            FHeader.MemoryHeld =
                int64_t(FTileRowBytes * FBandRows) + 4 * int64_t(L.W) * FBandRows + int64_t(Piece);
        } else {
            FLineBytes = TIFFScanlineSize64(T);
            if (FLineBytes < (uint64_t(L.W) * L.Samples * L.Bits + 7) / 8)
                throw EImageFile(TiffFailure(Name, *FHolder, "its rows do not fit its size"));
            // A strip's bytes, and its decoded rows where the codec decodes a strip at once.
            uint32_t Strip = L.H;
            TIFFGetFieldDefaulted(T, TIFFTAG_ROWSPERSTRIP, &Strip);
            FHeader.MemoryHeld = int64_t(FLineBytes) * (1 + std::min(Strip, L.H)) + int64_t(Piece);
        }
        // libtiff's own state and codec tables.
        FHeader.MemoryHeld += 256 << 10;
        FHeader.Width = static_cast<int32_t>(L.W);
        FHeader.Height = static_cast<int32_t>(L.H);
        FHeader.Streams = true;
        if (Check) Check(FHeader);
        if (FTiled) {
            FTile.resize(static_cast<size_t>(FTileRowBytes * FBandRows));
            FBand.resize(4 * size_t(L.W) * FBandRows);
        } else {
            FLine.resize(static_cast<size_t>(FLineBytes));
        }
    }

private:
    void ReadStrips(uint8_t* const* Rows, int32_t Count) {
        TIFF* T = FHolder->T;
        for (int32_t i = 0; i < Count; ++i) {
            const auto y = static_cast<uint32_t>(Position() + i);
            if (TIFFReadScanline(T, FLine.data(), y, 0) < 0 || FHolder->JpegCut)
                throw EImageFile(TiffPieceFailure(FSource->In.Name(), *FHolder,
                                                  TIFFComputeStrip(T, y, 0),
                                                  "damaged or incomplete strip"));
            FToBgra(FLine.data(), Rows[i], FLayout.W, FLayout.Samples);
        }
    }

    // The row of tiles from picture row Ty, into the band.
    void ReadTileRow(uint32_t Ty) {
        TIFF* T = FHolder->T;
        const uint32_t W = FLayout.W;
        const uint32_t Rows = std::min(FTileRows, FLayout.H - Ty);
        const auto Size = static_cast<tmsize_t>(FTileRowBytes * Rows);
        for (uint32_t Tx = 0; Tx < W; Tx += FTileWidth) {
            // libjpeg makes up what its data did not reach: stopped at once.
            const uint32_t Index = TIFFComputeTile(T, Tx, Ty, 0, 0);
            if (TIFFReadEncodedTile(T, Index, FTile.data(), Size) < Size || FHolder->JpegCut)
                throw EImageFile(TiffPieceFailure(FSource->In.Name(), *FHolder, Index,
                                                  "damaged or incomplete tile"));
            const uint32_t Cols = std::min(FTileWidth, W - Tx);
            for (uint32_t y = 0; y < Rows; ++y)
                FToBgra(FTile.data() + y * FTileRowBytes, FBand.data() + (size_t(y) * W + Tx) * 4,
                        Cols, FLayout.Samples);
        }
        FBandTop = Ty;
        FBandFilled = Rows;
    }

    void ReadTiles(uint8_t* const* Rows, int32_t Count) {
        const size_t RowBytes = 4 * size_t(FLayout.W);
        for (int32_t i = 0; i < Count; ++i) {
            const auto y = static_cast<uint32_t>(Position() + i);
            if (FBandFilled == 0 || y >= FBandTop + FBandFilled) ReadTileRow(y);
            std::memcpy(Rows[i], FBand.data() + (y - FBandTop) * RowBytes, RowBytes);
        }
    }

    void DoRead(uint8_t* const* Rows, int32_t Count) override {
        // libtiff's state after a failed piece is its own: the first error stands.
        if (!FError.empty()) throw EImageFile(FError);
        try {
            if (FTiled)
                ReadTiles(Rows, Count);
            else
                ReadStrips(Rows, Count);
        } catch (const EImageFile& E) {
            FError = E.what();
            throw;
        }
    }

    std::unique_ptr<TRowSource> FSource;
    std::unique_ptr<TTiffFd> FFile;
    std::unique_ptr<TTiff> FHolder;
    TTiffLayout FLayout;
    TTiffRow FToBgra;
    bool FTiled = false;
    uint64_t FLineBytes = 0, FTileRowBytes = 0;
    uint32_t FTileWidth = 0, FTileRows = 0, FBandRows = 0;
    uint32_t FBandTop = 0, FBandFilled = 0;
    std::vector<uint8_t> FLine, FTile, FBand;
    std::string FError;
};

} // namespace

std::unique_ptr<TRowReader> StreamTiff(std::unique_ptr<TRowSource>& Source,
                                       const TLoadOptions& Options, const TRowHeaderCheck& Check) {
    struct stat St;
    if (!Source->Seekable || fstat(Source->Fd, &St) != 0) return nullptr;
    auto File = std::make_unique<TTiffFd>(
        TTiffFd{Source->Fd, Source->Start, int64_t(St.st_size) - Source->Start});
    auto Holder = std::make_unique<TTiff>();
    // A file libtiff cannot open is left to the whole decoder to refuse, in its words.
    if (!OpenTiffClient("r", File.get(), OnRead, OnWrite, OnSeek, OnSize, *Holder)) return nullptr;
    TImageInfo Info;
    const TTiffLayout L = ReadTiffLayout(Holder->T, Source->In.Name(), *Holder, Options.MaxPixels,
                                         Options.Metadata, Info);
    if (!L.Direct || !TiffRowConversion(L.Colour(), L.Bits, L.Samples, L.Alpha)) return nullptr;
    return std::make_unique<TTiffReader>(Source, std::move(File), std::move(Holder), L,
                                         std::move(Info), Check);
}

} // namespace effects::io
