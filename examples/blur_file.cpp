// Blurs a BMP file: blur_file INPUT.bmp OUTPUT.bmp [RADIUS]
#include <effects.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace effects;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: blur_file INPUT.bmp OUTPUT.bmp [RADIUS 1..5]\n");
        return 2;
    }
    const int Radius = argc > 3 ? std::atoi(argv[3]) : 3;
    try {
        std::ifstream In(argv[1], std::ios::binary);
        if (!In) throw Exception(std::string("cannot read ") + argv[1]);
        std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), {});
        TMemoryStream Stream;
        Stream.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        Stream.Position(0);

        TBitmap Source, Target;
        Source.LoadFromStream(&Stream);
        TEffects Effects(nullptr);
        if (!Effects.Blur(&Source, &Target, AllChannels, static_cast<TRadius>(Radius))) {
            std::fprintf(stderr, "blur_file: nothing to blur (empty picture or bad radius)\n");
            return 1;
        }
        TMemoryStream Out;
        Target.SaveToStream(&Out);
        std::ofstream(argv[2], std::ios::binary)
            .write(static_cast<const char*>(Out.Memory()),
                   static_cast<std::streamsize>(Out.Size()));
        std::printf("blurred %dx%d with radius %d\n", Target.Width(), Target.Height(), Radius);
    } catch (const Exception& E) {
        std::fprintf(stderr, "blur_file: %s\n", E.what());
        return 1;
    }
    return 0;
}
