// Png written a band of rows at a time: libpng's chunks before the image data, then the
// whole encoder's blocks of filtered rows, each compressed on a worker as soon as its rows
// (and those of the 32 KiB before it) have come, and IEND; the same bytes as EncodePng,
// since the colour type follows from the options alone.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/internal/Parallel.h"
#include "io/internal/PieceLine.h"
#include "io/internal/PngDeflate.h"
#include "io/internal/PngWrite.h"
#include "io/internal/RowCodecs.h"

namespace effects::io {

namespace {

// Deflate's window, which every block is primed with.
constexpr size_t Window = 32768;

class TPngRowWriter : public TRowWriter {
public:
    TPngRowWriter(std::FILE* Out, int32_t Width, int32_t Height, bool Gray,
                  const TSaveOptions& Options, const std::string& Name)
        : FOut(Out), FName(Name), FChannels(Gray            ? 1
                                            : Options.Alpha ? 4
                                                            : 3),
          FRowBytes(size_t(Width) * (Gray ? 1 : 4)),
          FData(Width, Height, FChannels, Options.Compression, Name),
          FThreads(ThreadsFor(FData.Blocks(), Options.Threads)),
          // Two blocks a thread: each thread has the next block's rows when it is done.
          FLine(
              FThreads, std::min(FData.Blocks(), size_t(2) * FThreads),
              [this](size_t Block) { Make(Block); }, [this](size_t Block) { Emit(Block); }) {
        FWidth = Width;
        FHeight = Height;
        FStreams = true;
        AppendPngHead(Width, Height, PngColorType(Gray, Options), Options, Name, FHead);
        const size_t Stride = size_t(Width) * size_t(FChannels) + 1;
        // The ring of rows: those of the blocks in the slots, the window before them and the
        // row above it, and one more, so that a block's rows are all in before the first of
        // them has to make room.
        FCapacity = static_cast<int32_t>(
            std::min<size_t>(Height, (FLine.Slots() * PngBlockBytes + Window) / Stride + 5));
        // Per thread: a block's filtered rows and its window, the rows being filtered, the
        // deflate state; per slot: its compressed block until it is written.
        const size_t PerThread = PngBlockBytes + Window + 2 * Stride + 6 * Stride + (400 << 10);
        const size_t PerBlock = PngBlockBytes + PngBlockBytes / 1000 + 64;
        FMemoryHeld = static_cast<int64_t>(size_t(FCapacity) * FRowBytes + FThreads * PerThread +
                                           FLine.Slots() * PerBlock + FHead.size());
    }

private:
    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        if (Position() == 0) {
            Put(FHead);
            std::vector<uint8_t>().swap(FHead);
            FRing.resize(size_t(FCapacity) * FRowBytes);
            FPieces.resize(FLine.Slots());
        }
        const size_t Blocks = FData.Blocks();
        for (int32_t i = 0; i < Count; ++i) {
            const int32_t y = Position() + i;
            // Row y takes the place of row y - FCapacity: the blocks that read it must be out.
            if (y >= FCapacity) {
                while (FFree < Blocks && FData.Rows(FFree, 1).first <= y - FCapacity) ++FFree;
                FLine.WaitOut(FFree);
            }
            std::memcpy(FRing.data() + size_t(y % FCapacity) * FRowBytes, Rows[i], FRowBytes);
            // Rows wider than a block end more than one block.
            for (; FReady < Blocks && FData.Rows(FReady, 1).second <= y; ++FReady) {
                FLine.Reserve(FReady);
                FLine.Ready(FReady);
            }
        }
    }

    void DoFinish() override {
        FLine.Finish(FData.Blocks());
        TPngImageData::Finish([this](std::span<const uint8_t> B) { Put(B); });
        if (std::fflush(FOut) != 0) Fail();
    }

    // A block compressed from the ring, on a worker.
    void Make(size_t Block) {
        const TPngRows Rows(FRing.data(), FRowBytes, 0, FWidth, FHeight, FChannels, FCapacity);
        FData.Make(Rows, Block, FPieces[Block % FPieces.size()]);
    }

    void Emit(size_t Block) {
        FData.Put(Block, FPieces[Block % FPieces.size()],
                  [this](std::span<const uint8_t> B) { Put(B); });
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
    int FChannels;
    size_t FRowBytes; // of the rows as they come
    TPngImageData FData;
    unsigned FThreads;
    std::vector<uint8_t> FHead;     // libpng's chunks, written with the first row
    int32_t FCapacity = 0;          // rows the ring holds
    std::vector<uint8_t> FRing;     // row y at y % FCapacity, taken at the first row
    std::vector<TPngPiece> FPieces; // per slot: a block made, until it is out
    size_t FReady = 0;              // blocks whose rows are all in
    size_t FFree = 0;               // the first block that reads a row still to be kept
    TPieceLine FLine;               // last: its workers end before the ring goes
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
