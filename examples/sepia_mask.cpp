// A per-pixel handler of our own: a sepia tone, limited by an elliptic mask.
#include <effects.hpp>

#include <algorithm>
#include <cstdio>

using namespace effects;

namespace {

struct TSepia {
    int Visited = 0;
    // Called by the scan for every pixel the mask lets through.
    void Tone(const TPixelRef& Pixel, int32_t&, int32_t&, void*, bool&) {
        const int B = *Pixel[chBlue], G = *Pixel[chGreen], R = *Pixel[chRed];
        *Pixel[chRed] = static_cast<uint8_t>(std::min(255, (R * 393 + G * 769 + B * 189) / 1000));
        *Pixel[chGreen] = static_cast<uint8_t>(std::min(255, (R * 349 + G * 686 + B * 168) / 1000));
        *Pixel[chBlue] = static_cast<uint8_t>(std::min(255, (R * 272 + G * 534 + B * 131) / 1000));
        ++Visited;
    }
};

} // namespace

int main() {
    TBitmap Picture;
    Picture.PixelFormat(pf32bit);
    Picture.SetSize(64, 48);
    for (int y = 0; y < Picture.Height(); ++y)
        for (int x = 0; x < Picture.Width(); ++x)
            Picture.Canvas()->Pixels(x, y, RGB(uint8_t(4 * x), uint8_t(5 * y), 128));

    TEffects Effects(nullptr);
    // The mask: an ellipse of the positive pixel (all four bytes FF) on black.
    TBitmap* Mask = Effects.MaskBitmap();
    Mask->PixelFormat(pf32bit);
    Mask->SetSize(Picture.Width(), Picture.Height());
    Effects.Fill(Mask, AllChannels, TPixel{0, 0, 0, 0});
    TBitmap Ellipse;
    Ellipse.PixelFormat(pf32bit);
    Ellipse.SetSize(Picture.Width(), Picture.Height());
    Ellipse.Canvas()->Brush()->Color(clBlack);
    Ellipse.Canvas()->FillRect(Rect(0, 0, Ellipse.Width(), Ellipse.Height()));
    Ellipse.Canvas()->Brush()->Color(clWhite);
    Ellipse.Canvas()->Pen()->Color(clWhite);
    Ellipse.Canvas()->Ellipse(8, 8, 56, 40);
    // White is FF FF FF 00 in a 32-bit bitmap: give the white pixels alpha FF too.
    Effects.Change(&Ellipse, chRed, 255, 255, TPixel{255, 255, 255, 255}, ctEqual);
    Mask->Assign(&Ellipse);
    Effects.Masked(true);

    TSepia Sepia;
    Effects.OnScan(TScanEvent::Bind<&TSepia::Tone>(&Sepia));
    Effects.ScanBitmap(&Picture, nullptr, nullptr);
    std::printf("toned %d of %d pixels\n", Sepia.Visited, Picture.Width() * Picture.Height());
    return Sepia.Visited > 0 && Sepia.Visited < Picture.Width() * Picture.Height() ? 0 : 1;
}
