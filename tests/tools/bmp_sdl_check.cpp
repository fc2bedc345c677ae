// Decodes the sample bitmaps' BMP file images with SDL2 (as the demo window does) and
// compares size and colours with what the surface holds (the kept top bits of 5- and 6-bit
// channels). A 32-bit file whose fourth bytes
// are all zero must come out opaque; otherwise the fourth byte is SDL's alpha.
#include <SDL.h>

#include <cstdio>

#include "bmp_samples.h"

using namespace effects;

int main() {
    int Passed = 0, Failed = 0;
    for (const TBmpSample& S : BmpSamples()) {
        TBitmap B;
        MakeSample(S, B);
        TMemoryStream M;
        B.SaveToStream(&M);
        SDL_Surface* Loaded =
            SDL_LoadBMP_RW(SDL_RWFromConstMem(M.Memory(), static_cast<int>(M.Size())), 1);
        SDL_Surface* Img =
            Loaded ? SDL_ConvertSurfaceFormat(Loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        int Errors = 0;
        if (!Img) {
            std::printf("FAIL %s: %s\n", S.Name.c_str(), SDL_GetError());
            Errors = 1;
        } else if (Img->w != B.Width() || Img->h != B.Height()) {
            std::printf("FAIL %s: size %d x %d\n", S.Name.c_str(), Img->w, Img->h);
            Errors = 1;
        } else {
            for (int y = 0; y < Img->h && Errors < 5; ++y)
                for (int x = 0; x < Img->w && Errors < 5; ++x) {
                    uint32_t Px;
                    SDL_memcpy(
                        &Px, static_cast<const uint8_t*>(Img->pixels) + y * Img->pitch + 4 * x, 4);
                    const TColor C = B.Canvas()->Pixels(x, y);
                    const uint32_t Alpha = (S.Format == pf32bit && S.AlphaPattern == 1)
                                               ? B.ScanLine(y)[4 * x + 3]
                                               : 0xFFu;
                    const uint32_t Want = (Alpha << 24) | (uint32_t(GetRValue(C)) << 16) |
                                          (uint32_t(GetGValue(C)) << 8) | GetBValue(C);
                    const TColor Got = RGB(static_cast<uint8_t>(Px >> 16),
                                           static_cast<uint8_t>(Px >> 8), static_cast<uint8_t>(Px));
                    if ((Px >> 24) != Alpha || !SameColour(S.Format, Got, C)) {
                        std::printf("FAIL %s: pixel (%d, %d) is %08X, expected %08X\n",
                                    S.Name.c_str(), x, y, Px, Want);
                        ++Errors;
                    }
                }
        }
        if (Img) SDL_FreeSurface(Img);
        if (Loaded) SDL_FreeSurface(Loaded);
        if (Errors) {
            ++Failed;
        } else {
            ++Passed;
            std::printf("ok   %s\n", S.Name.c_str());
        }
    }
    SDL_Quit();
    std::printf("%d passed, %d failed\n", Passed, Failed);
    return Failed ? 1 : 0;
}
