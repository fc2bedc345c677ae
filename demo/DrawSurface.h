// A drawing surface on a bitmap's canvas or on a window's canvas handle: pictures are drawn
// on it opaque, at a point, clipped to the surface. Drawing that cannot be done is skipped.
#pragma once

#include <cstdint>

#include "Picture.h"
#include "image/Graphics.h"

using namespace effects;

struct SDL_Surface;

class TDrawSurface {
public:
    // Draws into the pixels of the bitmap that owns the canvas.
    explicit TDrawSurface(TCanvas* Canvas) : FCanvas(Canvas) {}
    // Draws on a window's canvas handle (the surface a form paints on).
    explicit TDrawSurface(SDL_Surface* Handle) : FHandle(Handle) {}

    // The picture's top-left corner goes to (X, Y); every byte of it, alpha included, is
    // copied where the target keeps one.
    void DrawImage(const TPicture& Picture, int32_t X, int32_t Y);

private:
    void DrawOnBitmap(SDL_Surface* Source, TBitmap* Bitmap, int32_t X, int32_t Y);

    TCanvas* FCanvas = nullptr;
    SDL_Surface* FHandle = nullptr;
};
