// A PNG's image data filtered and compressed on all cores into one standard zlib stream.
// Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/internal/PngFilter.h"

namespace effects::io {

// The filtered rows are cut into blocks of this many bytes, whatever the thread count:
// the file is the same for every count.
inline constexpr size_t PngBlockBytes = 256 * 1024;

// Where the image data's bytes go, in order, a piece of a chunk at a time.
using TPngSink = std::function<void(std::span<const uint8_t>)>;

// One block compressed, until it goes into its IDAT chunk.
struct TPngPiece {
    std::vector<uint8_t> Bytes;
    unsigned long Adler = 1; // of the block's filtered data
    size_t Length = 0;       // of the block's filtered data
    unsigned long Crc = 0;   // of its IDAT chunk so far: type, the zlib header for the first, Bytes
};

// The IDAT chunks of a Width x Height picture of Channels samples a pixel, filtered as
// libpng filters and compressed at zlib Level (0..9), a group of blocks at a time: the
// blocks in order, each group's on up to Threads threads (0: one per core). Throws
// EImageFile naming Name.
class TPngImageData {
public:
    TPngImageData(int32_t Width, int32_t Height, int Channels, int Level, const std::string& Name);

    size_t Bytes() const { return FTotal; } // of filtered data
    size_t Blocks() const { return FBlocks; }
    // The first and last rows blocks [First, First + Count) read: their own, those of the
    // 32 KiB before them, and the row above those.
    std::pair<int32_t, int32_t> Rows(size_t First, size_t Count) const;
    // The blocks [First, First + Count), after all blocks before First, from Rows (which hold
    // the rows Rows(First, Count) names), their chunks handed to Out in order, each as soon as
    // those before it are compressed.
    void Compress(const TPngRows& Rows, size_t First, size_t Count, int Threads,
                  const TPngSink& Out);
    // The same a block at a time: Make (on any thread, several blocks at once) compresses
    // Block from Rows, which hold the rows Rows(Block, 1) names; Put hands its chunk to Out,
    // for every block in order.
    void Make(const TPngRows& Rows, size_t Block, TPngPiece& Piece) const;
    void Put(size_t Block, TPngPiece& Piece, const TPngSink& Out);
    // IEND, after the last block.
    static void Finish(const TPngSink& Out);

private:
    size_t End(size_t Block) const; // past the block's last filtered byte
    int FLevel;
    int FStrategy = 0;
    unsigned FFilters = 0;
    size_t FStride, FTotal, FBlocks = 0;
    std::string FName;
    unsigned long FAdler = 1; // of the filtered data compressed so far
};

// Appends the IDAT chunks of Rows, filtered as libpng filters and compressed at zlib Level
// (0..9) on up to Threads threads (0: one per core), and then IEND. Throws EImageFile
// naming Name.
void AppendPngImage(const TPngRows& Rows, int Level, int Threads, const std::string& Name,
                    std::vector<uint8_t>& Out);

} // namespace effects::io
