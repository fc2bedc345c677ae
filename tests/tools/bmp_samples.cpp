// Writes the sample bitmaps as BMP files into a folder, each with a text file beside it
// that lists the size, the bits kept of red, green and blue, and every pixel's colour as the
// surface holds it ("W H R G B", then one RRGGBB line per pixel, rows from the top).
#include <cstdio>
#include <fstream>

#include "bmp_samples.h"

using namespace effects;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string Dir = argv[1];
    for (const TBmpSample& S : BmpSamples()) {
        TBitmap B;
        MakeSample(S, B);
        TMemoryStream M;
        B.SaveToStream(&M);
        std::ofstream File(Dir + "/" + S.Name + ".bmp", std::ios::binary);
        File.write(static_cast<const char*>(M.Memory()), M.Size());
        std::ofstream Text(Dir + "/" + S.Name + ".txt");
        int R, G, Bl;
        ChannelBits(S.Format, R, G, Bl);
        Text << B.Width() << ' ' << B.Height() << ' ' << R << ' ' << G << ' ' << Bl << '\n';
        char Line[16];
        for (int y = 0; y < B.Height(); ++y)
            for (int x = 0; x < B.Width(); ++x) {
                const TColor C = B.Canvas()->Pixels(x, y);
                std::snprintf(Line, sizeof Line, "%02X%02X%02X\n", GetRValue(C), GetGValue(C),
                              GetBValue(C));
                Text << Line;
            }
        if (!File || !Text) {
            std::fprintf(stderr, "cannot write %s in %s\n", S.Name.c_str(), Dir.c_str());
            return 1;
        }
    }
    return 0;
}
