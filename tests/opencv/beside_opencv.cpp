// A program with OpenCV's names in scope beside the library's: Exception, Point, Rect and
// Size name OpenCV's here, the library's are qualified. It compiles only while the library
// keeps its names in its own namespace; it then inverts a picture both ways and compares.
#include <opencv2/core.hpp>

using namespace cv;

#include <effects.hpp>

#include <cstdio>
#include <cstring>

int main() {
    const Size Extent(5, 3);
    Mat Picture(Extent, CV_8UC4);
    randu(Picture, Scalar::all(0), Scalar::all(256));
    const Rect Whole(Point(0, 0), Extent);

    effects::TBitmap Bitmap;
    Bitmap.PixelFormat(effects::pf32bit);
    Bitmap.SetSize(Whole.width, Whole.height);
    for (int Y = 0; Y < Whole.height; ++Y)
        std::memcpy(Bitmap.ScanLine(Y), Picture.ptr(Y), 4 * static_cast<size_t>(Whole.width));
    effects::TEffects Effects(nullptr);
    if (!Effects.Invert(&Bitmap, effects::AllChannels)) {
        std::fputs("Invert refused the picture\n", stderr);
        return 1;
    }

    Mat Expected;
    bitwise_not(Picture, Expected);
    for (int Y = 0; Y < Whole.height; ++Y)
        if (std::memcmp(Bitmap.ScanLine(Y), Expected.ptr(Y),
                        4 * static_cast<size_t>(Whole.width)) != 0) {
            std::fprintf(stderr, "row %d differs from OpenCV's inversion\n", Y);
            return 1;
        }

    // Each library's exception class, by its short name and by its qualified one.
    try {
        CV_Error(Error::StsBadArg, "expected");
    } catch (const Exception&) {
    }
    try {
        throw effects::EInvalidGraphicOperation("expected");
    } catch (const effects::Exception&) {
    }
    return 0;
}
