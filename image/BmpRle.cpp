// RLE8 and RLE4 streams of BMP files. A stream is a series of two-byte commands:
//   N V      (N > 0) N pixels of index V (RLE4: the two nibbles of V in turn)
//   0 0      end of row      0 1  end of bitmap      0 2 dx dy  move right dx, up dy rows
//   0 N ...  (N > 2) N indices as they are (RLE4: two a byte), padded to an even length
#include "internal/BmpRle.h"

#include <algorithm>
#include <cstring>

#include "internal/Checked.h"

namespace effects {

namespace bmprle {

namespace {

[[noreturn]] void Truncated() {
    throw EInvalidGraphic("Invalid bitmap file: truncated RLE data");
}

inline void PutNibble(uint8_t* Row, int32_t X, uint8_t V) {
    uint8_t& Byte = Row[X >> 1];
    Byte = (X & 1) ? static_cast<uint8_t>((Byte & 0xF0) | V)
                   : static_cast<uint8_t>((Byte & 0x0F) | (V << 4));
}

} // namespace

int64_t Decode(const uint8_t* Data, int64_t Size, bool Rle4, TBitmap& B) {
    const int32_t W = B.Width(), H = B.Height();
    int64_t At = 0;
    int32_t X = 0, Y = 0; // Y counts the file's rows, from the bottom
    uint8_t* Row = B.ScanLine(H - 1);
    const auto MoveUp = [&](int32_t Rows) {
        Y = std::min(Checked::Add(Y, Rows), H);
        if (Y < H) Row = B.ScanLine(H - 1 - Y);
    };
    while (Y < H) {
        if (At + 2 > Size) Truncated();
        const uint8_t N = Data[At], V = Data[At + 1];
        At += 2;
        if (N) {
            const int32_t Count = std::min<int32_t>(N, W - X);
            if (!Rle4) {
                std::memset(Row + X, V, static_cast<size_t>(Count));
            } else {
                const uint8_t Pair[2] = {static_cast<uint8_t>(V >> 4),
                                         static_cast<uint8_t>(V & 15)};
                for (int32_t i = 0; i < Count; ++i) PutNibble(Row, X + i, Pair[i & 1]);
            }
            X += Count;
        } else if (V == 0) {
            X = 0;
            MoveUp(1);
        } else if (V == 1) {
            return At;
        } else if (V == 2) {
            if (At + 2 > Size) Truncated();
            X = std::min<int32_t>(X + Data[At], W);
            const int32_t Up = Data[At + 1];
            At += 2;
            if (Up) MoveUp(Up);
        } else {
            const int64_t Bytes = Rle4 ? (V + 1) / 2 : V;
            if (At + Bytes > Size) Truncated();
            const uint8_t* S = Data + At;
            const int32_t Count = std::min<int32_t>(V, W - X);
            if (!Rle4) {
                std::memcpy(Row + X, S, static_cast<size_t>(Count));
            } else {
                for (int32_t i = 0; i < Count; ++i)
                    PutNibble(Row, X + i,
                              static_cast<uint8_t>(i & 1 ? S[i >> 1] & 15 : S[i >> 1] >> 4));
            }
            X += Count;
            At += Bytes + (Bytes & 1);
        }
    }
    // The picture is full; an end-of-bitmap mark right after it still belongs to the stream.
    if (At + 2 <= Size && Data[At] == 0 && Data[At + 1] == 1) At += 2;
    return std::min(At, Size);
}

} // namespace bmprle

} // namespace effects
