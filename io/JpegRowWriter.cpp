// Jpeg written a band of rows at a time: the rows are gathered into the strips the whole
// encoder cuts the picture into, a group of strips is compressed on the threads once it has
// arrived, and each strip's entropy-coded data go out as soon as those above them have, so
// that the file is the one EncodeJpeg joins from the same strips.
#include <turbojpeg.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "io/internal/JpegEncode.h"
#include "io/internal/JpegStrips.h"
#include "io/internal/Parallel.h"
#include "io/internal/RowCodecs.h"
#include "io/internal/RowJob.h"

namespace effects::io {

namespace {

class TJpegRowWriter : public TRowWriter {
public:
    TJpegRowWriter(std::FILE* Out, int32_t Width, int32_t Height, bool Gray, int Subsampling,
                   int32_t StripRows, const TSaveOptions& Options, const std::string& Name)
        : FOut(Out), FName(Name), FGray(Gray), FSubsampling(Subsampling), FQuality(Options.Quality),
          FStripRows(StripRows), FSegments(MetadataSegments(Options.Metadata)) {
        FWidth = Width;
        FHeight = Height;
        FStreams = true;
        FStrips = (size_t(Height) + size_t(StripRows) - 1) / size_t(StripRows);
        FThreads = ThreadsFor(FStrips, Options.Threads);
        // Two strips a thread: a thread that finishes early takes another.
        FGroup = std::min(FStrips, size_t(2) * FThreads);
        const size_t Raw = RowBytes() * size_t(StripRows);
        const auto Coded = static_cast<size_t>(tjBufSize(Width, StripRows, Subsampling));
        // A compressor's own rows (its colour conversion and MCU buffers) per thread.
        const size_t Working = size_t(Width) * 4 * 3 * 32 + (size_t(1) << 20);
        // Two groups of rows, the one being compressed and the one coming in.
        FMemoryHeld = static_cast<int64_t>(FGroup * (2 * Raw + Coded) + FThreads * Working +
                                           FSegments.size());
    }

private:
    size_t RowBytes() const { return size_t(FWidth) * (FGray ? 1 : 4); }

    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        const size_t Bytes = RowBytes();
        const auto GroupRows = static_cast<int32_t>(FGroup) * FStripRows;
        if (FBuffer[0].empty())
            for (std::vector<uint8_t>& B : FBuffer) B.resize(size_t(GroupRows) * Bytes);
        for (int32_t i = 0; i < Count; ++i) {
            std::memcpy(FBuffer[FCurrent].data() + size_t(FFilled) * Bytes, Rows[i], Bytes);
            ++FFilled;
            if (FFilled == GroupRows || Position() + i + 1 == FHeight) {
                // This group is compressed while the next comes into the other buffer.
                const int32_t Filled = FFilled;
                const size_t First = FFirstStrip;
                const uint8_t* Pixels = FBuffer[FCurrent].data();
                FJob.Start([this, Pixels, Filled, First] { CompressGroup(Pixels, Filled, First); });
                FFirstStrip += (size_t(Filled) + size_t(FStripRows) - 1) / size_t(FStripRows);
                FFilled = 0;
                FCurrent ^= 1;
            }
        }
    }

    void DoFinish() override {
        FJob.Wait();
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

    // The strips of Filled rows at Pixels, from strip First on, compressed on the threads, each
    // written once those before it are.
    void CompressGroup(const uint8_t* Pixels, int32_t Filled, size_t First) {
        const size_t Count = (size_t(Filled) + size_t(FStripRows) - 1) / size_t(FStripRows);
        std::vector<TCompressed> Strips(Count);
        std::vector<char> Done(Count, 0);
        std::mutex Lock;
        size_t Next = 0;
        const size_t Pitch = RowBytes();
        ParallelFor(Count, FThreads, [&](size_t i) {
            const auto Y = static_cast<int32_t>(i) * FStripRows;
            Strips[i] = CompressJpegRows(Pixels + size_t(Y) * Pitch, FWidth, Pitch,
                                         std::min(FStripRows, Filled - Y), FGray, FSubsampling,
                                         FQuality, 0, FName);
            const std::lock_guard<std::mutex> Hold(Lock);
            Done[i] = 1;
            for (; Next < Count && Done[Next]; ++Next) {
                Emit(Strips[Next].View(), First + Next);
                Strips[Next] = {};
            }
        });
    }

    void Emit(std::span<const uint8_t> Strip, size_t Index) {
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
    size_t FStrips = 0, FGroup = 0, FFirstStrip = 0;
    unsigned FThreads = 1;
    std::vector<uint8_t> FBuffer[2]; // FGroup strips of rows each, taken at the first row
    int FCurrent = 0;                // the one rows come into
    int32_t FFilled = 0;             // rows in it
    std::vector<uint8_t> FHead;      // the first strip's headers, which every strip repeats
    TJpegLayout FLayout;
    TRowJob FJob; // last: it ends before the buffers go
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
