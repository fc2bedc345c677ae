// Tiff written a band of rows at a time: the whole encoder's libtiff calls, row by row, with
// libtiff writing to the file instead of to memory. libtiff appends each strip as it fills
// and the directory at the end, then goes back to the header for the directory's offset,
// so the output must be a file it can seek in; the bytes are those of EncodeTiff.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/internal/Parallel.h"
#include "io/internal/RowCodecs.h"
#include "io/internal/RowJob.h"
#include "io/internal/TiffFile.h"
#include "io/internal/TiffWrite.h"

namespace effects::io {

namespace {

// Where libtiff's writes go: the file from Base on, kept in step with the memory file the
// whole encoder gives libtiff (a position, and a size that is the furthest byte written).
struct TTiffOut {
    std::FILE* File = nullptr;
    off_t Base = 0;
    uint64_t Pos = 0, Size = 0;
    uint64_t FilePos = 0; // where the file's own position is, from Base
    int Error = 0;        // errno of the first failed write
    bool Closed = false;  // the writer is gone: nothing more reaches the file
};

tmsize_t OnRead(thandle_t, void*, tmsize_t) {
    return 0;
}

tmsize_t OnWrite(thandle_t H, void* Buf, tmsize_t Count) {
    auto* O = static_cast<TTiffOut*>(H);
    if (O->Closed || O->Error) return 0;
    const auto N = static_cast<size_t>(Count);
    if (O->Pos != O->FilePos &&
        fseeko(O->File, O->Base + static_cast<off_t>(O->Pos), SEEK_SET) != 0) {
        O->Error = errno;
        return 0;
    }
    O->FilePos = O->Pos;
    if (std::fwrite(Buf, 1, N, O->File) != N) {
        O->Error = errno ? errno : EIO;
        return 0;
    }
    O->Pos += N;
    O->FilePos = O->Pos;
    O->Size = std::max(O->Size, O->Pos);
    return Count;
}

toff_t OnSeek(thandle_t H, toff_t Offset, int Whence) {
    auto* O = static_cast<TTiffOut*>(H);
    const int64_t Base = Whence == SEEK_SET   ? 0
                         : Whence == SEEK_CUR ? int64_t(O->Pos)
                                              : int64_t(O->Size);
    const int64_t To = Base + static_cast<int64_t>(Offset);
    if (To < 0) return static_cast<toff_t>(-1);
    O->Pos = static_cast<uint64_t>(To);
    return static_cast<toff_t>(To);
}

toff_t OnSize(thandle_t H) {
    return static_cast<TTiffOut*>(H)->Size;
}

class TTiffRowWriter : public TRowWriter {
public:
    TTiffRowWriter(std::FILE* Out, off_t Base, int32_t Width, int32_t Height, bool Gray,
                   const TSaveOptions& Options, const std::string& Name)
        : FName(Name), FJob(ThreadsFor(2, Options.Threads) == 1) {
        FWidth = Width;
        FHeight = Height;
        FStreams = true;
        FOut.File = Out;
        FOut.Base = Base;
        TIFF* T = OpenTiffClient("w", &FOut, OnRead, OnWrite, OnSeek, OnSize, FHolder);
        if (!T) throw EImageFile("cannot encode TIFF '" + Name + "': " + FHolder.Error);
        FSamples = SetTiffFields(T, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height),
                                 Gray, Options);
        FRowBytes = size_t(Width) * FSamples;
        // libtiff's strip being filled and its compressed bytes, a row of ours, the strips'
        // offsets and sizes, the metadata it copied, and a codec's own state.
        const auto Strip = static_cast<size_t>(std::max<tmsize_t>(0, TIFFStripSize(T)));
        const size_t Strips = TIFFNumberOfStrips(T);
        const TMetadata& M = Options.Metadata;
        // Bands of rows of a strip or more, 2 MiB at least, go to libtiff on a thread of
        // their own while the next band comes in (on the caller's, when it is the one thread
        // to use).
        uint32_t RowsPerStrip = 0;
        TIFFGetField(T, TIFFTAG_ROWSPERSTRIP, &RowsPerStrip);
        const size_t Least = ((size_t(2) << 20) + FRowBytes - 1) / FRowBytes;
        FBandRows = static_cast<int32_t>(
            std::min<size_t>(Height, std::max<size_t>({1, RowsPerStrip, Least})));
        FMemoryHeld =
            static_cast<int64_t>(2 * Strip + 2 * size_t(FBandRows) * FRowBytes + 16 * Strips +
                                 M.Icc.size() + M.Xmp.size() + (size_t(1) << 20));
    }

    ~TTiffRowWriter() override {
        // An unfinished file is left as it is: libtiff's close would write its directory.
        FJob.Join();
        FOut.Closed = true;
        if (FHolder.T) TIFFCleanup(FHolder.T);
        FHolder.T = nullptr;
    }

private:
    [[noreturn]] void Fail() const {
        if (FOut.Error)
            throw EImageFile("cannot write '" + FName + "': " + std::strerror(FOut.Error));
        throw EImageFile("cannot encode TIFF '" + FName + "': " + FHolder.Error);
    }

    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        if (FBand[0].empty())
            for (std::vector<uint8_t>& B : FBand) B.resize(size_t(FBandRows) * FRowBytes);
        for (int32_t i = 0; i < Count; ++i) {
            PackTiffRow(Rows[i], FBand[FCurrent].data() + size_t(FFilled) * FRowBytes,
                        static_cast<uint32_t>(FWidth), FSamples);
            if (++FFilled < FBandRows && Position() + i + 1 < FHeight) continue;
            uint8_t* Band = FBand[FCurrent].data();
            const int32_t Filled = FFilled;
            const auto Y = static_cast<uint32_t>(Position() + i + 1 - Filled);
            FJob.Start([this, Band, Filled, Y] {
                for (int32_t r = 0; r < Filled; ++r)
                    if (TIFFWriteScanline(FHolder.T, Band + size_t(r) * FRowBytes,
                                          Y + static_cast<uint32_t>(r), 0) < 0)
                        Fail();
            });
            FFilled = 0;
            FCurrent ^= 1;
        }
    }

    void DoFinish() override {
        FJob.Wait();
        if (!TIFFWriteDirectory(FHolder.T)) Fail();
        TIFFClose(FHolder.T);
        FHolder.T = nullptr;
        if (FOut.Error) Fail();
        // The file's position after its last byte, as if it had been written in one go.
        if (fseeko(FOut.File, FOut.Base + static_cast<off_t>(FOut.Size), SEEK_SET) != 0 ||
            std::fflush(FOut.File) != 0) {
            FOut.Error = errno;
            Fail();
        }
    }

    std::string FName;
    TTiffOut FOut;
    TTiff FHolder;
    uint16_t FSamples = 0;
    size_t FRowBytes = 0;
    int32_t FBandRows = 1;
    std::vector<uint8_t> FBand[2]; // packed rows: one band for libtiff, one coming in
    int FCurrent = 0;
    int32_t FFilled = 0;
    TRowJob FJob;
};

} // namespace

std::unique_ptr<TRowWriter> StreamTiffWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                             bool Gray, const TSaveOptions& Options,
                                             const std::string& Name) {
    // libtiff goes back to the header at the end: a pipe, or a file every write of which
    // lands at its end, is written whole.
    struct stat St;
    const int Fd = fileno(Out);
    if (Fd < 0 || fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) return nullptr;
    const int Flags = fcntl(Fd, F_GETFL);
    if (Flags < 0 || (Flags & O_APPEND)) return nullptr;
    const off_t Base = ftello(Out);
    if (Base < 0) return nullptr;
    return std::make_unique<TTiffRowWriter>(Out, Base, Width, Height, Gray, Options, Name);
}

} // namespace effects::io
