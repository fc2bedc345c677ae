// Png written a band of rows at a time: libpng's chunks before the image data, then the
// whole encoder's blocks of filtered rows, a group of them compressed on the threads as soon
// as their rows (and those of the 32 KiB before them) have come, and IEND; the same bytes as
// EncodePng, since the colour type follows from the options alone.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/internal/Parallel.h"
#include "io/internal/PngDeflate.h"
#include "io/internal/PngWrite.h"
#include "io/internal/RowCodecs.h"
#include "io/internal/RowJob.h"

namespace effects::io {

namespace {

// Deflate's window, which every block is primed with.
constexpr size_t Window = 32768;

class TPngRowWriter : public TRowWriter {
public:
    TPngRowWriter(std::FILE* Out, int32_t Width, int32_t Height, bool Gray,
                  const TSaveOptions& Options, const std::string& Name)
        : FOut(Out), FName(Name), FThreads(Options.Threads), FChannels(Gray            ? 1
                                                                       : Options.Alpha ? 4
                                                                                       : 3),
          FRowBytes(size_t(Width) * (Gray ? 1 : 4)),
          FData(Width, Height, FChannels, Options.Compression, Name) {
        FWidth = Width;
        FHeight = Height;
        FStreams = true;
        AppendPngHead(Width, Height, PngColorType(Gray, Options), Options, Name, FHead);
        const unsigned Threads = ThreadsFor(FData.Blocks(), Options.Threads);
        // Two blocks a thread: one that finishes early takes another.
        FGroup = std::min(FData.Blocks(), size_t(2) * Threads);
        const size_t Stride = size_t(Width) * size_t(FChannels) + 1;
        // A group's blocks, the window before them and a row above it, in whole rows.
        FCapacity = static_cast<int32_t>(
            std::min<size_t>(Height, (FGroup * PngBlockBytes + Window) / Stride + 4));
        // Per thread: a block's filtered rows and its window, the rows being filtered, the
        // deflate state; per block of the group: its compressed piece until it is written.
        const size_t PerThread = PngBlockBytes + Window + 2 * Stride + 6 * Stride + (400 << 10);
        const size_t PerBlock = PngBlockBytes + PngBlockBytes / 1000 + 64;
        // Two buffers of rows: the one being compressed and the one coming in.
        FMemoryHeld = static_cast<int64_t>(2 * size_t(FCapacity) * FRowBytes + Threads * PerThread +
                                           FGroup * PerBlock + FHead.size());
    }

private:
    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        if (Position() == 0) {
            Put(FHead);
            std::vector<uint8_t>().swap(FHead);
            for (std::vector<uint8_t>& B : FRows) B.resize(size_t(FCapacity) * FRowBytes);
        }
        for (int32_t i = 0; i < Count; ++i) {
            const int32_t y = Position() + i;
            std::memcpy(FRows[FCurrent].data() + size_t(y - FFirst[FCurrent]) * FRowBytes, Rows[i],
                        FRowBytes);
            // Rows wider than a group end more than one group.
            while (FNext < FData.Blocks() && y >= FData.Rows(FNext, GroupAt(FNext)).second)
                CompressGroup(y);
        }
    }

    void DoFinish() override {
        FJob.Wait();
        TPngImageData::Finish([this](std::span<const uint8_t> B) { Put(B); });
        if (std::fflush(FOut) != 0) Fail();
    }

    size_t GroupAt(size_t Block) const { return std::min(FGroup, FData.Blocks() - Block); }

    // The group of blocks from FNext, whose last row is Last, compressed and written while
    // the rows come into the other buffer, which starts with the rows of this one that the
    // next group reads too.
    void CompressGroup(int32_t Last) {
        const size_t First = FNext, Count = GroupAt(FNext);
        const TPngRows Rows(FRows[FCurrent].data(), FRowBytes, FFirst[FCurrent], FWidth, FHeight,
                            FChannels);
        FNext += Count;
        const int Other = FCurrent ^ 1;
        FJob.Wait(); // the other buffer's group is out
        if (FNext < FData.Blocks()) {
            const int32_t Keep = FData.Rows(FNext, GroupAt(FNext)).first;
            std::memcpy(FRows[Other].data(),
                        FRows[FCurrent].data() + size_t(Keep - FFirst[FCurrent]) * FRowBytes,
                        size_t(Last + 1 - Keep) * FRowBytes);
            FFirst[Other] = Keep;
        }
        FJob.Start([this, Rows, First, Count] {
            FData.Compress(Rows, First, Count, FThreads,
                           [this](std::span<const uint8_t> B) { Put(B); });
        });
        FCurrent = Other;
    }

    [[noreturn]] void Fail() const {
        throw EImageFile("cannot write '" + FName + "': " + std::strerror(errno));
    }

    void Put(std::span<const uint8_t> Bytes) {
        if (!Bytes.empty() && std::fwrite(Bytes.data(), 1, Bytes.size(), FOut) != Bytes.size())
            Fail();
    }

    std::FILE* FOut;
    std::string FName;
    int FThreads;
    int FChannels;
    size_t FRowBytes; // of the rows as they come
    TPngImageData FData;
    std::vector<uint8_t> FHead; // libpng's chunks, written with the first row
    size_t FGroup = 1;
    size_t FNext = 0;              // the first block not yet compressed
    int32_t FCapacity = 0;         // rows the buffer holds
    std::vector<uint8_t> FRows[2]; // rows FFirst[i] on, taken at the first row
    int32_t FFirst[2] = {0, 0};
    int FCurrent = 0; // the buffer rows come into
    TRowJob FJob;     // last: it ends before the buffers go
};

} // namespace

std::unique_ptr<TRowWriter> StreamPngWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                            bool Gray, const TSaveOptions& Options,
                                            const std::string& Name) {
    // A level EncodePng refuses is refused by it, with its words.
    if (Options.Compression < 0 || Options.Compression > 9) return nullptr;
    return std::make_unique<TPngRowWriter>(Out, Width, Height, Gray, Options, Name);
}

} // namespace effects::io
