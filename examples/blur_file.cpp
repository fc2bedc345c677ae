// Blurs a picture file of any format Effects::io reads (PNG, JPEG, BMP, WebP, TIFF, GIF),
// written in the format of the output's extension, metadata kept:
//   blur_file INPUT OUTPUT [RADIUS]
#include <effects.hpp>
#include <effects/io/ImageFile.h>

#include <cstdio>
#include <cstdlib>

using namespace effects;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: blur_file INPUT OUTPUT [RADIUS 1..5]\n");
        return 2;
    }
    const int Radius = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::optional<TFileFormat> Format = FormatFromExtension(argv[2]);
    if (!Format || !CanWrite(*Format)) {
        std::fprintf(stderr, "blur_file: name the output .png, .jpg, .bmp, .webp or .tif\n");
        return 2;
    }
    try {
        TBitmap Source, Target;
        const TImageInfo Info = LoadImage(argv[1], Source);
        TEffects Effects(nullptr);
        if (!Effects.Blur(&Source, &Target, AllChannels, static_cast<TRadius>(Radius))) {
            std::fprintf(stderr, "blur_file: nothing to blur (empty picture or bad radius)\n");
            return 1;
        }
        TSaveOptions Options;
        Options.Format = *Format;
        Options.Alpha = Info.HasAlpha;
        Options.Metadata = Info.Metadata;
        SaveImage(Target, argv[2], Options);
        std::printf("blurred %s %dx%d with radius %d\n", FormatName(Info.Format), Target.Width(),
                    Target.Height(), Radius);
    } catch (const Exception& E) {
        std::fprintf(stderr, "blur_file: %s\n", E.what());
        return 1;
    }
    return 0;
}
