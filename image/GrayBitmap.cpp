#include "GrayBitmap.h"

#include <memory>

namespace effects {

TGrayBitmap::TGrayBitmap() {
    UpdatePalette();
}

void TGrayBitmap::UpdatePalette() {
    PixelFormat(pf8bit);
    DeletePalette();
    auto LogPalette = std::make_unique<TMaxLogPalette>();
    LogPalette->palVersion = 0x300;
    LogPalette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const auto V = static_cast<uint8_t>(i);
        LogPalette->palPalEntry[i] = TPaletteEntry{V, V, V, 0};
    }
    HPALETTE P = CreatePalette(LogPalette.get());
    LogPalette.reset(); // the record is only needed to make the palette object
    // Without a palette object the bitmap simply stays without a table.
    if (P) Palette(P);
}

void TGrayBitmap::DeletePalette() {
    Palette(nullptr);
}

} // namespace effects
