#include "io/internal/JpegStrips.h"

#include <algorithm>
#include <cstring>

namespace effects::io {

namespace {

// About 128 K pixels a strip: a 12-megapixel picture makes some ninety, enough for every
// core to finish at about the same time, a 2-megapixel one sixteen, while a strip's own
// costs (a compressor set up, its headers, two bytes of marker and a DC value coded afresh)
// stay far below its pixels' (one thread takes 5 % longer than one TurboJPEG call).
constexpr int64_t StripPixels = int64_t(1) << 17;

uint16_t Big16(const uint8_t* P) {
    return static_cast<uint16_t>(P[0] << 8 | P[1]);
}

void PutBig16(uint8_t* P, unsigned V) {
    P[0] = static_cast<uint8_t>(V >> 8);
    P[1] = static_cast<uint8_t>(V);
}

} // namespace

int32_t JpegStripRows(int32_t Width, int32_t Height, int McuWidth, int McuHeight) {
    // libjpeg writes no side past 65500 pixels: such a picture goes whole, to its error.
    if (Width > 65500 || Height > 65500) return Height;
    const int64_t McusPerRow = (int64_t(Width) + McuWidth - 1) / McuWidth;
    // The restart interval counts the MCUs of one strip in 16 bits.
    const int64_t MostMcuRows = 65535 / McusPerRow;
    if (MostMcuRows < 1) return Height;
    const int64_t McuRows =
        std::clamp<int64_t>(StripPixels / (int64_t(Width) * McuHeight), 1, MostMcuRows);
    return static_cast<int32_t>(std::min<int64_t>(McuRows * McuHeight, Height));
}

std::optional<TJpegLayout> ParseJpegLayout(std::span<const uint8_t> File) {
    const uint8_t* D = File.data();
    const size_t Size = File.size();
    if (Size < 4 || D[0] != 0xFF || D[1] != 0xD8 || D[Size - 2] != 0xFF || D[Size - 1] != 0xD9)
        return std::nullopt;
    TJpegLayout L;
    L.MetadataAt = 2;
    size_t Components = 0;
    for (size_t Pos = 2;;) {
        // Every segment up to the scan has a length: markers without one and fill bytes have
        // no place there.
        if (Pos + 4 > Size || D[Pos] != 0xFF) return std::nullopt;
        const uint8_t Marker = D[Pos + 1];
        const size_t Length = Big16(D + Pos + 2);
        if (Length < 2 || Length > Size - Pos - 2) return std::nullopt;
        const uint8_t* Body = D + Pos + 4;
        const size_t Next = Pos + 2 + Length;
        if (Marker == 0xE0 && Pos == 2 && Length >= 7 && std::memcmp(Body, "JFIF\0", 5) == 0) {
            L.MetadataAt = Next;
        } else if (Marker == 0xC0) {
            // Baseline: precision, height, width, then three bytes a component.
            if (L.HeightAt || Length < 8) return std::nullopt;
            Components = Body[5];
            if (Components == 0 || Length != 8 + 3 * Components) return std::nullopt;
            L.HeightAt = Pos + 5;
            L.Height = Big16(Body + 1);
            L.Width = Big16(Body + 3);
            int Most = 1, MostV = 1;
            for (size_t c = 0; c < Components; ++c) {
                const int H = Body[7 + 3 * c] >> 4, V = Body[7 + 3 * c] & 15;
                if (H < 1 || H > 4 || V < 1 || V > 4) return std::nullopt;
                Most = std::max(Most, H);
                MostV = std::max(MostV, V);
            }
            // A scan of one component has MCUs of one block.
            L.McuWidth = Components == 1 ? 8 : 8 * Most;
            L.McuHeight = Components == 1 ? 8 : 8 * MostV;
            if (L.Width < 1 || L.Height < 1) return std::nullopt;
        } else if (Marker == 0xDA) {
            // One scan of every component: its entropy-coded data run to EOI.
            if (!L.HeightAt || Length != 6 + 2 * size_t(Body[0]) || Body[0] != Components)
                return std::nullopt;
            L.Sos = Pos;
            L.Scan = Next;
            L.ScanEnd = Size - 2;
            if (L.Scan > L.ScanEnd) return std::nullopt;
            return L;
        } else if (!(Marker >= 0xE1 && Marker <= 0xEF) && Marker != 0xE0 && Marker != 0xFE &&
                   Marker != 0xDB && Marker != 0xC4) {
            // Anything but APPn, COM, DQT and DHT: another kind of frame, arithmetic
            // conditioning, a restart interval, a marker with no length.
            return std::nullopt;
        }
        Pos = Next;
    }
}

bool JpegStripFits(std::span<const uint8_t> Strip, bool Last, int32_t StripRows,
                   std::span<const uint8_t> First, const TJpegLayout* FirstLayout,
                   TJpegLayout& Layout) {
    const std::optional<TJpegLayout> L = ParseJpegLayout(Strip);
    if (!L) return false;
    if (L->Height > StripRows || (!Last && L->Height != StripRows)) return false;
    // The same headers but for the height: the same tables, sampling and width.
    const TJpegLayout& F = FirstLayout ? *FirstLayout : *L;
    const uint8_t* S = Strip.data();
    const uint8_t* Head = First.data();
    if (L->Scan != F.Scan || L->HeightAt != F.HeightAt || std::memcmp(S, Head, F.HeightAt) != 0 ||
        std::memcmp(S + F.HeightAt + 2, Head + F.HeightAt + 2, F.Scan - F.HeightAt - 2) != 0)
        return false;
    Layout = *L;
    return true;
}

bool AppendJpegJoinedHead(std::span<const uint8_t> First, const TJpegLayout& F, int32_t StripRows,
                          int64_t Height, size_t Strips, std::span<const uint8_t> Segments,
                          std::vector<uint8_t>& Out) {
    const int64_t Interval =
        int64_t(StripRows / F.McuHeight) * ((F.Width + F.McuWidth - 1) / F.McuWidth);
    // libjpeg reads no frame past 65500 rows, and writes none either.
    if (Height > 65500 || (Strips > 1 && (StripRows % F.McuHeight != 0 || Interval > 65535)))
        return false;
    const uint8_t* Head = First.data();
    const size_t At = Out.size();
    Out.insert(Out.end(), Head, Head + F.MetadataAt);
    Out.insert(Out.end(), Segments.begin(), Segments.end());
    Out.insert(Out.end(), Head + F.MetadataAt, Head + F.Sos);
    PutBig16(Out.data() + At + F.HeightAt + Segments.size(), static_cast<unsigned>(Height));
    const uint8_t Dri[6] = {0xFF,
                            0xDD,
                            0x00,
                            0x04,
                            static_cast<uint8_t>(Interval >> 8),
                            static_cast<uint8_t>(Interval)};
    if (Strips > 1) Out.insert(Out.end(), Dri, Dri + 6);
    Out.insert(Out.end(), Head + F.Sos, Head + F.Scan);
    return true;
}

bool JoinJpegStrips(std::span<const std::span<const uint8_t>> Strips, int32_t StripRows,
                    std::span<const uint8_t> Segments, std::vector<uint8_t>& Out) {
    if (Strips.empty() || StripRows < 1) return false;
    std::vector<TJpegLayout> Layouts(Strips.size());
    int64_t Height = 0;
    size_t Total = Segments.size() + 6 + 2;
    for (size_t i = 0; i < Strips.size(); ++i) {
        if (!JpegStripFits(Strips[i], i + 1 == Strips.size(), StripRows, Strips[0],
                           i ? &Layouts[0] : nullptr, Layouts[i]))
            return false;
        Height += Layouts[i].Height;
        Total += Layouts[i].ScanEnd - Layouts[i].Scan + 2;
    }
    Out.clear();
    Out.reserve(Total + Layouts[0].Scan);
    if (!AppendJpegJoinedHead(Strips[0], Layouts[0], StripRows, Height, Strips.size(), Segments,
                              Out))
        return false;
    for (size_t i = 0; i < Strips.size(); ++i) {
        if (i) {
            Out.push_back(0xFF);
            Out.push_back(static_cast<uint8_t>(0xD0 + (i - 1) % 8));
        }
        const uint8_t* S = Strips[i].data();
        Out.insert(Out.end(), S + Layouts[i].Scan, S + Layouts[i].ScanEnd);
    }
    Out.push_back(0xFF);
    Out.push_back(0xD9);
    return true;
}

} // namespace effects::io
