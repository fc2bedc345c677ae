// Parallel deflate as parallel gzip compressors do it: the filtered rows are cut into
// blocks; each block is compressed by a raw deflate stream of its own, primed with the
// 32 KiB of filtered data before it so that matches reach back as in one stream, and ends
// with a sync flush (the last with a final block) so that the pieces join on byte
// boundaries. A zlib header, the pieces in order and the Adler-32 of the whole (joined
// from the blocks') make one standard stream. Each block filters its own rows, and those
// of its 32 KiB before it, so no filtered copy of the whole picture is held, and its piece
// goes out as soon as those before it have.
#include "io/internal/PngDeflate.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "io/ImageFile.h"
#include "io/internal/Parallel.h"

namespace effects::io {

namespace {

constexpr size_t Window = 32768;

[[noreturn]] void Fail(const std::string& Name, const std::string& Why) {
    throw EImageFile("cannot write PNG '" + Name + "': " + Why);
}

[[noreturn]] void FailZlib(const std::string& Name, int Code, const char* Message) {
    if (Code == Z_MEM_ERROR) Fail(Name, "out of memory");
    Fail(Name,
         "zlib error " + std::to_string(Code) + (Message ? std::string(" (") + Message + ")" : ""));
}

// One raw deflate stream, ended however its owner leaves.
struct TDeflater {
    z_stream Z{};
    TDeflater(int Level, int Strategy, const std::string& Name) {
        const int R = deflateInit2(&Z, Level, Z_DEFLATED, -15, 8, Strategy);
        if (R != Z_OK) FailZlib(Name, R, Z.msg);
    }
    ~TDeflater() { deflateEnd(&Z); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
};

// zlib's own two header bytes for a 32 KiB window at this level (deflate.c's level flags).
std::array<uint8_t, 2> ZlibHeader(int Level) {
    const unsigned Flags = Level < 2 ? 0 : Level < 6 ? 1 : Level == 6 ? 2 : 3;
    unsigned Header = (Z_DEFLATED + (7 << 4)) << 8 | Flags << 6;
    Header += 31 - Header % 31;
    return {uint8_t(Header >> 8), uint8_t(Header)};
}

struct TJob {
    const TPngRows& Rows;
    int Level;
    int Strategy;
    unsigned Filters;
    size_t Total; // bytes of filtered data
    std::array<uint8_t, 2> Header;
    const std::string& Name;
};

// The rows block [Begin, End) of the filtered data reads: its own, those of the 32 KiB
// before it, and the row above those.
std::pair<int32_t, int32_t> RowsOf(size_t Begin, size_t End, size_t Stride) {
    const size_t From = Begin > Window ? Begin - Window : 0;
    const size_t R0 = From / Stride, R1 = (End - 1) / Stride;
    return {static_cast<int32_t>(R0 > 0 ? R0 - 1 : 0), static_cast<int32_t>(R1)};
}

// Filters the rows that hold filtered bytes [Begin, End), the 32 KiB before them included,
// and compresses [Begin, End) into Piece.
void CompressBlock(const TJob& J, size_t Begin, size_t End, TPngPiece& Piece) {
    const size_t RowBytes = J.Rows.RowBytes(), Stride = RowBytes + 1;
    const size_t From = Begin > Window ? Begin - Window : 0;
    const size_t R0 = From / Stride, R1 = (End - 1) / Stride;
    std::vector<uint8_t> Filtered((R1 - R0 + 1) * Stride);
    std::vector<uint8_t> Lines(6 * RowBytes); // this row, the one above, the filters' scratch
    uint8_t* Prev = Lines.data();
    uint8_t* Cur = Prev + RowBytes;
    if (R0 > 0) J.Rows.Pack(static_cast<int32_t>(R0 - 1), Prev);
    for (size_t r = R0; r <= R1; ++r) {
        J.Rows.Pack(static_cast<int32_t>(r), Cur);
        FilterRow(Cur, Prev, RowBytes, static_cast<size_t>(J.Rows.Channels), J.Filters,
                  Filtered.data() + (r - R0) * Stride, Lines.data() + 2 * RowBytes);
        std::swap(Prev, Cur);
    }
    const size_t Base = R0 * Stride;
    const uint8_t* In = Filtered.data() + (Begin - Base);
    const size_t Length = End - Begin;
    Piece.Length = Length;
    Piece.Adler = adler32(1, In, static_cast<uInt>(Length));

    TDeflater D(J.Level, J.Strategy, J.Name);
    z_stream& Z = D.Z;
    if (Begin > From) {
        const int R = deflateSetDictionary(&Z, Filtered.data() + (From - Base),
                                           static_cast<uInt>(Begin - From));
        if (R != Z_OK) FailZlib(J.Name, R, Z.msg);
    }
    const bool Last = End == J.Total;
    const int Flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    Z.next_in = const_cast<Bytef*>(In);
    Z.avail_in = static_cast<uInt>(Length);
    std::vector<uint8_t>& Out = Piece.Bytes;
    Out.resize(deflateBound(&Z, static_cast<uLong>(Length)) + 16);
    size_t Have = 0;
    for (;;) {
        Z.next_out = Out.data() + Have;
        Z.avail_out = static_cast<uInt>(Out.size() - Have);
        const int R = deflate(&Z, Flush);
        Have = Out.size() - Z.avail_out;
        if (R == Z_STREAM_ERROR) FailZlib(J.Name, R, Z.msg);
        if (Last ? R == Z_STREAM_END : Z.avail_in == 0 && Z.avail_out != 0) break;
        if (R != Z_OK && R != Z_BUF_ERROR) FailZlib(J.Name, R, Z.msg);
        Out.resize(2 * Out.size());
    }
    Out.resize(Have);
    Piece.Crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    if (Begin == 0) Piece.Crc = crc32(Piece.Crc, J.Header.data(), 2);
    Piece.Crc = crc32(Piece.Crc, Out.data(), static_cast<uInt>(Out.size()));
}

void Put32(uint8_t* Out, uint32_t V) {
    Out[0] = uint8_t(V >> 24), Out[1] = uint8_t(V >> 16), Out[2] = uint8_t(V >> 8),
    Out[3] = uint8_t(V);
}

// A chunk of Type whose data is the given parts one after another; Crc is that of Type
// and the parts, computed already.
void PutChunk(const TPngSink& Out, const char* Type,
              std::initializer_list<std::span<const uint8_t>> Parts, uLong Crc) {
    size_t Length = 0;
    for (const auto& P : Parts) Length += P.size();
    uint8_t Head[8];
    Put32(Head, static_cast<uint32_t>(Length));
    std::memcpy(Head + 4, Type, 4);
    Out(Head);
    for (const auto& P : Parts)
        if (!P.empty()) Out(P);
    uint8_t Tail[4];
    Put32(Tail, static_cast<uint32_t>(Crc));
    Out(Tail);
}

} // namespace

TPngImageData::TPngImageData(int32_t Width, int32_t Height, int Channels, int Level,
                             const std::string& Name)
    : FLevel(Level), FStride(size_t(Width) * size_t(Channels) + 1),
      FTotal(FStride * size_t(Height)), FName(Name) {
    if (Level < 0 || Level > 9)
        Fail(Name, "compression level " + std::to_string(Level) + " is not 0..9");
    FFilters = PngFilters(Width, Height);
    // libpng's strategy for image data: Z_FILTERED once rows are filtered.
    FStrategy = FFilters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    FBlocks = (FTotal + PngBlockBytes - 1) / PngBlockBytes;
}

std::pair<int32_t, int32_t> TPngImageData::Rows(size_t First, size_t Count) const {
    const size_t Last = First + Count - 1;
    return {RowsOf(First * PngBlockBytes, End(First), FStride).first,
            RowsOf(Last * PngBlockBytes, End(Last), FStride).second};
}

size_t TPngImageData::End(size_t Block) const {
    return std::min(FTotal, (Block + 1) * PngBlockBytes);
}

void TPngImageData::Make(const TPngRows& Rows, size_t Block, TPngPiece& Piece) const {
    const TJob Job{Rows, FLevel, FStrategy, FFilters, FTotal, ZlibHeader(FLevel), FName};
    try {
        CompressBlock(Job, Block * PngBlockBytes, End(Block), Piece);
    } catch (const std::bad_alloc&) {
        Fail(FName, "out of memory");
    }
}

void TPngImageData::Put(size_t Block, TPngPiece& P, const TPngSink& Out) {
    FAdler = adler32_combine(FAdler, P.Adler, static_cast<z_off_t>(P.Length));
    uint8_t Check[4] = {};
    const bool Last = Block + 1 == FBlocks;
    if (Last) {
        Put32(Check, static_cast<uint32_t>(FAdler));
        P.Crc = crc32(P.Crc, Check, 4);
    }
    const std::array<uint8_t, 2> Header = ZlibHeader(FLevel);
    PutChunk(Out, "IDAT",
             {std::span<const uint8_t>(Header.data(), Block == 0 ? 2 : 0),
              std::span<const uint8_t>(P.Bytes), std::span<const uint8_t>(Check, Last ? 4 : 0)},
             P.Crc);
    std::vector<uint8_t>().swap(P.Bytes);
}

void TPngImageData::Compress(const TPngRows& Rows, size_t First, size_t Count, int Threads,
                             const TPngSink& Out) {
    try {
        std::vector<TPngPiece> Pieces(Count);
        std::vector<char> Done(Count, 0);
        std::mutex Lock;
        size_t Next = 0; // the first piece not yet out
        // Each piece goes out as soon as those before it have, so the pieces held at once
        // are few and no copying is left for the end.
        ParallelFor(Count, ThreadsFor(Count, Threads), [&](size_t k) {
            Make(Rows, First + k, Pieces[k]);
            const std::lock_guard<std::mutex> Hold(Lock);
            Done[k] = 1;
            for (; Next < Count && Done[Next]; ++Next) Put(First + Next, Pieces[Next], Out);
        });
    } catch (const std::bad_alloc&) {
        Fail(FName, "out of memory");
    }
}

void TPngImageData::Finish(const TPngSink& Out) {
    PutChunk(Out, "IEND", {}, crc32(0, reinterpret_cast<const Bytef*>("IEND"), 4));
}

void AppendPngImage(const TPngRows& Rows, int Level, int Threads, const std::string& Name,
                    std::vector<uint8_t>& Out) {
    TPngImageData Data(Rows.Width, Rows.Height, Rows.Channels, Level, Name);
    const size_t Total = Data.Bytes(), Blocks = Data.Blocks();
    const TPngSink Append = [&Out](std::span<const uint8_t> Bytes) {
        Out.insert(Out.end(), Bytes.begin(), Bytes.end());
    };
    try {
        // Room for the stored size and then some: more than any level writes, only the
        // bytes written are ever touched.
        Out.reserve(Out.size() + Total + Total / 64 + 32 * Blocks + 64);
    } catch (const std::bad_alloc&) {
        Fail(Name, "out of memory");
    }
    Data.Compress(Rows, 0, Blocks, Threads, Append);
    Data.Finish(Append);
}

} // namespace effects::io
