// A library user's program on Effects::io: reads a picture, blurs it, encodes the result as
// PNG and reads that back.  io_roundtrip INPUT
#include <effects.hpp>
#include <effects/io/ImageFile.h>

#include <cstdio>

using namespace effects;

int main(int argc, char** argv) {
    // argc counts the program name too, so 2 means exactly one INPUT. Wrong usage returns 2 and a
    // failure of the work returns 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: io_roundtrip INPUT\n");
        return 2;
    }
    try {
        TBitmap Source, Blurred, Back;
        const TImageInfo Info = LoadImage(argv[1], Source);
        TEffects Effects(nullptr);
        // Blurred starts empty; Blur fills it and leaves Source for the size comparison below.
        if (!Effects.Blur(&Source, &Blurred, AllChannels, 2)) return 1;
        TSaveOptions Options;
        Options.Format = TFileFormat::Png;
        const std::vector<uint8_t> Png = EncodeImage(Blurred, Options);
        // Reads from memory, so no file is written.
        LoadImage(Png.data(), Png.size(), Back);
        // Only the sizes are compared, since blurring has changed the pixels.
        if (Back.Width() != Source.Width() || Back.Height() != Source.Height()) {
            std::fprintf(stderr, "io_roundtrip: the PNG came back at another size\n");
            return 1;
        }
        std::printf("%s %d x %d, blurred, %zu bytes of PNG\n", FormatName(Info.Format),
                    Back.Width(), Back.Height(), Png.size());
    } catch (const Exception& E) {
        // Load, blur and encoding errors arrive here as exceptions.
        std::fprintf(stderr, "io_roundtrip: %s\n", E.Message().c_str());
        return 1;
    }
    return 0;
}
