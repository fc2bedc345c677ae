#include "GrayBitmap.h"

TGrayBitmap::TGrayBitmap() { UpdatePalette(); }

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
    // Without a palette object the bitmap simply stays without a table.
    if (HPALETTE P = CreatePalette(LogPalette.get())) Palette(P);
}

void TGrayBitmap::DeletePalette() { Palette(nullptr); }
