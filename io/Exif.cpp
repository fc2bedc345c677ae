#include "io/internal/Exif.h"

#include <cstring>

namespace effects::io {

namespace {

// The place of IFD0's orientation value (a SHORT), or 0 when there is none.
size_t OrientationAt(const std::vector<uint8_t>& E, bool& Big) {
    if (E.size() < 8) return 0;
    if (E[0] == 'I' && E[1] == 'I' && E[2] == 42 && E[3] == 0)
        Big = false;
    else if (E[0] == 'M' && E[1] == 'M' && E[2] == 0 && E[3] == 42)
        Big = true;
    else
        return 0;
    const auto U16 = [&](size_t P) {
        return Big ? uint32_t(E[P] << 8 | E[P + 1]) : uint32_t(E[P] | E[P + 1] << 8);
    };
    const auto U32 = [&](size_t P) {
        return Big ? uint32_t(E[P]) << 24 | uint32_t(E[P + 1]) << 16 | uint32_t(E[P + 2]) << 8 |
                         E[P + 3]
                   : uint32_t(E[P]) | uint32_t(E[P + 1]) << 8 | uint32_t(E[P + 2]) << 16 |
                         uint32_t(E[P + 3]) << 24;
    };
    const size_t Ifd = U32(4);
    if (Ifd > E.size() - 2 || Ifd < 8) return 0;
    const size_t Count = U16(Ifd);
    for (size_t i = 0; i < Count; ++i) {
        const size_t Entry = Ifd + 2 + 12 * i;
        if (Entry + 12 > E.size()) return 0;
        if (U16(Entry) == 0x0112 && U16(Entry + 2) == 3 && U32(Entry + 4) == 1) return Entry + 8;
    }
    return 0;
}

} // namespace

int ExifOrientation(const std::vector<uint8_t>& Exif) {
    bool Big = false;
    const size_t At = OrientationAt(Exif, Big);
    if (!At) return 1;
    const int V = Big ? Exif[At] << 8 | Exif[At + 1] : Exif[At] | Exif[At + 1] << 8;
    return V >= 1 && V <= 8 ? V : 1;
}

void SetExifOrientation(std::vector<uint8_t>& Exif, int Value) {
    bool Big = false;
    const size_t At = OrientationAt(Exif, Big);
    if (!At) return;
    Exif[At] = static_cast<uint8_t>(Big ? Value >> 8 : Value);
    Exif[At + 1] = static_cast<uint8_t>(Big ? Value : Value >> 8);
}

std::vector<uint8_t> OrientationExif(int Value) {
    // Little-endian header, IFD0 at 8 with one entry (0x0112, SHORT, count 1), no next IFD.
    return {'I',
            'I',
            42,
            0,
            8,
            0,
            0,
            0,
            1,
            0,
            0x12,
            0x01,
            3,
            0,
            1,
            0,
            0,
            0,
            static_cast<uint8_t>(Value),
            0,
            0,
            0,
            0,
            0,
            0,
            0};
}

void ApplyOrientation(TBitmap& Bitmap, int Orientation) {
    if (Orientation < 2 || Orientation > 8 || Bitmap.Empty()) return;
    const int32_t W = Bitmap.Width(), H = Bitmap.Height();
    // Orientations 5..8 swap width and height. Each target pixel (x, y) takes the stored
    // pixel the orientation maps to it.
    const bool Swap = Orientation >= 5;
    const int32_t TW = Swap ? H : W, TH = Swap ? W : H;
    // The stored pixel of target (x, y) is (X0 + Xx x + Xy y, Y0 + Yx x + Yy y).
    int32_t X0 = 0, Y0 = 0, Xx = 1, Xy = 0, Yx = 0, Yy = 1;
    switch (Orientation) {
    case 2: // mirrored
        X0 = W - 1, Xx = -1;
        break;
    case 3: // upside down
        X0 = W - 1, Xx = -1, Y0 = H - 1, Yy = -1;
        break;
    case 4: // mirrored upside down
        Y0 = H - 1, Yy = -1;
        break;
    case 5: // transposed
        Xx = 0, Xy = 1, Yx = 1, Yy = 0;
        break;
    case 6: // stored turned left: shown turned right
        Xx = 0, Xy = 1, Y0 = H - 1, Yx = -1, Yy = 0;
        break;
    case 7: // transversed
        X0 = W - 1, Xx = 0, Xy = -1, Y0 = H - 1, Yx = -1, Yy = 0;
        break;
    case 8: // stored turned right: shown turned left
        X0 = W - 1, Xx = 0, Xy = -1, Yx = 1, Yy = 0;
        break;
    }
    TBitmap Target;
    Target.PixelFormat(pf32bit);
    Target.SetSize(TW, TH);
    const uint8_t* Base = Bitmap.ScanLine(0);
    const ptrdiff_t Stride = static_cast<ptrdiff_t>(Bitmap.Stride());
    const ptrdiff_t StepX = 4 * ptrdiff_t(Xx) + Stride * Yx;
    for (int32_t y = 0; y < TH; ++y) {
        auto* Out = Target.ScanLine(y);
        const uint8_t* In = Base + 4 * ptrdiff_t(X0 + Xy * y) + Stride * (Y0 + Yy * y);
        for (int32_t x = 0; x < TW; ++x, In += StepX) std::memcpy(Out + 4 * x, In, 4);
    }
    Bitmap.SetSize(0, 0);
    Bitmap.Assign(&Target);
}

} // namespace effects::io
