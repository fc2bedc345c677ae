// Writes the RLE cases (bmp_rle_cases.h) that ImageMagick reads as we do into MAGICK_DIR and
// those that Pillow reads as we do into PILLOW_DIR, each beside a text file with the picture our
// reader makes of it, in the form check_bmp_pillow.py compares ("W H 8 8 8", then one RRGGBB line
// per pixel from the top). One more file carries RLE8 behind a 64-byte OS/2 2.x header.
#include <cstdio>
#include <fstream>

#include "bmp_rle_cases.h"

using namespace effects;

namespace {

bool Write(const std::string& Dir, const std::string& Name, const std::vector<uint8_t>& File) {
    TBitmap B;
    TMemoryStream M;
    M.Write(File.data(), static_cast<int64_t>(File.size()));
    M.Position(0);
    B.LoadFromStream(&M);
    std::ofstream Bmp(Dir + "/" + Name + ".bmp", std::ios::binary);
    Bmp.write(reinterpret_cast<const char*>(File.data()),
              static_cast<std::streamsize>(File.size()));
    std::ofstream Text(Dir + "/" + Name + ".txt");
    Text << B.Width() << ' ' << B.Height() << " 8 8 8\n";
    char Line[16];
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x) {
            const TColor C = B.Canvas()->Pixels(x, y);
            std::snprintf(Line, sizeof Line, "%02X%02X%02X\n", GetRValue(C), GetGValue(C),
                          GetBValue(C));
            Text << Line;
        }
    return Bmp && Text;
}

// The case's file with its 40-byte header grown to the 64 bytes of OS/2 2.x.
std::vector<uint8_t> AsOs2(const TRleCase& C) {
    std::vector<uint8_t> F = RleFile(C);
    F[14] = 64;
    F.insert(F.begin() + 54, 24, 0);
    F[10] = static_cast<uint8_t>(F[10] + 24);
    F[2] = static_cast<uint8_t>(F[2] + 24);
    return F;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PILLOW_DIR MAGICK_DIR\n", argv[0]);
        return 2;
    }
    const std::string Pillow = argv[1], Magick = argv[2];
    try {
        for (const TRleCase& C : RleCases()) {
            if (C.Pillow && !Write(Pillow, C.Name, RleFile(C))) return 1;
            if (C.Magick && !Write(Magick, C.Name, RleFile(C))) return 1;
        }
        if (!Write(Pillow, "os2-rle8-runs", AsOs2(RleCases()[0]))) return 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    return 0;
}
