// Jpeg written a band of rows at a time: the rows are gathered into the strips the whole
// encoder cuts the picture into, each strip is compressed on a worker as soon as its rows are
// in, and its entropy-coded data go out as soon as those above them have, so that the file is
// the one EncodeJpeg joins from the same strips.
#include <turbojpeg.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/internal/JpegEncode.h"
#include "io/internal/JpegStrips.h"
#include "io/internal/Parallel.h"
#include "io/internal/PieceLine.h"
#include "io/internal/RowCodecs.h"

namespace effects::io {

namespace {

class TJpegRowWriter : public TRowWriter {
public:
    TJpegRowWriter(std::FILE* Out, int32_t Width, int32_t Height, bool Gray, int Subsampling,
                   int32_t StripRows, const TSaveOptions& Options, const std::string& Name)
        : FOut(Out), FName(Name), FGray(Gray), FSubsampling(Subsampling), FQuality(Options.Quality),
          FStripRows(StripRows), FSegments(MetadataSegments(Options.Metadata)),
          FStrips((size_t(Height) + size_t(StripRows) - 1) / size_t(StripRows)),
          FThreads(ThreadsFor(FStrips, Options.Threads)),
          // Two strips a thread: each thread has the next strip's rows when it is done.
          FLine(
              FThreads, std::min(FStrips, size_t(2) * FThreads),
              [this](size_t Strip) { Make(Strip); }, [this](size_t Strip) { Emit(Strip); }) {
        FWidth = Width;
        FHeight = Height;
        FStreams = true;
        const size_t Raw = RowBytes() * size_t(StripRows);
        const auto Coded = static_cast<size_t>(tjBufSize(Width, StripRows, Subsampling));
        // A compressor's own rows (its colour conversion and MCU buffers) per thread.
        const size_t Working = size_t(Width) * 4 * 3 * 32 + (size_t(1) << 20);
        FMemoryHeld = static_cast<int64_t>(FLine.Slots() * (Raw + Coded) + FThreads * Working +
                                           FSegments.size());
    }

private:
    size_t RowBytes() const { return size_t(FWidth) * (FGray ? 1 : 4); }

    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        const size_t Bytes = RowBytes();
        if (FRaw.empty()) {
            FRaw.resize(FLine.Slots());
            FCoded.resize(FLine.Slots());
        }
        for (int32_t i = 0; i < Count; ++i) {
            const int32_t y = Position() + i;
            const size_t Strip = size_t(y / FStripRows);
            const int32_t Row = y % FStripRows;
            std::vector<uint8_t>& Raw = FRaw[Strip % FRaw.size()];
            if (Row == 0) {
                FLine.Reserve(Strip);
                Raw.resize(size_t(FStripRows) * Bytes);
            }
            std::memcpy(Raw.data() + size_t(Row) * Bytes, Rows[i], Bytes);
            if (Row + 1 == FStripRows || y + 1 == FHeight) FLine.Ready(Strip);
        }
    }

    void DoFinish() override {
        FLine.Finish(FStrips);
        static const uint8_t Eoi[2] = {0xFF, 0xD9};
        Put(Eoi, 2);
        if (std::fflush(FOut) != 0) Fail();
    }

    [[noreturn]] void Fail() const {
        throw EImageFile("cannot write '" + FName + "': " + std::strerror(errno));
    }

    void Put(const uint8_t* Data, size_t Size) {
        if (Size && std::fwrite(Data, 1, Size, FOut) != Size) Fail();
    }

    // A strip compressed from its slot's rows, on a worker.
    void Make(size_t Strip) {
        const auto Y = static_cast<int32_t>(Strip) * FStripRows;
        FCoded[Strip % FCoded.size()] = CompressJpegRows(
            FRaw[Strip % FRaw.size()].data(), FWidth, RowBytes(), std::min(FStripRows, FHeight - Y),
            FGray, FSubsampling, FQuality, 0, FName);
    }

    // A strip's entropy-coded data written, after the headers for the first, after a restart
    // marker for the others.
    void Emit(size_t Index) {
        TCompressed Coded = std::move(FCoded[Index % FCoded.size()]);
        const std::span<const uint8_t> Strip = Coded.View();
        TJpegLayout L;
        const bool Fits =
            Index == 0 ? JpegStripFits(Strip, FStrips == 1, FStripRows, Strip, nullptr, L)
                       : JpegStripFits(Strip, Index + 1 == FStrips, FStripRows, FHead, &FLayout, L);
        // Only the environment's TJ_* options make strips that do not join, and those were
        // ruled out before the writer was made.
        if (!Fits) throw EImageFile("cannot write JPEG '" + FName + "': its strips do not join");
        if (Index == 0) {
            FLayout = L;
            FHead.assign(Strip.begin(), Strip.begin() + static_cast<ptrdiff_t>(L.Scan));
            std::vector<uint8_t> Head;
            if (!AppendJpegJoinedHead(Strip, L, FStripRows, FHeight, FStrips, FSegments, Head))
                throw EImageFile("cannot write JPEG '" + FName + "': its strips do not join");
            Put(Head.data(), Head.size());
        } else {
            const uint8_t Rst[2] = {0xFF, static_cast<uint8_t>(0xD0 + (Index - 1) % 8)};
            Put(Rst, 2);
        }
        Put(Strip.data() + L.Scan, L.ScanEnd - L.Scan);
    }

    std::FILE* FOut;
    std::string FName;
    bool FGray;
    int FSubsampling, FQuality;
    int32_t FStripRows;
    std::vector<uint8_t> FSegments;
    size_t FStrips;
    unsigned FThreads;
    std::vector<std::vector<uint8_t>> FRaw; // per slot: a strip's rows, taken as they come
    std::vector<TCompressed> FCoded;        // per slot: the strip made, until it is out
    std::vector<uint8_t> FHead;             // the first strip's headers, which every strip repeats
    TJpegLayout FLayout;
    TPieceLine FLine; // last: its workers end before the slots go
};

// TurboJPEG's options from the environment (tjCompress2 reads them on every call).
bool EnvironmentSetsOptions() {
    for (const char* Name : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_PROGRESSIVE"})
        if (std::getenv(Name)) return true;
    return false;
}

} // namespace

std::unique_ptr<TRowWriter> StreamJpegWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                             bool Gray, const TSaveOptions& Options,
                                             const std::string& Name) {
    // Where EncodeJpeg makes one TurboJPEG call of the whole picture (progressive scans span
    // it; a picture of one strip; options TurboJPEG would refuse) the picture is written whole.
    if (Options.Progressive || Options.Quality < 1 || Options.Quality > 100 ||
        EnvironmentSetsOptions())
        return nullptr;
    const int Subsampling = ChosenSubsampling(Gray, Options);
    const int32_t StripRows =
        JpegStripRows(Width, Height, tjMCUWidth[Subsampling], tjMCUHeight[Subsampling]);
    if (StripRows >= Height) return nullptr;
    return std::make_unique<TJpegRowWriter>(Out, Width, Height, Gray, Subsampling, StripRows,
                                            Options, Name);
}

} // namespace effects::io
