// Small RLE8 and RLE4 BMP files, each with the picture our reader makes of it (or the
// refusal), for the reader's own test and for the comparison with other readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

struct TRleCase {
    const char* Name;
    bool Rle4;
    int32_t Width, Height;
    std::vector<uint8_t> Stream;
    // Palette indices in hex, rows from the top separated by '/'; nullptr when refused.
    const char* Picture;
    // Whether the format itself fixes every pixel: plain runs, absolute runs and their
    // padding, the end marks. Only there is another reader a reference; the other cases
    // (runs past a row, pixels a delta or an early end leaves out) are readers' choices, on
    // which Pillow and ImageMagick differ from each other and from version to version.
    bool Defined;
};

inline std::vector<TRleCase> RleCases() {
    return {
        {"rle8-runs", false, 4, 2, {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}, "2233/1111", true},
        {"rle8-absolute-odd-padded", false, 5, 1, {0, 3, 5, 6, 7, 0, 2, 8, 0, 1}, "56788", true},
        {"rle8-run-past-row", false, 3, 2, {5, 1, 0, 0, 3, 2, 0, 1}, "222/111", false},
        {"rle8-runs-after-full-row", false, 3, 2, {5, 1, 2, 2, 0, 0, 3, 3, 0, 1}, "333/111", false},
        {"rle8-absolute-past-row",
         false,
         3,
         2,
         {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 7, 0, 1},
         "777/123",
         false},
        {"rle8-early-end", false, 3, 2, {2, 4, 0, 1}, "000/440", false},
        {"rle8-no-end-mark-after-full-picture", false, 2, 1, {2, 3, 0, 0}, "33", false},
        {"rle8-run-past-picture", false, 2, 1, {1, 1, 0, 0, 5, 2, 0, 1}, "10", false},
        {"rle8-delta", false, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, "0000/0002/1000", false},
        {"rle8-delta-past-row-and-picture",
         false,
         3,
         2,
         {1, 3, 0, 2, 5, 0, 1, 4, 0, 0, 1, 5, 0, 2, 0, 9, 1, 6},
         "500/300",
         false},
        {"rle4-runs", true, 5, 1, {5, 0x12, 0, 1}, "12121", true},
        {"rle4-run-past-row", true, 3, 2, {7, 0xAB, 0, 0, 2, 0xCD, 0, 1}, "CD0/ABA", false},
        {"rle4-absolute-even", true, 4, 1, {0, 4, 0x34, 0x56, 0, 1}, "3456", true},
        {"rle4-absolute-odd-padded",
         true,
         6,
         1,
         {0, 5, 0x12, 0x34, 0x50, 0, 1, 0xF0, 0, 1},
         "12345F",
         true},
        {"rle4-absolute-past-row", true, 3, 1, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}, "123", false},
        {"rle4-delta", true, 3, 2, {0, 2, 1, 1, 1, 0xE0, 0, 1}, "0E0/000", false},
        // Streams that stop before the picture is full without an end-of-bitmap mark.
        {"truncated-empty", false, 2, 2, {}, nullptr, false},
        {"truncated-in-a-command", false, 2, 2, {2, 1, 0}, nullptr, false},
        {"truncated-in-an-absolute-run", false, 4, 1, {0, 4, 1, 2}, nullptr, false},
        {"truncated-in-a-delta", false, 2, 2, {0, 2, 1}, nullptr, false},
        {"truncated-after-a-row", false, 2, 2, {2, 1, 0, 0}, nullptr, false},
        {"truncated-rle4-absolute-run", true, 4, 1, {0, 4, 0x12}, nullptr, false},
    };
}

// Sixteen distinct colours, none of them gray (Pillow would take a gray table for a gray
// picture and drop it).
inline uint32_t RleColour(int I) {
    return uint32_t(0x10 + 15 * I) << 16 | uint32_t(0xF0 - 13 * I) << 8 | uint32_t(0x30 + 7 * I);
}

inline void PutLe(std::vector<uint8_t>& B, uint32_t V, int N) {
    for (int i = 0; i < N; ++i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// The case as a file: 40-byte header, a 16-entry table, the stream.
inline std::vector<uint8_t> RleFile(const TRleCase& C) {
    std::vector<uint8_t> F = {'B', 'M'};
    const uint32_t Offset = 14 + 40 + 16 * 4;
    PutLe(F, Offset + static_cast<uint32_t>(C.Stream.size()), 4);
    PutLe(F, 0, 4);
    PutLe(F, Offset, 4);
    PutLe(F, 40, 4);
    PutLe(F, static_cast<uint32_t>(C.Width), 4);
    PutLe(F, static_cast<uint32_t>(C.Height), 4);
    PutLe(F, 1, 2);
    PutLe(F, C.Rle4 ? 4 : 8, 2);
    PutLe(F, C.Rle4 ? 2 : 1, 4);
    PutLe(F, static_cast<uint32_t>(C.Stream.size()), 4);
    PutLe(F, 2835, 4);
    PutLe(F, 2835, 4);
    PutLe(F, 16, 4);
    PutLe(F, 0, 4);
    for (int i = 0; i < 16; ++i) PutLe(F, RleColour(i), 4);
    F.insert(F.end(), C.Stream.begin(), C.Stream.end());
    return F;
}

// The palette indices of an indexed bitmap in the form of TRleCase::Picture.
inline std::string IndexPicture(TBitmap& B) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string S;
    for (int32_t y = 0; y < B.Height(); ++y) {
        if (y) S += '/';
        const uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < B.Width(); ++x) {
            const unsigned I =
                B.PixelFormat() == pf4bit ? (x & 1 ? Row[x / 2] & 15 : Row[x / 2] >> 4) : Row[x];
            S += I < 16 ? Hex[I] : '?';
        }
    }
    return S;
}
