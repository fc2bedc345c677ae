// Paints the demo's picture, a few penguins on an ice floe, and writes it as a JPEG file:
//   make-penguins OUTPUT.jpg
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

namespace {
constexpr int32_t PictureWidth = 400;
constexpr int32_t PictureHeight = 300;
constexpr int32_t Horizon = 120;

void Fill(TCanvas* C, TColor Colour, TColor Outline) {
    C->Brush()->Color(Colour);
    C->Pen()->Color(Outline);
}

void Sky(TCanvas* C) {
    // A band per row, from deep blue at the top to a pale horizon.
    for (int32_t Y = 0; Y < Horizon; ++Y) {
        const int32_t T = Y * 255 / (Horizon - 1);
        C->Brush()->Color(RGB(uint8_t(70 + T * 140 / 255), uint8_t(120 + T * 110 / 255),
                              uint8_t(200 + T * 45 / 255)));
        C->FillRect(Rect(0, Y, PictureWidth, Y + 1));
    }
    Fill(C, RGB(255, 244, 200), RGB(255, 236, 170));
    C->Ellipse(Rect(222, 16, 264, 58));
}

void Icebergs(TCanvas* C) {
    Fill(C, RGB(222, 236, 248), RGB(190, 212, 232));
    C->Polygon(
        {Point(-10, Horizon), Point(36, 64), Point(62, 84), Point(100, 40), Point(160, Horizon)});
    Fill(C, RGB(205, 224, 242), RGB(176, 200, 226));
    C->Polygon(
        {Point(200, Horizon), Point(236, 80), Point(262, 92), Point(300, 56), Point(410, Horizon)});
}

void Sea(TCanvas* C) {
    C->Brush()->Color(RGB(36, 84, 140));
    C->FillRect(Rect(0, Horizon, PictureWidth, PictureHeight));
    // A few light streaks on the water.
    C->Brush()->Color(RGB(80, 130, 186));
    for (int32_t I = 0; I < 6; ++I) {
        const int32_t Y = Horizon + 10 + (I % 3) * 8;
        C->FillRect(Rect(20 + I * 64, Y, 60 + I * 64, Y + 2));
    }
}

void Floe(TCanvas* C) {
    Fill(C, RGB(246, 250, 255), RGB(170, 196, 222));
    C->Polygon({Point(-20, 182), Point(60, 162), Point(180, 156), Point(300, 164), Point(420, 184),
                Point(420, 310), Point(-20, 310)});
    // Shadowed edge of the floe.
    Fill(C, RGB(196, 218, 238), RGB(196, 218, 238));
    C->Polygon({Point(-20, 250), Point(140, 242), Point(300, 248), Point(420, 240), Point(420, 310),
                Point(-20, 310)});
}

// A penguin standing with its feet on row Y, centred on column X, S pixels tall.
void Penguin(TCanvas* C, int32_t X, int32_t Y, int32_t S, bool FacingLeft) {
    const int32_t W = S * 5 / 9, Dir = FacingLeft ? -1 : 1;
    const TColor Black = RGB(24, 26, 34), Orange = RGB(246, 150, 30);
    // Feet.
    Fill(C, Orange, RGB(200, 110, 20));
    C->Ellipse(Rect(X - W / 2, Y - S / 14, X - W / 10, Y + S / 20));
    C->Ellipse(Rect(X + W / 10, Y - S / 14, X + W / 2, Y + S / 20));
    // Body and flippers.
    Fill(C, Black, Black);
    C->Polygon({Point(X - W / 2, Y - S * 2 / 3), Point(X - W * 9 / 10, Y - S / 4),
                Point(X - W / 2 - 2, Y - S / 3)});
    C->Polygon({Point(X + W / 2, Y - S * 2 / 3), Point(X + W * 9 / 10, Y - S / 4),
                Point(X + W / 2 + 2, Y - S / 3)});
    C->Ellipse(Rect(X - W / 2, Y - S * 4 / 5, X + W / 2, Y));
    C->Ellipse(Rect(X - W * 2 / 5, Y - S, X + W * 2 / 5, Y - S * 3 / 5));
    // Belly and face.
    Fill(C, RGB(250, 250, 246), RGB(210, 210, 205));
    C->Ellipse(Rect(X - W / 3, Y - S * 2 / 3, X + W / 3, Y - S / 30));
    C->Ellipse(
        Rect(X - W / 4 + Dir * W / 12, Y - S * 9 / 10, X + W / 4 + Dir * W / 12, Y - S * 7 / 10));
    // Eye and beak, on the side it faces.
    const int32_t EyeX = X + Dir * W / 6, EyeY = Y - S * 5 / 6, Eye = std::max(S / 24, 2);
    Fill(C, Black, Black);
    C->Ellipse(Rect(EyeX - Eye, EyeY - Eye, EyeX + Eye, EyeY + Eye));
    Fill(C, Orange, RGB(200, 110, 20));
    C->Polygon({Point(X + Dir * W / 4, Y - S * 4 / 5 - S / 24),
                Point(X + Dir * (W / 4 + S / 7), Y - S * 4 / 5 + S / 60),
                Point(X + Dir * W / 4, Y - S * 4 / 5 + S / 20)});
}

bool WriteJpeg(TBitmap& Bitmap, const char* FileName) {
    // Rows packed top first, as the encoder wants them.
    const int32_t W = Bitmap.Width(), H = Bitmap.Height();
    std::vector<unsigned char> Pixels(size_t(W) * H * 4);
    for (int32_t Y = 0; Y < H; ++Y)
        std::copy_n(Bitmap.ScanLine(Y), size_t(W) * 4, Pixels.data() + size_t(Y) * W * 4);
    tjhandle Encoder = tjInitCompress();
    if (!Encoder) return false;
    unsigned char* Jpeg = nullptr;
    unsigned long JpegSize = 0;
    // Full-resolution colour keeps the drawn edges crisp.
    const bool Encoded = tjCompress2(Encoder, Pixels.data(), W, 0, H, TJPF_BGRX, &Jpeg, &JpegSize,
                                     TJSAMP_444, 90, 0) == 0;
    bool Written = false;
    if (Encoded) {
        if (FILE* F = std::fopen(FileName, "wb")) {
            Written = std::fwrite(Jpeg, 1, JpegSize, F) == JpegSize;
            Written = std::fclose(F) == 0 && Written;
        }
    } else {
        std::fprintf(stderr, "make-penguins: %s\n", tjGetErrorStr2(Encoder));
    }
    tjFree(Jpeg);
    tjDestroy(Encoder);
    return Written;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-penguins OUTPUT.jpg\n");
        return 2;
    }
    TBitmap Bitmap;
    Bitmap.PixelFormat(pf32bit);
    Bitmap.SetSize(PictureWidth, PictureHeight);
    TCanvas* C = Bitmap.Canvas();
    Sky(C);
    Icebergs(C);
    Sea(C);
    Floe(C);
    // Back to front. The demo's window shows the top-left 294 x 227 pixels: the big one
    // stands across its right edge, the last two beyond its edges.
    Penguin(C, 60, 196, 60, false);
    Penguin(C, 140, 212, 90, true);
    Penguin(C, 214, 200, 66, false);
    Penguin(C, 282, 222, 110, true);
    Penguin(C, 356, 236, 80, true);
    Penguin(C, 120, 292, 64, false);
    if (!WriteJpeg(Bitmap, argv[1])) {
        std::fprintf(stderr, "make-penguins: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
