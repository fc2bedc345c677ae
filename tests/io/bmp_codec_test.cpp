// BMP through LoadImage: pixel data offsets that cut the colour table short (the table
// holds the entries before the offset), offsets inside the fixed headers (refused), and the
// 12-byte OS/2 core header with its 3-byte colour entries (OpenCV reads the same colours),
// and the ICC profile a version 5 header embeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

void Put(TBytes& B, uint32_t V, int N) {
    for (int i = 0; i < N; ++i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

struct TBmp {
    uint32_t HeaderSize = 40;
    int Width = 4, Height = 2;
    int Bits = 8;
    uint32_t Compression = 0;
    uint32_t ColoursUsed = 0;
    std::vector<uint32_t> Masks;            // right after a 40-byte header
    std::vector<uint32_t> Palette;          // 0x00RRGGBB, as many as are written
    std::vector<std::vector<uint8_t>> Rows; // top-down: indexes, or B, G, R bytes at 24 bits
    int64_t OffsetDelta = 0;                // added to the offset of the bytes after the table
    // Bytes after the pixels: OpenCV reads the whole table a header declares, into them.
    size_t Tail = 1024;
};

TBytes Build(const TBmp& S) {
    TBytes Info;
    Put(Info, S.HeaderSize, 4);
    if (S.HeaderSize == 12) {
        Put(Info, uint32_t(S.Width), 2);
        Put(Info, uint32_t(S.Height), 2);
        Put(Info, 1, 2);
        Put(Info, uint32_t(S.Bits), 2);
    } else {
        Put(Info, uint32_t(S.Width), 4);
        Put(Info, uint32_t(S.Height), 4);
        Put(Info, 1, 2);
        Put(Info, uint32_t(S.Bits), 2);
        Put(Info, S.Compression, 4);
        Put(Info, 0, 4);
        Put(Info, 2835, 4);
        Put(Info, 2835, 4);
        Put(Info, S.ColoursUsed, 4);
        Put(Info, 0, 4);
        for (uint32_t M : S.Masks) Put(Info, M, 4);
    }
    for (uint32_t C : S.Palette) Put(Info, C, S.HeaderSize == 12 ? 3 : 4);
    const size_t RowBytes = (size_t(S.Width) * size_t(S.Bits) + 31) / 32 * 4;
    TBytes Pixels;
    for (size_t r = S.Rows.size(); r-- > 0;) { // bottom-up
        TBytes Row(RowBytes, 0);
        const std::vector<uint8_t>& V = S.Rows[r];
        if (S.Bits >= 8) {
            std::memcpy(Row.data(), V.data(), V.size());
        } else {
            for (size_t x = 0; x < V.size(); ++x)
                Row[x * size_t(S.Bits) / 8] |=
                    static_cast<uint8_t>(V[x] << (8 - S.Bits - int(x * size_t(S.Bits) % 8)));
        }
        Pixels.insert(Pixels.end(), Row.begin(), Row.end());
    }
    const int64_t Offset = 14 + int64_t(Info.size()) + S.OffsetDelta;
    TBytes F = {'B', 'M'};
    Put(F, uint32_t(14 + Info.size() + Pixels.size() + S.Tail), 4);
    Put(F, 0, 4);
    Put(F, uint32_t(Offset), 4);
    F.insert(F.end(), Info.begin(), Info.end());
    F.insert(F.end(), Pixels.begin(), Pixels.end());
    F.resize(F.size() + S.Tail, 0);
    return F;
}

uint32_t Bgra(uint32_t Rgb) {
    return (Rgb & 0xFFFFFF) | 0xFF000000u; // 0x00RRGGBB read as B, G, R, A bytes
}

std::vector<uint32_t> Pixels(const TBitmap& B) {
    std::vector<uint32_t> Out;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x) {
            uint32_t P;
            std::memcpy(&P, B.ScanLine(y) + 4 * x, 4);
            Out.push_back(P);
        }
    return Out;
}

// Sixteen colours no two alike.
std::vector<uint32_t> Colours(size_t N) {
    std::vector<uint32_t> P;
    for (uint32_t i = 0; i < N; ++i) P.push_back((i * 0x1F3D5B + 0x102030) & 0xFFFFFF);
    return P;
}

struct TReadCase {
    const char* Name;
    TBmp Bmp;
    std::vector<uint32_t> Expected; // BGRA, top-down
    const char* Description;
};

// Files whose offset cuts the table they declare, and core-header files: what LoadImage
// gives. The OpenCV comparison below reads the same files.
std::vector<TReadCase> ReadCases() {
    const std::vector<uint32_t> P = Colours(16);
    std::vector<TReadCase> Cases;
    {
        // 256 colours declared (ColoursUsed 0), 16 written: index 20 has no entry.
        TBmp S;
        S.Palette = P;
        S.Rows = {{0, 5, 15, 20}, {1, 2, 3, 4}};
        Cases.push_back({"8 bits, 16 of 256 entries before the offset",
                         S,
                         {Bgra(P[0]), Bgra(P[5]), Bgra(P[15]), 0xFF000000u, Bgra(P[1]), Bgra(P[2]),
                          Bgra(P[3]), Bgra(P[4])},
                         "8-bit palette"});
    }
    {
        TBmp S;
        S.ColoursUsed = 12;
        S.Palette = {P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], P[8]};
        S.Rows = {{8, 7, 9, 11}, {0, 0, 1, 1}};
        Cases.push_back({"8 bits, 9 of the 12 used before the offset",
                         S,
                         {Bgra(P[8]), Bgra(P[7]), 0xFF000000u, 0xFF000000u, Bgra(P[0]), Bgra(P[0]),
                          Bgra(P[1]), Bgra(P[1])},
                         "8-bit palette"});
    }
    {
        // OS/2 1.x cannot say how many colours it uses: the offset marks a shorter table.
        TBmp S;
        S.HeaderSize = 12, S.Bits = 4;
        S.Palette = {P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], P[8], P[9]};
        S.Rows = {{9, 0, 3, 12}, {4, 5, 6, 7}};
        Cases.push_back({"core header, 4 bits, 10 of 16 entries before the offset",
                         S,
                         {Bgra(P[9]), Bgra(P[0]), Bgra(P[3]), 0xFF000000u, Bgra(P[4]), Bgra(P[5]),
                          Bgra(P[6]), Bgra(P[7])},
                         "4-bit palette"});
    }
    {
        TBmp S;
        S.Bits = 1;
        S.Rows = {{0, 1, 1, 0}, {1, 0, 0, 1}};
        Cases.push_back({"1 bit, no entries before the offset", S,
                         std::vector<uint32_t>(8, 0xFF000000u), "1-bit palette"});
    }
    {
        TBmp S;
        S.HeaderSize = 12, S.Bits = 1;
        S.Palette = {P[3], P[7]};
        S.Rows = {{0, 1, 1, 0}, {1, 1, 0, 0}};
        Cases.push_back({"core header, 1 bit",
                         S,
                         {Bgra(P[3]), Bgra(P[7]), Bgra(P[7]), Bgra(P[3]), Bgra(P[7]), Bgra(P[7]),
                          Bgra(P[3]), Bgra(P[3])},
                         "1-bit palette"});
    }
    {
        TBmp S;
        S.HeaderSize = 12, S.Bits = 8;
        S.Palette = Colours(256);
        S.Rows = {{0, 255, 128, 7}, {9, 10, 11, 12}};
        const std::vector<uint32_t> Q = S.Palette;
        Cases.push_back({"core header, 8 bits, full table",
                         S,
                         {Bgra(Q[0]), Bgra(Q[255]), Bgra(Q[128]), Bgra(Q[7]), Bgra(Q[9]),
                          Bgra(Q[10]), Bgra(Q[11]), Bgra(Q[12])},
                         "8-bit palette"});
    }
    {
        TBmp S;
        S.HeaderSize = 12, S.Bits = 24;
        S.Rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                  {250, 0, 0, 0, 250, 0, 0, 0, 250, 9, 9, 9}};
        Cases.push_back({"core header, 24 bits",
                         S,
                         {0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFF0C0B0Au, 0xFF0000FAu,
                          0xFF00FA00u, 0xFFFA0000u, 0xFF090909u},
                         "24-bit RGB"});
    }
    return Cases;
}

} // namespace

TEST(BmpCodec, ReadsTablesCutByTheOffsetAndCoreHeaders) {
    for (const TReadCase& C : ReadCases()) {
        SCOPED_TRACE(C.Name);
        const TBytes File = Build(C.Bmp);
        TBitmap B;
        const TImageInfo I = LoadImage(File.data(), File.size(), B, {}, "t.bmp");
        EXPECT_EQ(I.Format, TFileFormat::Bmp);
        EXPECT_FALSE(I.HasAlpha);
        EXPECT_EQ(I.Description, C.Description);
        ASSERT_EQ(B.Width(), C.Bmp.Width);
        ASSERT_EQ(B.Height(), C.Bmp.Height);
        EXPECT_EQ(Pixels(B), C.Expected);
    }
}

// An offset inside the fixed headers (the info header, or the bit-field masks after a
// 40-byte one) is refused, naming the file; one past the end too.
TEST(BmpCodec, OffsetsInsideTheFixedHeadersAreRefused) {
    struct Case {
        const char* Name;
        TBmp Bmp;
        const char* Message;
    };
    TBmp Core;
    Core.HeaderSize = 12, Core.Bits = 4, Core.Palette = Colours(16),
    Core.Rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    TBmp Fields;
    Fields.Bits = 16, Fields.Compression = 3, Fields.Masks = {0xF800, 0x07E0, 0x001F};
    Fields.Rows = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
    TBmp Indexed;
    Indexed.Palette = Colours(16), Indexed.Rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const auto Shift = [](TBmp S, int64_t Delta) {
        S.OffsetDelta = Delta;
        return S;
    };
    const std::vector<Case> Cases = {
        {"inside the core header", Shift(Core, -48 - 1),
         "pixel data offset lies inside the headers"},
        {"inside the info header", Shift(Indexed, -64 - 1),
         "pixel data offset lies inside the headers"},
        {"at the start of the info header", Shift(Indexed, -64 - 40),
         "pixel data offset lies inside the headers"},
        {"inside the bit-field masks", Shift(Fields, -1),
         "pixel data offset lies inside the headers"},
        {"past the end", Shift(Indexed, 100000), "offset lies past the end of the file"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBytes File = Build(C.Bmp);
        TBitmap B;
        try {
            LoadImage(File.data(), File.size(), B, {}, "bad.bmp");
            ADD_FAILURE() << "read";
        } catch (const EImageFile& E) {
            const std::string M = E.what();
            EXPECT_NE(M.find("cannot decode BMP 'bad.bmp'"), std::string::npos) << M;
            EXPECT_NE(M.find(C.Message), std::string::npos) << M;
        }
    }
    // The same files with the offset where the table ends are read.
    for (const TBmp& S : {Core, Fields, Indexed}) {
        const TBytes File = Build(S);
        TBitmap B;
        EXPECT_NO_THROW(LoadImage(File.data(), File.size(), B, {}, "good.bmp"));
    }
}

// OpenCV reads these files too; where the table holds a pixel's index the format fixes its
// colour, and both must agree. (For the indexes past a cut table OpenCV takes the bytes
// after the offset as entries, and the format says nothing; those pixels are not compared.)
TEST(BmpCodec, OpenCvReadsTheSameColours) {
    if (std::system("/usr/bin/python3 -c 'import cv2' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-opencv is not installed";
    const std::string Dir = testing::TempDir() + "bmp_codec_opencv_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + Dir + "'").c_str()), 0);
    const std::vector<TReadCase> Cases = ReadCases();
    std::string Names;
    for (size_t i = 0; i < Cases.size(); ++i) {
        const std::string Path = Dir + "/case" + std::to_string(i) + ".bmp";
        const TBytes File = Build(Cases[i].Bmp);
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
        Names += " '" + Path + "'";
    }
    // Each file's B, G, R bytes (top-down) into NAME.bgr; the version first.
    const std::string Script =
        "import sys, cv2\n"
        "print(cv2.__version__)\n"
        "for p in sys.argv[1:]:\n"
        "    im = cv2.imread(p, cv2.IMREAD_COLOR)\n"
        "    open(p + '.bgr', 'wb').write(b'' if im is None else im.tobytes())\n";
    std::FILE* Out = popen(("/usr/bin/python3 -c \"" + Script + "\"" + Names).c_str(), "r");
    ASSERT_NE(Out, nullptr);
    char Version[64] = "";
    if (!std::fgets(Version, sizeof Version, Out)) Version[0] = 0;
    ASSERT_EQ(pclose(Out), 0);
    std::printf("compared with OpenCV %s", Version);
    size_t Compared = 0;
    for (size_t i = 0; i < Cases.size(); ++i) {
        const TReadCase& C = Cases[i];
        SCOPED_TRACE(C.Name);
        std::ifstream In(Dir + "/case" + std::to_string(i) + ".bmp.bgr", std::ios::binary);
        const std::vector<char> Theirs((std::istreambuf_iterator<char>(In)), {});
        ASSERT_EQ(Theirs.size(), 3 * C.Expected.size()) << "OpenCV did not read it";
        const TBytes File = Build(C.Bmp);
        TBitmap B;
        LoadImage(File.data(), File.size(), B, {}, "t.bmp");
        const std::vector<uint32_t> Ours = Pixels(B);
        // Which pixels have an entry: all at 24 bits, else those whose index is written.
        size_t n = 0;
        for (const std::vector<uint8_t>& Row : C.Bmp.Rows)
            for (size_t x = 0; x < size_t(C.Bmp.Width); ++x, ++n) {
                if (C.Bmp.Bits <= 8 && Row[x] >= C.Bmp.Palette.size()) continue;
                uint32_t Their = 0xFF000000u;
                for (int k = 0; k < 3; ++k)
                    Their |= uint32_t(uint8_t(Theirs[3 * n + size_t(k)])) << (8 * k);
                EXPECT_EQ(Ours[n], Their) << "pixel " << n;
                ++Compared;
            }
    }
    EXPECT_GT(Compared, 40u);
    ASSERT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0);
}

namespace {

// A 2 x 1 24-bit BMP with a version 5 header whose colour space is Type ('MBED' embeds a
// profile, 'LINK' names a file), and Profile after the pixels; SizeField, when set, stands
// in for the profile's size.
TBytes V5Bmp(uint32_t Type, const TBytes& Profile, int64_t SizeField = -1) {
    TBytes Info;
    Put(Info, 124, 4);
    Put(Info, 2, 4);
    Put(Info, 1, 4);
    Put(Info, 1, 2);
    Put(Info, 24, 2);
    Info.resize(124, 0);
    const auto Set = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) Info[At + size_t(i)] = static_cast<uint8_t>(V >> (8 * i));
    };
    Set(56, Type);
    const TBytes Pixels = {10, 20, 30, 40, 50, 60, 0, 0};
    Set(112, static_cast<uint32_t>(124 + Pixels.size())); // from the info header's start
    Set(116, static_cast<uint32_t>(SizeField >= 0 ? SizeField : int64_t(Profile.size())));
    TBytes F = {'B', 'M'};
    Put(F, uint32_t(14 + 124 + Pixels.size() + Profile.size()), 4);
    Put(F, 0, 4);
    Put(F, 14 + 124, 4);
    F.insert(F.end(), Info.begin(), Info.end());
    F.insert(F.end(), Pixels.begin(), Pixels.end());
    F.insert(F.end(), Profile.begin(), Profile.end());
    return F;
}

TBytes IccProfile(size_t Size) {
    TBytes P(Size, 0);
    for (int i = 0; i < 4; ++i) P[size_t(i)] = static_cast<uint8_t>(Size >> (24 - 8 * i));
    std::memcpy(P.data() + 36, "acsp", 4);
    for (size_t i = 132; i < Size; ++i) P[i] = static_cast<uint8_t>(i * 13);
    return P;
}

constexpr uint32_t Embedded = 0x4D424544, Linked = 0x4C494E4B, Srgb = 0x73524742;

} // namespace

// The profile a version 5 header embeds travels as the file stores it; one that is damaged,
// past the end, over the limit or only named is left out with one note, never the picture.
TEST(BmpCodec, ProfileOfAVersion5Header) {
    const TBytes Icc = IccProfile(3000);
    TBytes NoAcsp = Icc;
    NoAcsp[37] = 'x';
    const std::string LeftOut = "ICC profile left out: ";
    struct Case {
        const char* Name;
        TBytes File;
        TBytes Icc;
        std::vector<std::string> Notes;
    };
    TBytes Cut = V5Bmp(Embedded, Icc);
    Cut.resize(Cut.size() - 1);
    const std::vector<Case> Cases = {
        {"embedded after the pixels", V5Bmp(Embedded, Icc), Icc, {}},
        {"sRGB, no profile", V5Bmp(Srgb, {}), {}, {}},
        {"damaged",
         V5Bmp(Embedded, NoAcsp),
         {},
         {LeftOut + "it lacks the 'acsp' signature of its header"}},
        {"cut", Cut, {}, {LeftOut + "it runs past the end of the file"}},
        {"size past the limit",
         V5Bmp(Embedded, Icc, (16 << 20) + 1),
         {},
         {LeftOut + "it is over 16 MiB, the most one metadata item may take"}},
        {"named, not embedded",
         V5Bmp(Linked, {'a', '.', 'i', 'c', 'c', 0}),
         {},
         {LeftOut + "the file names one in another file"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const bool Metadata : {true, false}) {
            SCOPED_TRACE(Metadata ? "metadata kept" : "metadata not read");
            TLoadOptions O;
            O.Metadata = Metadata;
            TBitmap B;
            const TImageInfo I = LoadImage(C.File.data(), C.File.size(), B, O, "t.bmp");
            EXPECT_EQ(Pixels(B), (std::vector<uint32_t>{0xFF1E140Au, 0xFF3C3228u}));
            EXPECT_EQ(I.Metadata.Icc, Metadata ? C.Icc : TBytes{});
            EXPECT_EQ(I.Notes, Metadata ? C.Notes : std::vector<std::string>{});
        }
    }
}
