// Reading GIFs made here byte by byte: colour tables (global, local, none at all, indexes
// past them), transparency, frames smaller than their canvas, and files cut anywhere, which
// keep the rows they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/ImageFile.h"

using namespace effects;

namespace {

using TBytes = std::vector<uint8_t>;
struct TRgb {
    uint8_t R, G, B;
};

void Put16(TBytes& B, int V) {
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
}

// A colour table padded with black to the 2^k entries its size field can say.
void PutTable(TBytes& B, const std::vector<TRgb>& T, int Bits) {
    for (const TRgb& C : T) B.insert(B.end(), {C.R, C.G, C.B});
    for (size_t i = T.size(); i < (size_t(1) << Bits); ++i) B.insert(B.end(), {0, 0, 0});
}

int TableBits(const std::vector<TRgb>& T) {
    int Bits = 1;
    while ((size_t(1) << Bits) < T.size()) ++Bits;
    return Bits;
}

// LZW data where every pixel is a code of its own: a clear code before the table would grow
// past the first code width, so the width never changes. Cut into sub-blocks of 255 bytes.
TBytes Lzw(const std::vector<uint8_t>& Indices, int MinCode) {
    const uint32_t Clear = 1u << MinCode, End = Clear + 1, Width = uint32_t(MinCode) + 1;
    const size_t Run = (size_t(1) << MinCode) - 2;
    std::vector<uint32_t> Codes{Clear};
    for (size_t i = 0; i < Indices.size(); ++i) {
        if (i && i % Run == 0) Codes.push_back(Clear);
        Codes.push_back(Indices[i]);
    }
    Codes.push_back(End);
    TBytes Data;
    uint64_t Acc = 0;
    uint32_t Bits = 0;
    for (uint32_t C : Codes) {
        Acc |= uint64_t(C) << Bits;
        Bits += Width;
        for (; Bits >= 8; Bits -= 8, Acc >>= 8) Data.push_back(static_cast<uint8_t>(Acc));
    }
    if (Bits) Data.push_back(static_cast<uint8_t>(Acc));
    TBytes Out{static_cast<uint8_t>(MinCode)};
    for (size_t i = 0; i < Data.size(); i += 255) {
        const size_t N = std::min<size_t>(255, Data.size() - i);
        Out.push_back(static_cast<uint8_t>(N));
        Out.insert(Out.end(), Data.begin() + static_cast<ptrdiff_t>(i),
                   Data.begin() + static_cast<ptrdiff_t>(i + N));
    }
    Out.push_back(0);
    return Out;
}

struct TGif {
    int Width = 4, Height = 1;                     // the canvas
    int Left = 0, Top = 0, FrameW = 0, FrameH = 0; // the frame, the canvas's size when 0
    std::vector<TRgb> Global, Local;
    bool Interlaced = false;
    int MinCode = 2;
    std::optional<int> Transparent;
    std::vector<uint8_t> Indices;      // the frame's rows in the order they are stored
    std::vector<TBytes> Before, After; // extensions before the frame and after it
};

TBytes Build(const TGif& G) {
    TBytes B = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(B, G.Width);
    Put16(B, G.Height);
    const int GBits = TableBits(G.Global);
    B.push_back(G.Global.empty() ? 0 : static_cast<uint8_t>(0xF0 | (GBits - 1)));
    B.insert(B.end(), {0, 0});
    if (!G.Global.empty()) PutTable(B, G.Global, GBits);
    if (G.Transparent) B.insert(B.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(*G.Transparent), 0});
    for (const TBytes& E : G.Before) B.insert(B.end(), E.begin(), E.end());
    B.push_back(',');
    Put16(B, G.Left);
    Put16(B, G.Top);
    Put16(B, G.FrameW ? G.FrameW : G.Width);
    Put16(B, G.FrameH ? G.FrameH : G.Height);
    const int LBits = TableBits(G.Local);
    B.push_back(static_cast<uint8_t>((G.Local.empty() ? 0 : 0x80 | (LBits - 1)) |
                                     (G.Interlaced ? 0x40 : 0)));
    if (!G.Local.empty()) PutTable(B, G.Local, LBits);
    const TBytes Data = Lzw(G.Indices, G.MinCode);
    B.insert(B.end(), Data.begin(), Data.end());
    for (const TBytes& E : G.After) B.insert(B.end(), E.begin(), E.end());
    B.push_back(';');
    return B;
}

// An application extension: its 11-byte identifier, then Payload in sub-blocks of up to
// Block bytes.
TBytes AppExtension(const char* Id, const TBytes& Payload, size_t Block = 255) {
    // Sized at once: GCC 12 warns falsely of an insert into the 3-byte vector.
    TBytes E(3 + 11);
    E[0] = 0x21, E[1] = 0xFF, E[2] = 11;
    std::copy(Id, Id + 11, E.begin() + 3);
    for (size_t i = 0; i < Payload.size(); i += Block) {
        const size_t N = std::min(Block, Payload.size() - i);
        E.push_back(static_cast<uint8_t>(N));
        E.insert(E.end(), Payload.begin() + static_cast<ptrdiff_t>(i),
                 Payload.begin() + static_cast<ptrdiff_t>(i + N));
    }
    E.push_back(0);
    return E;
}

// XMP as written into GIFs: the packet's bytes as they are, the ramp 0x01, 0xFF ... 0x00,
// and the ending 0x00; read as sub-blocks, any length byte in the packet lands in the ramp
// and is led to the end.
TBytes XmpExtension(const std::string& Packet) {
    TBytes E = {0x21, 0xFF, 11};
    for (char C : std::string("XMP DataXMP") + Packet) E.push_back(static_cast<uint8_t>(C));
    E.push_back(1);
    for (int v = 255; v >= 0; --v) E.push_back(static_cast<uint8_t>(v));
    E.push_back(0);
    return E;
}

// A profile of Size bytes with a sound header and no tags.
TBytes Profile(size_t Size) {
    TBytes P(Size, 0);
    for (int i = 0; i < 4; ++i) P[size_t(i)] = static_cast<uint8_t>(Size >> (24 - 8 * i));
    std::memcpy(P.data() + 36, "acsp", 4);
    for (size_t i = 132; i < Size; ++i) P[i] = static_cast<uint8_t>(i * 7);
    return P;
}

uint32_t Bgra(TRgb C, uint8_t A = 255) {
    return uint32_t(C.B) | uint32_t(C.G) << 8 | uint32_t(C.R) << 16 | uint32_t(A) << 24;
}

uint32_t PixelAt(const TBitmap& B, int x, int y) {
    uint32_t P;
    std::memcpy(&P, B.ScanLine(y) + 4 * x, 4);
    return P;
}

std::vector<uint32_t> Row(const TBitmap& B, int y) {
    std::vector<uint32_t> Out;
    for (int x = 0; x < B.Width(); ++x) Out.push_back(PixelAt(B, x, y));
    return Out;
}

const TRgb Red{200, 10, 20}, Green{30, 180, 40}, Blue{5, 6, 250}, Gray{90, 90, 90};
const TRgb Black{0, 0, 0}, White{255, 255, 255};

// 32 x 40 with a distinct colour per row (16 of them), in blocks enough to be cut between.
TGif Stripes(bool Interlaced) {
    TGif G;
    G.Width = 32, G.Height = 40, G.MinCode = 4, G.Interlaced = Interlaced;
    for (int i = 0; i < 16; ++i)
        G.Global.push_back({uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(7 * i)});
    for (int y = 0; y < G.Height; ++y)
        for (int x = 0; x < G.Width; ++x) G.Indices.push_back(uint8_t((y + x / 8) % 16));
    return G;
}

// The canvas row of the frame's n-th stored row.
std::vector<int> StoredOrder(int Height, bool Interlaced) {
    std::vector<int> Order;
    if (!Interlaced) {
        for (int y = 0; y < Height; ++y) Order.push_back(y);
        return Order;
    }
    const int Start[] = {0, 4, 2, 1}, Step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = Start[p]; y < Height; y += Step[p]) Order.push_back(y);
    return Order;
}

} // namespace

TEST(GifCodec, ColourTablesAndIndexesPastThem) {
    struct Case {
        const char* Name;
        TGif Gif;
        std::vector<uint32_t> Pixels;
        std::vector<std::string> Notes;
    };
    const auto With = [](auto Change) {
        TGif G;
        G.Indices = {0, 1, 2, 3};
        Change(G);
        return G;
    };
    const std::vector<Case> Cases = {
        {"global table",
         With([](TGif& G) {
             G.Global = {Red, Green, Blue, Gray};
         }),
         {Bgra(Red), Bgra(Green), Bgra(Blue), Bgra(Gray)},
         {}},
        {"local table over the global one",
         With([](TGif& G) {
             G.Global = {Red, Red, Red, Red}, G.Local = {Gray, Blue, Green, Red};
         }),
         {Bgra(Gray), Bgra(Blue), Bgra(Green), Bgra(Red)},
         {}},
        // The format leaves the colours of a file without any table to the reader.
        {"no table at all",
         With([](TGif& G) {
             G.Indices = {1, 0, 0, 1};
         }),
         {Bgra(White), Bgra(Black), Bgra(Black), Bgra(White)},
         {"no colour table: read as black and white"}},
        {"no table, indexes past black and white",
         With([](TGif&) {}),
         {Bgra(Black), Bgra(White), Bgra(Black), Bgra(Black)},
         {"no colour table: read as black and white",
          "colour indexes past its table read as black"}},
        // A 2-entry table with 2-bit codes: indexes 2 and 3 have no colour.
        {"indexes past a 2-entry table",
         With([](TGif& G) {
             G.Global = {Red, Green};
         }),
         {Bgra(Red), Bgra(Green), Bgra(Black), Bgra(Black)},
         {"colour indexes past its table read as black"}},
        // Codes wider than the table: 4-entry table, indexes up to 15.
        {"codes wider than the table",
         With([](TGif& G) {
             G.Global = {Red, Green, Blue, Gray}, G.MinCode = 4, G.Indices = {3, 4, 15, 0};
         }),
         {Bgra(Gray), Bgra(Black), Bgra(Black), Bgra(Red)},
         {"colour indexes past its table read as black"}},
        {"transparent index past the table",
         With([](TGif& G) {
             G.Global = {Red, Green}, G.Transparent = 3;
         }),
         {Bgra(Red), Bgra(Green), Bgra(Black), 0},
         {"colour indexes past its table read as black"}},
        {"transparent index",
         With([](TGif& G) {
             G.Global = {Red, Green, Blue, Gray}, G.Transparent = 1;
         }),
         {Bgra(Red), 0, Bgra(Blue), Bgra(Gray)},
         {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBytes File = Build(C.Gif);
        TBitmap B;
        const TImageInfo I = LoadImage(File.data(), File.size(), B, {}, "t.gif");
        EXPECT_EQ(I.Format, TFileFormat::Gif);
        ASSERT_EQ(B.Width(), 4);
        ASSERT_EQ(B.Height(), 1);
        EXPECT_EQ(Row(B, 0), C.Pixels);
        EXPECT_EQ(I.Notes, C.Notes);
    }
}

// A frame inside its canvas: the rest is transparent, also in a bitmap lent full of other
// bytes, which the decoder must clear rather than leave.
TEST(GifCodec, CanvasOutsideTheFrameIsTransparentInNewAndLentBitmaps) {
    TGif G;
    G.Width = 5, G.Height = 4, G.Left = 1, G.Top = 1, G.FrameW = 3, G.FrameH = 2;
    G.Global = {Red, Green, Blue, Gray};
    G.Indices = {0, 1, 2, 3, 2, 1};
    const TBytes File = Build(G);
    for (const bool Lent : {false, true}) {
        SCOPED_TRACE(Lent ? "lent bitmap" : "new bitmap");
        TBitmap B;
        if (Lent) {
            B.PixelFormat(pf32bit);
            B.SetSize(5, 4);
            for (int y = 0; y < 4; ++y) std::memset(B.ScanLine(y), 0xAB, 20);
        }
        const TImageInfo I = LoadImage(File.data(), File.size(), B, {}, "t.gif");
        EXPECT_TRUE(I.HasAlpha);
        const std::vector<uint32_t> None(5, 0);
        EXPECT_EQ(Row(B, 0), None);
        EXPECT_EQ(Row(B, 1), (std::vector<uint32_t>{0, Bgra(Red), Bgra(Green), Bgra(Blue), 0}));
        EXPECT_EQ(Row(B, 2), (std::vector<uint32_t>{0, Bgra(Gray), Bgra(Blue), Bgra(Green), 0}));
        EXPECT_EQ(Row(B, 3), None);
    }
}

// Every cut of a file: up to the first complete rows it is refused as truncated; after
// that the rows it holds are read exactly as from the whole file, in the order they are
// stored (interlaced or not), the others left transparent, and a note says how many; only
// the trailer missing changes nothing.
TEST(GifCodec, CutFilesKeepTheRowsTheyHold) {
    for (const bool Interlaced : {false, true}) {
        for (const bool Lent : {false, true}) {
            SCOPED_TRACE(std::string(Interlaced ? "interlaced" : "progressive") +
                         (Lent ? ", lent bitmap" : ", new bitmap"));
            const TGif G = Stripes(Interlaced);
            const TBytes File = Build(G);
            TBitmap Whole;
            const TImageInfo WholeInfo = LoadImage(File.data(), File.size(), Whole, {}, "t.gif");
            EXPECT_TRUE(WholeInfo.Notes.empty());
            EXPECT_FALSE(WholeInfo.HasAlpha);
            const std::vector<int> Order = StoredOrder(G.Height, Interlaced);
            long LastRows = 0;
            int Read = 0;
            // From the signature on (shorter files are not told to be GIFs).
            for (size_t Cut = 6; Cut < File.size(); ++Cut) {
                SCOPED_TRACE("cut at " + std::to_string(Cut) + " of " +
                             std::to_string(File.size()));
                TBitmap B;
                if (Lent) {
                    B.PixelFormat(pf32bit);
                    B.SetSize(G.Width, G.Height);
                    for (int y = 0; y < G.Height; ++y)
                        std::memset(B.ScanLine(y), 0xAB, 4 * size_t(G.Width));
                }
                TImageInfo I;
                try {
                    I = LoadImage(File.data(), Cut, B, {}, "cut.gif");
                } catch (const EImageFile& E) {
                    EXPECT_EQ(LastRows, 0) << "refused after a cut that was read";
                    EXPECT_NE(std::string(E.what()).find("'cut.gif': the file is truncated"),
                              std::string::npos)
                        << E.what();
                    continue;
                }
                ++Read;
                if (Cut == File.size() - 1) { // only the trailer missing
                    EXPECT_TRUE(I.Notes.empty());
                    for (int y = 0; y < G.Height; ++y) EXPECT_EQ(Row(B, y), Row(Whole, y));
                    continue;
                }
                long Rows = -1;
                ASSERT_EQ(I.Notes.size(), 1u);
                ASSERT_EQ(std::sscanf(I.Notes[0].c_str(), "truncated: %ld of 40 rows read", &Rows),
                          1)
                    << I.Notes[0];
                EXPECT_GT(Rows, 0);
                EXPECT_LT(Rows, G.Height);
                EXPECT_GE(Rows, LastRows) << "a longer cut kept fewer rows";
                LastRows = Rows;
                EXPECT_TRUE(I.HasAlpha);
                const std::vector<uint32_t> None(size_t(G.Width), 0);
                for (size_t n = 0; n < Order.size(); ++n)
                    EXPECT_EQ(Row(B, Order[n]), long(n) < Rows ? Row(Whole, Order[n]) : None)
                        << "stored row " << n << " (canvas row " << Order[n] << ")";
            }
            // The picture's data spans several blocks, so some cuts keep rows.
            EXPECT_GT(Read, 100);
        }
    }
}

// A cut file is read only while its missing rows cost at most 64 MiB to fill: a few
// kilobytes that declare a large canvas are refused, as truncated.
TEST(GifCodec, CutFilesWithManyRowsMissingAreRefused) {
    const struct {
        int Height;
        bool Read;
    } Cases[] = {{1000, true}, {1100, false}}; // 16400 x 4 bytes a row: 65.6 MB, 72.2 MB
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Height);
        TGif G;
        G.Width = 16400, G.Height = C.Height;
        G.Global = {Red, Green, Blue, Gray};
        G.Indices.assign(size_t(3) * size_t(G.Width), 1); // three rows, then the cut
        const TBytes File = Build(G);
        TBitmap B;
        if (C.Read) {
            const TImageInfo I = LoadImage(File.data(), File.size() - 10, B, {}, "cut.gif");
            ASSERT_EQ(I.Notes.size(), 1u);
            EXPECT_EQ(I.Notes[0].rfind("truncated: 2 of 1000 rows read", 0), 0u) << I.Notes[0];
            EXPECT_EQ(PixelAt(B, 16399, 1), Bgra(Green));
            EXPECT_EQ(PixelAt(B, 0, 2), 0u);
        } else {
            try {
                LoadImage(File.data(), File.size() - 10, B, {}, "cut.gif");
                ADD_FAILURE() << "read";
            } catch (const EImageFile& E) {
                EXPECT_NE(std::string(E.what()).find("'cut.gif': the file is truncated"),
                          std::string::npos)
                    << E.what();
            }
        }
    }
}

// The ICC profile and XMP packet of application extensions are read, before the frame or
// after it; damaged, oversized or cut ones are left out with a note, never the picture.
TEST(GifCodec, ProfileAndXmpFromApplicationExtensions) {
    const TBytes Icc = Profile(1000);
    TBytes NoAcsp = Icc;
    NoAcsp[36] = 'x';
    // A packet whose bytes, read as lengths, jump far: only the ramp brings them back.
    const std::string Xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(600, '~') + "\xff\x01</x:xmpmeta>";
    const std::string Big = "ICC profile left out: it is over 16 MiB, the most one metadata "
                            "item may take";
    struct Case {
        const char* Name;
        std::vector<TBytes> Before, After;
        TBytes Icc;
        std::string Xmp;
        std::vector<std::string> Notes;
    };
    const std::vector<Case> Cases = {
        {"both before the frame",
         {AppExtension("ICCRGBG1012", Icc), XmpExtension(Xmp)},
         {},
         Icc,
         Xmp,
         {}},
        {"both after the frame",
         {},
         {XmpExtension(Xmp), AppExtension("ICCRGBG1012", Icc, 100)},
         Icc,
         Xmp,
         {}},
        {"the first of each is the file's",
         {AppExtension("ICCRGBG1012", Icc), AppExtension("ICCRGBG1012", NoAcsp), XmpExtension(Xmp),
          XmpExtension("<other/>")},
         {},
         Icc,
         Xmp,
         {}},
        {"other application extensions pass",
         {AppExtension("NETSCAPE2.0", {1, 0, 0}), AppExtension("ICCRGBG1013", Icc)},
         {},
         {},
         "",
         {}},
        {"a damaged profile",
         {AppExtension("ICCRGBG1012", NoAcsp)},
         {},
         {},
         "",
         {"ICC profile left out: it lacks the 'acsp' signature of its header"}},
        {"an empty profile",
         {AppExtension("ICCRGBG1012", {})},
         {},
         {},
         "",
         {"ICC profile left out: it is 0 bytes, shorter than its header and tag count"}},
        {"XMP in plain sub-blocks, without the ramp",
         {AppExtension("XMP DataXMP", {'<', 'x', '/', '>'})},
         {},
         {},
         "",
         {"XMP left out: its GIF extension lacks the closing ramp of bytes"}},
        {"a profile over 16 MiB",
         {AppExtension("ICCRGBG1012", Profile((16 << 20) + 1))},
         {},
         {},
         "",
         {Big}},
        {"a profile of 16 MiB",
         {AppExtension("ICCRGBG1012", Profile(16 << 20))},
         {},
         Profile(16 << 20),
         "",
         {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGif G;
        G.Global = {Red, Green, Blue, Gray};
        G.Indices = {0, 1, 2, 3};
        G.Before = C.Before, G.After = C.After;
        const TBytes File = Build(G);
        for (const bool Metadata : {true, false}) {
            SCOPED_TRACE(Metadata ? "metadata kept" : "metadata not read");
            TLoadOptions O;
            O.Metadata = Metadata;
            TBitmap B;
            const TImageInfo I = LoadImage(File.data(), File.size(), B, O, "t.gif");
            EXPECT_EQ(Row(B, 0),
                      (std::vector<uint32_t>{Bgra(Red), Bgra(Green), Bgra(Blue), Bgra(Gray)}));
            EXPECT_EQ(I.Metadata.Icc, Metadata ? C.Icc : TBytes{});
            EXPECT_EQ(I.Metadata.Xmp, Metadata ? C.Xmp : "");
            EXPECT_EQ(I.Notes, Metadata ? C.Notes : std::vector<std::string>{});
        }
    }
    // Cut inside an extension after the frame: the picture is whole, the piece is left out.
    TGif G;
    G.Global = {Red, Green, Blue, Gray};
    G.Indices = {0, 1, 2, 3};
    G.After = {XmpExtension(Xmp)};
    const TBytes File = Build(G);
    TBitmap B;
    const TImageInfo I = LoadImage(File.data(), File.size() - 100, B, {}, "t.gif");
    EXPECT_EQ(Row(B, 0), (std::vector<uint32_t>{Bgra(Red), Bgra(Green), Bgra(Blue), Bgra(Gray)}));
    EXPECT_EQ(I.Metadata.Xmp, "");
    EXPECT_EQ(I.Notes, (std::vector<std::string>{"XMP left out: the file ends inside it"}));
}

// Damaged rather than cut: refused, whatever rows came before.
TEST(GifCodec, DamagedDataIsRefused) {
    TGif G = Stripes(false);
    TBytes File = Build(G);
    // The first data sub-block's size byte, the code size before it; in the second block
    // (rows already decoded) put a code past any the table could hold yet.
    const size_t Data = File.size() - 1 /* trailer */ - Lzw(G.Indices, G.MinCode).size();
    const size_t Second = Data + 1 + 1 + 255;
    ASSERT_EQ(File[Data + 1], 255);
    ASSERT_EQ(File[Second], 255);
    for (size_t i = Second + 1; i < Second + 40; ++i) File[i] = 0xFF; // codes 31: unassigned
    TBitmap B;
    try {
        LoadImage(File.data(), File.size(), B, {}, "bad.gif");
        FAIL() << "damaged data read";
    } catch (const EImageFile& E) {
        const std::string M = E.what();
        EXPECT_NE(M.find("cannot decode GIF 'bad.gif'"), std::string::npos) << M;
        EXPECT_EQ(M.find("truncated"), std::string::npos) << M;
    }
}
