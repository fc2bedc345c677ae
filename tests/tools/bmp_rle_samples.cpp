// Writes every RLE case (bmp_rle_cases.h) that our reader reads into DIR, each beside a text
// file with the picture our reader makes of it, in the form check_bmp_pillow.py compares
// ("W H 8 8 8", then one RRGGBB line per pixel from the top), and DIR/cases.txt with one line
// "NAME defined" or "NAME open" per file: whether the format fixes the picture or readers may
// choose. One more file carries RLE8 behind a 64-byte OS/2 2.x header.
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string Dir = argv[1];
    try {
        std::ofstream Cases(Dir + "/cases.txt");
        const std::vector<TRleCase> All = RleCases();
        for (const TRleCase& C : All) {
            if (!C.Picture) continue;
            if (!Write(Dir, C.Name, RleFile(C))) return 1;
            Cases << C.Name << (C.Defined ? " defined\n" : " open\n");
        }
        const TRleCase& Plain = All[0];
        if (!Write(Dir, "os2-rle8-runs", AsOs2(Plain))) return 1;
        Cases << "os2-rle8-runs " << (Plain.Defined ? "defined" : "open") << '\n';
        if (!Cases) return 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    return 0;
}
