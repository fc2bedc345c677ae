/*
 * Copies a picture onto an SDL surface if the object has one, or else into the bitmap behind its
 * canvas. A 24- or 32-bit bitmap is wrapped in a temporary SDL surface over its own pixels and
 * blitted; other formats are written pixel by pixel through the canvas.
 */
#include "DrawSurface.h"

#include <SDL.h>

#include <algorithm>

using namespace effects;

namespace {
void Copy(SDL_Surface* Source, SDL_Surface* Target, int32_t X, int32_t Y) {
    SDL_Rect Place{X, Y, Source->w, Source->h};
    // SDL blends surfaces that have alpha by default; without this the picture would mix with the
    // target instead of replacing it.
    SDL_SetSurfaceBlendMode(Source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(Source, nullptr, Target, &Place);
}
} // namespace

void TDrawSurface::DrawImage(const TPicture& Picture, int32_t X, int32_t Y) {
    SDL_Surface* Source = Picture.Surface();
    if (!Source) return;
    if (FHandle)
        Copy(Source, FHandle, X, Y);
    else if (FCanvas && FCanvas->Bitmap())
        DrawOnBitmap(Source, FCanvas->Bitmap(), X, Y);
}

void TDrawSurface::DrawOnBitmap(SDL_Surface* Source, TBitmap* Bitmap, int32_t X, int32_t Y) {
    if (Bitmap->Empty()) return;
    const TPixelFormat Format = Bitmap->PixelFormat();
    if (Format == pf32bit || Format == pf24bit) {
        // Rows follow each other at the bitmap's stride: one blit covers them all.
        SDL_Surface* Target = SDL_CreateRGBSurfaceWithFormatFrom(
            Bitmap->ScanLine(0), Bitmap->Width(), Bitmap->Height(), Format == pf32bit ? 32 : 24,
            static_cast<int>(Bitmap->Stride()),
            Format == pf32bit ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_BGR24);
        if (!Target) return;
        Copy(Source, Target, X, Y);
        // Frees only the wrapper; the pixels stay with the bitmap.
        SDL_FreeSurface(Target);
        return;
    }
    // Other formats take colour values, which the surface maps to its own pixels.
    const int32_t Left = std::max(X, 0), Top = std::max(Y, 0);
    // With X = -5 and a picture 20 wide, a wide enough bitmap gets columns 0 to 14 from picture
    // columns 5 to 19.
    const int32_t Right = std::min(X + Source->w, Bitmap->Width());
    const int32_t Bottom = std::min(Y + Source->h, Bitmap->Height());
    TCanvas* Canvas = Bitmap->Canvas();
    for (int32_t Row = Top; Row < Bottom; ++Row) {
        const auto* Line = static_cast<const uint8_t*>(Source->pixels) +
                           static_cast<ptrdiff_t>(Row - Y) * Source->pitch;
        for (int32_t Col = Left; Col < Right; ++Col) {
            const uint8_t* P = Line + 4 * (Col - X);
            Canvas->Pixels(Col, Row, RGB(P[2], P[1], P[0]));
        }
    }
}
