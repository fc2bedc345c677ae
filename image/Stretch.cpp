// Rectangle copies between bitmaps, scaled without interpolation.
//
// Destination column i of a copy from Sw source columns onto Dw destination columns takes
// source columns floor(i Sw / Dw) up to (excluding) floor((i + 1) Sw / Dw): one column when
// the copy enlarges, a group when it shrinks. CopyRect combines a group by a bitwise AND of
// its pixels; StretchDraw keeps the group's first column. Rows work the same way. The
// mapping is that of the whole rectangles; clipping only removes destination pixels that
// lie outside the destination bitmap or whose source pixels all lie outside the source.
#include <algorithm>
#include <cstring>

#include "Graphics.h"
#include "internal/PixelCodec.h"

namespace effects {

using namespace pixelcodec;

namespace {

__extension__ typedef __int128 Int128;

struct TGroup {
    int32_t Lo = 0, Hi = 0; // source range in bitmap coordinates, clipped
};

// Groups for the destination positions D0 <= d < D1 of a span that starts at DStart with
// length DLen, from a source span starting at SStart with length SLen inside [0, SMax).
std::vector<TGroup> MapAxis(int64_t DStart, int64_t DLen, int64_t SStart, int64_t SLen,
                            int64_t SMax, int64_t D0, int64_t D1, bool Combine) {
    std::vector<TGroup> G;
    G.reserve(static_cast<size_t>(std::max<int64_t>(D1 - D0, 0)));
    for (int64_t d = D0; d < D1; ++d) {
        const int64_t i = d - DStart;
        // Both factors may come near 2^32: the products need more than 64 bits.
        const auto Lo = static_cast<int64_t>(Int128(i) * SLen / DLen);
        const int64_t Hi =
            Combine ? std::max(Lo + 1, static_cast<int64_t>(Int128(i + 1) * SLen / DLen)) : Lo + 1;
        TGroup X;
        X.Lo = static_cast<int32_t>(std::clamp<int64_t>(SStart + Lo, 0, SMax));
        X.Hi = static_cast<int32_t>(std::clamp<int64_t>(SStart + Hi, 0, SMax));
        G.push_back(X);
    }
    return G;
}

// The destination positions whose group is not empty: they are contiguous, because the
// mapping is monotonic.
void Valid(const std::vector<TGroup>& G, size_t& First, size_t& Last) {
    First = 0;
    while (First < G.size() && G[First].Lo >= G[First].Hi) ++First;
    Last = First;
    while (Last < G.size() && G[Last].Lo < G[Last].Hi) ++Last;
}

void Stretch(TBitmap* Dst, const TRect& D, TBitmap* Src, const TRect& S, bool Combine) {
    if (!Dst || !Src || Dst->Empty() || Src->Empty()) return;
    const int64_t Dw = int64_t(D.Right) - D.Left, Dh = int64_t(D.Bottom) - D.Top;
    const int64_t Sw = int64_t(S.Right) - S.Left, Sh = int64_t(S.Bottom) - S.Top;
    if (Dw <= 0 || Dh <= 0 || Sw <= 0 || Sh <= 0) return;
    const int64_t DX0 = std::max<int64_t>(D.Left, 0),
                  DX1 = std::min<int64_t>(D.Right, Dst->Width());
    const int64_t DY0 = std::max<int64_t>(D.Top, 0),
                  DY1 = std::min<int64_t>(D.Bottom, Dst->Height());
    if (DX0 >= DX1 || DY0 >= DY1) return;

    // Copying within one bitmap reads from a snapshot, so overlapping areas copy safely.
    TBitmap Snapshot;
    if (Src == Dst) {
        Snapshot.Assign(Src);
        Src = &Snapshot;
    }

    std::vector<TGroup> Cols = MapAxis(D.Left, Dw, S.Left, Sw, Src->Width(), DX0, DX1, Combine);
    std::vector<TGroup> Rows = MapAxis(D.Top, Dh, S.Top, Sh, Src->Height(), DY0, DY1, Combine);
    size_t C0, C1, R0, R1;
    Valid(Cols, C0, C1);
    Valid(Rows, R0, R1);
    if (C0 >= C1 || R0 >= R1) return;
    const int32_t SX0 = Cols[C0].Lo, SX1 = Cols[C1 - 1].Hi; // source columns in use
    const int32_t OutX = static_cast<int32_t>(DX0 + int64_t(C0));
    const auto Count = static_cast<int32_t>(C1 - C0);

    const TPixelFormat SF = Src->PixelFormat(), DF = Dst->PixelFormat();
    const std::vector<TPaletteEntry> SPal = Src->Colors(), DPal = Dst->Colors();
    // Same format and the same colour table: pixels are copied and combined as they are
    // stored (the bytes themselves); otherwise by colour, converted as PixelFormat would.
    const bool Raw = SF == DF && (!IsIndexed(SF) || SPal == DPal);
    const int Bits = BitsPerPixel(SF);
    const bool Identity = Raw && Sw == Dw && Sh == Dh && Bits % 8 == 0;

    if (Identity) {
        const size_t Bpp = static_cast<size_t>(Bits / 8);
        for (size_t r = R0; r < R1; ++r)
            std::memcpy(Dst->ScanLine(static_cast<int32_t>(DY0 + int64_t(r))) +
                            Bpp * static_cast<size_t>(OutX),
                        Src->ScanLine(Rows[r].Lo) + Bpp * static_cast<size_t>(Cols[C0].Lo),
                        Bpp * static_cast<size_t>(Count));
        return;
    }

    TFormatView SV;
    SV.Format = SF;
    SV.Palette = &SPal;
    std::unique_ptr<TColorMatcher> Matcher;
    if (!Raw && IsIndexed(DF)) Matcher = std::make_unique<TColorMatcher>(DPal);
    // Pixels held as 32-bit words: raw values, or blue-green-red-alpha bytes.
    const bool AsColour = !Raw || SF == pf24bit || SF == pf32bit || SF == pfDevice;
    if (Sw == Dw && Sh == Dh && AsColour) {
        // One to one between different formats: convert each row straight across.
        std::vector<uint8_t> Buf(4 * static_cast<size_t>(Count));
        for (size_t r = R0; r < R1; ++r) {
            uint8_t* DRow = Dst->ScanLine(static_cast<int32_t>(DY0 + int64_t(r)));
            const uint8_t* SRow = Src->ScanLine(Rows[r].Lo);
            if (DF == pf32bit) {
                DecodeRow(SV, SRow, SX0, Count, DRow + 4 * static_cast<size_t>(OutX));
            } else {
                DecodeRow(SV, SRow, SX0, Count, Buf.data());
                EncodeRow(DF, Buf.data(), Count, DRow, OutX, Matcher.get());
            }
        }
        return;
    }
    std::vector<uint32_t> Line(static_cast<size_t>(SX1 - SX0)), Acc(Line.size()),
        Out(static_cast<size_t>(Count));
    auto Fetch = [&](int32_t Y, uint32_t* To) {
        const uint8_t* Row = Src->ScanLine(Y);
        if (AsColour)
            DecodeRow(SV, Row, SX0, SX1 - SX0, reinterpret_cast<uint8_t*>(To));
        else
            for (int32_t x = SX0; x < SX1; ++x) To[x - SX0] = GetRaw(SF, Row, x);
    };
    TGroup Cached{-1, -1};
    for (size_t r = R0; r < R1; ++r) {
        const TGroup RG = Rows[r];
        if (RG.Lo != Cached.Lo || RG.Hi != Cached.Hi) {
            Fetch(RG.Lo, Acc.data());
            for (int32_t y = RG.Lo + 1; y < RG.Hi; ++y) {
                Fetch(y, Line.data());
                for (size_t k = 0; k < Acc.size(); ++k) Acc[k] &= Line[k];
            }
            for (size_t c = C0; c < C1; ++c) {
                const TGroup CG = Cols[c];
                uint32_t V = Acc[static_cast<size_t>(CG.Lo - SX0)];
                for (int32_t x = CG.Lo + 1; x < CG.Hi; ++x) V &= Acc[static_cast<size_t>(x - SX0)];
                Out[c - C0] = V;
            }
            Cached = RG;
        }
        uint8_t* DRow = Dst->ScanLine(static_cast<int32_t>(DY0 + int64_t(r)));
        if (AsColour)
            EncodeRow(DF, reinterpret_cast<const uint8_t*>(Out.data()), Count, DRow, OutX,
                      Matcher.get());
        else
            for (int32_t i = 0; i < Count; ++i)
                PutRaw(DF, DRow, OutX + i, Out[static_cast<size_t>(i)]);
    }
}

} // namespace

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
    if (!Canvas) return;
    Stretch(FBitmap, Dest, Canvas->Bitmap(), Source, true);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap* Bitmap) {
    if (!Bitmap) return;
    Stretch(FBitmap, R, Bitmap, Rect(0, 0, Bitmap->Width(), Bitmap->Height()), false);
}

} // namespace effects
