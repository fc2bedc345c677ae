// A PNG's ICC profile on reading: a sound one is kept byte for byte, also where libpng would
// find fault with it; one that is damaged, over the size limit, compressed otherwise or out
// of place is left out with one note saying why, and never costs the picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;

void Put32(TBytes& B, uint32_t V) {
    for (int i = 3; i >= 0; --i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

void Chunk(TBytes& Png, const char* Type, const TBytes& Data) {
    Put32(Png, static_cast<uint32_t>(Data.size()));
    const size_t Start = Png.size();
    Png.insert(Png.end(), Type, Type + 4);
    Png.insert(Png.end(), Data.begin(), Data.end());
    Put32(Png, static_cast<uint32_t>(
                   crc32(0, Png.data() + Start, static_cast<uInt>(Png.size() - Start))));
}

TBytes Deflate(const TBytes& Raw, int Level = 9) {
    uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
    TBytes Out(Size);
    EXPECT_EQ(compress2(Out.data(), &Size, Raw.data(), static_cast<uLong>(Raw.size()), Level),
              Z_OK);
    Out.resize(Size);
    return Out;
}

// iCCP's data: a name, its NUL, the compression method, the compressed profile.
TBytes Iccp(const TBytes& Compressed, uint8_t Method = 0) {
    // Sized first: GCC 12 at -O3 warns of inserting after a short initialiser list.
    TBytes D(5 + Compressed.size());
    const uint8_t Head[5] = {'i', 'c', 'c', 0, Method};
    std::copy(Head, Head + 5, D.begin());
    std::copy(Compressed.begin(), Compressed.end(), D.begin() + 5);
    return D;
}

// A 2 x 2 RGB PNG with the given chunks before and after its image data.
TBytes Png(const std::vector<TBytes>& Before, const std::vector<TBytes>& After = {}) {
    TBytes P = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes Ihdr;
    Put32(Ihdr, 2);
    Put32(Ihdr, 2);
    Ihdr.insert(Ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(P, "IHDR", Ihdr);
    for (const TBytes& D : Before) Chunk(P, "iCCP", D);
    TBytes Raw;
    for (int y = 0; y < 2; ++y) Raw.insert(Raw.end(), {0, 10, 20, 30, 40, 50, 60});
    Chunk(P, "IDAT", Deflate(Raw));
    for (const TBytes& D : After) Chunk(P, "iCCP", D);
    Chunk(P, "IEND", {});
    return P;
}

// A profile of Size bytes: a header with its size and 'acsp', no tags, then some bytes that
// do not compress (a chunk of a few bytes would be too short for libpng) and zeros.
TBytes Profile(size_t Size, uint32_t Tags = 0) {
    // Sized first and written in place: GCC 12 at -O3 warns of growing a short vector.
    TBytes P(std::max<size_t>(Size, 132), 0);
    const auto Set32 = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) P[At + size_t(i)] = static_cast<uint8_t>(V >> (24 - 8 * i));
    };
    Set32(0, static_cast<uint32_t>(Size));
    std::memcpy(P.data() + 4, "none", 4);
    std::memcpy(P.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(P.data() + 36, "acsp", 4);
    Set32(128, Tags);
    std::mt19937 Random(7);
    for (size_t i = 132; i < std::min<size_t>(Size, 4096); ++i)
        P[i] = static_cast<uint8_t>(Random());
    return P;
}

TBytes With(TBytes P, size_t At, const char* Bytes) {
    std::memcpy(P.data() + At, Bytes, std::strlen(Bytes));
    return P;
}

constexpr const char* LeftOut = "ICC profile left out: ";

} // namespace

TEST(PngMetadata, ProfilesKeptOrLeftOutWithOneNote) {
    const TBytes Good = Profile(4000);
    TBytes BadIntent = Good;
    BadIntent[65] = 1; // a rendering intent of 65536: libpng drops such a profile
    TBytes Damaged = Deflate(Good);
    Damaged[1] ^= 0x01; // the zlib header's check bits
    const TBytes Compressed = Deflate(Good);
    const TBytes Cut(Compressed.begin(), Compressed.end() - 40);
    const std::string OverLimit =
        std::string(LeftOut) + "it is over 16 MiB, the most one metadata item may take";
    struct Case {
        const char* Name;
        TBytes File;
        TBytes Icc;
        std::vector<std::string> Notes;
    };
    const std::vector<Case> Cases = {
        {"sound", Png({Iccp(Compressed)}), Good, {}},
        {"sound, rendering intent libpng refuses", Png({Iccp(Deflate(BadIntent))}), BadIntent, {}},
        {"no 'acsp'",
         Png({Iccp(Deflate(With(Good, 36, "xxxx")))}),
         {},
         {std::string(LeftOut) + "it lacks the 'acsp' signature of its header"}},
        {"shorter than its header says",
         Png({Iccp(Deflate(TBytes(Good.begin(), Good.end() - 1)))}),
         {},
         {std::string(LeftOut) + "it is truncated: its header says 4000 bytes, 3999 are there"}},
        {"shorter than a header",
         Png({Iccp(Deflate(TBytes(Good.begin(), Good.begin() + 100)))}),
         {},
         {std::string(LeftOut) + "it is 100 bytes, shorter than its header and tag count"}},
        {"tag table past its end",
         Png({Iccp(Deflate(Profile(4000, 400)))}),
         {},
         {std::string(LeftOut) + "it has a table of 400 tags that runs past its end"}},
        {"compression method 1",
         Png({Iccp(Compressed, 1)}),
         {},
         {std::string(LeftOut) + "its iCCP chunk names compression method 1, not 0 (zlib)"}},
        {"damaged compressed data",
         Png({Iccp(Damaged)}),
         {},
         {std::string(LeftOut) + "its compressed data is damaged"}},
        {"compressed data cut short",
         Png({Iccp(Cut)}),
         {},
         {std::string(LeftOut) + "its compressed data is cut short"}},
        {"no name",
         Png({TBytes{0, 0, 1, 2, 3}}),
         {},
         {std::string(LeftOut) + "its iCCP chunk has no name or no compressed data"}},
        // Inflated past the limit from a small chunk, and a chunk over the limit itself.
        {"over 16 MiB inflated", Png({Iccp(Deflate(Profile((16 << 20) + 1)))}), {}, {OverLimit}},
        {"exactly 16 MiB", Png({Iccp(Deflate(Profile(16 << 20)))}), Profile(16 << 20), {}},
        {"chunk over 16 MiB", Png({Iccp(Deflate(Profile(17 << 20), 0))}), {}, {OverLimit}},
        // The first chunk is the file's profile; a second changes nothing.
        {"a bad one, then a sound one",
         Png({Iccp(Deflate(With(Good, 36, "xxxx"))), Iccp(Compressed)}),
         {},
         {std::string(LeftOut) + "it lacks the 'acsp' signature of its header"}},
        {"a sound one, then a bad one", Png({Iccp(Compressed), Iccp(Damaged)}), Good, {}},
        {"after the image data",
         Png({}, {Iccp(Compressed)}),
         {},
         {std::string(LeftOut) + "its iCCP chunk comes after the image data"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const bool Metadata : {true, false}) {
            SCOPED_TRACE(Metadata ? "metadata kept" : "metadata not read");
            TBitmap B;
            TLoadOptions O;
            O.Metadata = Metadata;
            const TImageInfo I = LoadImage(C.File.data(), C.File.size(), B, O, "t.png");
            ASSERT_EQ(B.Width(), 2);
            uint32_t P;
            std::memcpy(&P, B.ScanLine(1) + 4, 4);
            EXPECT_EQ(P, 0xFF28323Cu); // R 40, G 50, B 60 stored as B, G, R, A
            EXPECT_EQ(I.Metadata.Icc, Metadata ? C.Icc : TBytes{});
            EXPECT_EQ(I.Notes, Metadata ? C.Notes : std::vector<std::string>{});
        }
    }
}
