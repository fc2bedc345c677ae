// BMP read a band of rows at a time, for the plain layouts: uncompressed 1-, 4-, 8-bit
// palette and 24-bit rows under a Windows (40, 108 or 124 bytes) or OS/2 1.x header, the
// pixels as the whole decoder makes them. Bottom-up rows (the common order) are read from
// the end of the file backwards with pread, so a regular file is needed; top-down rows come
// forward, from a pipe too. Anything else (bit fields, 16 or 32 bits whose alpha is judged
// over the whole picture, RLE, an embedded or linked profile, a header the whole decoder
// would refuse) is read whole, which also gives its errors.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/internal/Codecs.h"
#include "io/internal/RowCodecs.h"
#include "io/internal/RowConvert.h"

namespace effects::io {

namespace {

uint32_t Le(std::span<const uint8_t> D, size_t At, size_t Bytes) {
    uint32_t V = 0;
    for (size_t i = 0; i < Bytes; ++i) V |= uint32_t(D[At + i]) << (8 * i);
    return V;
}

// What the headers say, once every check the whole decoder makes has passed.
struct TBmpLayout {
    int64_t Width = 0, Height = 0;
    bool TopDown = false;
    uint32_t Bits = 0;
    int64_t Offset = 0, RowBytes = 0;
    uint32_t Palette[256] = {}; // BGRA; entries past the file's table black
};

// The layout of a BMP this reader takes, from its first bytes (Head); false for any other.
bool PlainLayout(std::span<const uint8_t> Head, int64_t FileBytes, TBmpLayout& L) {
    if (Head.size() < 26 || Head[0] != 'B' || Head[1] != 'M') return false;
    const uint32_t FileSize = Le(Head, 2, 4), OffBits = Le(Head, 10, 4), InfoSize = Le(Head, 14, 4);
    if (InfoSize != 12 && InfoSize != 40 && InfoSize != 108 && InfoSize != 124) return false;
    if (Head.size() < 14 + size_t(InfoSize)) return false;
    uint32_t Planes, ColoursUsed = 0;
    int64_t EntrySize = 4;
    if (InfoSize == 12) {
        L.Width = Le(Head, 18, 2);
        L.Height = Le(Head, 20, 2);
        Planes = Le(Head, 22, 2);
        L.Bits = Le(Head, 24, 2);
        EntrySize = 3;
    } else {
        L.Width = static_cast<int32_t>(Le(Head, 18, 4));
        L.Height = static_cast<int32_t>(Le(Head, 22, 4));
        Planes = Le(Head, 26, 2);
        L.Bits = Le(Head, 28, 2);
        if (Le(Head, 30, 4) != 0) return false; // compressed or bit fields
        ColoursUsed = Le(Head, 46, 4);
        // A version 5 header may embed a profile or link one: the whole decoder takes it.
        const uint32_t Profile = InfoSize == 124 ? Le(Head, 14 + 56, 4) : 0;
        if (Profile == 0x4D424544 || Profile == 0x4C494E4B) return false; // 'MBED', 'LINK'
    }
    if (Planes != 1 || L.Width <= 0 || L.Height == 0 || L.Height == INT32_MIN) return false;
    if (L.Bits != 1 && L.Bits != 4 && L.Bits != 8 && L.Bits != 24) return false;
    L.TopDown = L.Height < 0;
    L.Height = std::abs(L.Height);
    const int64_t TableStart = 14 + int64_t(InfoSize);
    int64_t Colours = 0;
    if (L.Bits <= 8) {
        const int64_t Max = int64_t(1) << L.Bits;
        if (ColoursUsed > Max) return false;
        Colours = ColoursUsed ? ColoursUsed : Max;
    }
    if (OffBits < TableStart) return false;
    Colours = std::min<int64_t>(Colours, (int64_t(OffBits) - TableStart) / EntrySize);
    if (Head.size() < size_t(TableStart + Colours * EntrySize)) return false;
    for (int64_t i = 0; i < 256; ++i) {
        const uint8_t* E = Head.data() + TableStart + i * EntrySize;
        L.Palette[i] =
            i < Colours ? uint32_t(E[0]) | uint32_t(E[1]) << 8 | uint32_t(E[2]) << 16 | 0xFF000000u
                        : 0xFF000000u;
    }
    L.Offset = OffBits;
    L.RowBytes = (L.Width * L.Bits + 31) / 32 * 4;
    const int64_t DataEnd = L.Offset + L.RowBytes * L.Height;
    if (FileSize != 0 && FileSize < DataEnd) return false;
    // A file known to be cut short is left to the whole decoder, which says so at once.
    if (FileBytes >= 0 && DataEnd > FileBytes) return false;
    return true;
}

// Palette indices of Bits bits (first pixel in the high bits) to BGRA.
void IndexedRow(const uint8_t* In, uint8_t* Out, int64_t Width, uint32_t Bits,
                const uint32_t* Palette) {
    const uint32_t Mask = (1u << Bits) - 1;
    for (int64_t x = 0; x < Width; ++x) {
        const int64_t Bit = x * Bits;
        const uint32_t Index = In[Bit >> 3] >> (8 - Bits - (Bit & 7)) & Mask;
        std::memcpy(Out + 4 * x, &Palette[Index], 4);
    }
}

class TBmpReader : public TRowReader {
public:
    TBmpReader(std::unique_ptr<TRowSource>& Source, const TBmpLayout& L,
               const TLoadOptions& Options, const TRowHeaderCheck& Check)
        : FSource(std::move(Source)), FLayout(L) {
        const std::string& Name = FSource->In.Name();
        CheckPixelLimit(L.Width, L.Height, Options.MaxPixels, Name);
        FInfo.Format = TFileFormat::Bmp;
        FInfo.HasAlpha = false;
        FInfo.Description = L.Bits == 24 ? "24-bit RGB" : std::to_string(L.Bits) + "-bit palette";
        // Rows are read in pieces of about a megabyte.
        FPieceRows = std::max<int64_t>(1, std::min<int64_t>(L.Height, (1 << 20) / L.RowBytes));
        FHeader = {static_cast<int32_t>(L.Width), static_cast<int32_t>(L.Height), true,
                   FPieceRows * L.RowBytes + (64 << 10)};
        if (Check) Check(FHeader);
        FPiece.resize(static_cast<size_t>(FPieceRows * L.RowBytes));
        if (!FSource->Seekable) {
            // Top-down from a pipe: the rows follow the headers at their offset.
            TInput& In = FSource->In;
            if (In.Skip(static_cast<size_t>(L.Offset)) != static_cast<size_t>(L.Offset))
                Truncated();
        }
    }

private:
    [[noreturn]] void Truncated() const {
        throw EImageFile("cannot decode BMP '" + FSource->In.Name() +
                         "': Invalid bitmap file: truncated pixel data");
    }

    // File rows [First, First + Count) into the piece buffer.
    void Fetch(int64_t First, int64_t Count) {
        const size_t Bytes = static_cast<size_t>(Count * FLayout.RowBytes);
        if (!FSource->Seekable) {
            if (FSource->In.Read(FPiece.data(), Bytes) != Bytes) Truncated();
            return;
        }
        const int64_t At = FSource->Start + FLayout.Offset + First * FLayout.RowBytes;
        for (size_t Done = 0; Done < Bytes;) {
            const ssize_t N = pread(FSource->Fd, FPiece.data() + Done, Bytes - Done,
                                    static_cast<off_t>(At + int64_t(Done)));
            if (N < 0 && errno == EINTR) continue;
            if (N < 0)
                throw EImageFile("cannot read '" + FSource->In.Name() +
                                 "': " + std::strerror(errno));
            if (N == 0) Truncated();
            Done += static_cast<size_t>(N);
        }
    }

    void DoRead(uint8_t* const* Rows, int32_t Count) override {
        const TBmpLayout& L = FLayout;
        for (int32_t i = 0; i < Count;) {
            const int64_t Y = Position() + i; // the picture's row, top first
            const int64_t N = std::min<int64_t>(FPieceRows, Count - i);
            // The file rows of picture rows Y .. Y + N - 1: the same rows, or bottom-up the
            // N rows ending at Height - 1 - Y, last first.
            const int64_t First = L.TopDown ? Y : L.Height - Y - N;
            Fetch(First, N);
            for (int64_t r = 0; r < N; ++r) {
                const uint8_t* In = FPiece.data() + (L.TopDown ? r : N - 1 - r) * L.RowBytes;
                uint8_t* Out = Rows[i + r];
                if (L.Bits == 24)
                    BgrToBgra(In, Out, static_cast<size_t>(L.Width));
                else
                    IndexedRow(In, Out, L.Width, L.Bits, L.Palette);
            }
            i += static_cast<int32_t>(N);
        }
    }

    std::unique_ptr<TRowSource> FSource;
    TBmpLayout FLayout;
    int64_t FPieceRows = 1;
    std::vector<uint8_t> FPiece;
};

} // namespace

std::unique_ptr<TRowReader> StreamBmp(std::unique_ptr<TRowSource>& Source,
                                      const TLoadOptions& Options, const TRowHeaderCheck& Check) {
    int64_t FileBytes = -1;
    struct stat St;
    if (Source->Seekable && fstat(Source->Fd, &St) == 0) FileBytes = St.st_size - Source->Start;
    // The file header, the largest info header and a full colour table.
    const std::span<const uint8_t> Head = Source->In.Peek(14 + 124 + 1024);
    auto Layout = std::make_unique<TBmpLayout>();
    if (!PlainLayout(Head, FileBytes, *Layout)) return nullptr;
    // Bottom-up rows need the end of the file first.
    if (!Layout->TopDown && !Source->Seekable) return nullptr;
    return std::make_unique<TBmpReader>(Source, *Layout, Options, Check);
}

} // namespace effects::io
