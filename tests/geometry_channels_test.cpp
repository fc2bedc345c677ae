// Channel separation into gray bitmaps and assembly from them.
#include <gtest/gtest.h>

#include "effects/Effects.h"
#include "geometry_support.h"

using namespace effects;

using namespace GeoTest;

namespace {

uint8_t Gray(const TGrayBitmap& G, int32_t X, int32_t Y) {
    return G.ScanLine(Y)[X];
}

// Pixels differ from each other while W is at most 16 and the sum stays below 256; beyond that the
// cast wraps. With Base 0xC0, pixel (1, 1) holds 0xD1.
void FillGray(TGrayBitmap& G, int32_t W, int32_t H, uint8_t Base) {
    G.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) G.ScanLine(y)[x] = static_cast<uint8_t>(Base + 16 * y + x);
}

// Requires 8 bits per pixel and 256 entries where entry i is (i, i, i, 0), so that a pixel byte is
// shown as the gray of the same value.
bool HasGrayTable(const TGrayBitmap& G) {
    const auto Table = G.Colors();
    if (G.PixelFormat() != pf8bit || Table.size() != 256) return false;
    for (int i = 0; i < 256; ++i) {
        const auto V = static_cast<uint8_t>(i);
        if (!(Table[static_cast<size_t>(i)] == TPaletteEntry{V, V, V, 0})) return false;
    }
    return true;
}

} // namespace

TEST(GeometryChannels, SeparateThenAssembleGivesBackThePixels) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 7, 5);
    TGrayBitmap B, G, R, A;
    // The slots go in the order blue, green, red, alpha; Assemble takes the same order, which
    // makes the round trip possible.
    ASSERT_TRUE(E.Separate(&S, TGrayBitmaps{&B, &G, &R, &A}));
    for (TGrayBitmap* Gr : {&B, &G, &R, &A}) {
        EXPECT_EQ(Gr->Width(), 7);
        EXPECT_EQ(Gr->Height(), 5);
        EXPECT_TRUE(HasGrayTable(*Gr));
    }
    EXPECT_EQ(Gray(A, 3, 2), Px(S, 3, 2)[chAlpha]);
    EXPECT_EQ(Gray(B, 6, 4), 6);
    ASSERT_TRUE(E.Assemble(TGrayBitmaps{&B, &G, &R, &A}, &T));
    EXPECT_EQ(T.PixelFormat(), pf32bit);
    EXPECT_EQ(T.Width(), 7);
    EXPECT_EQ(T.Height(), 5);
    // Comparing the raw bytes covers the alpha channel as well as the colours.
    EXPECT_EQ(Bytes(T), Bytes(S));
}

TEST(GeometryChannels, SeparateOneChannelSizesItsGrayBitmapAndCopiesTheBytes) {
    TEffects E(nullptr);
    TBitmap S;
    S.PixelFormat(pf24bit);
    S.SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            S.Canvas()->Pixels(x, y, RGB(static_cast<uint8_t>(10 * x + y), 0, 99));
    TGrayBitmap R;
    // A wrong size and a missing palette beforehand show that Separate sets up both the dimensions
    // and the gray table itself.
    R.SetSize(9, 9);
    R.DeletePalette();
    ASSERT_TRUE(E.Separate(&S, &R, chRed));
    // The 24-bit source is converted in place, so the caller's bitmap has a new format after the
    // call.
    EXPECT_EQ(S.PixelFormat(), pf32bit);
    ASSERT_EQ(R.Width(), 3);
    ASSERT_EQ(R.Height(), 2);
    EXPECT_TRUE(HasGrayTable(R));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Gray(R, x, y), 10 * x + y);
}

TEST(GeometryChannels, OneGrayBitmapForTwoChannelsHoldsTheLaterOne) {
    TEffects E(nullptr);
    TBitmap S;
    Pattern(S, 4, 3);
    TGrayBitmap G;
    // The same bitmap stands in the green and alpha slots. Alpha comes later in the channel order,
    // so its bytes replace the green ones.
    ASSERT_TRUE(E.Separate(&S, TGrayBitmaps{nullptr, &G, nullptr, &G}));
    EXPECT_EQ(Gray(G, 2, 1), Px(S, 2, 1)[chAlpha]);
}

TEST(GeometryChannels, AssembleTakesTheSmallestWidthAndHeight) {
    TEffects E(nullptr);
    TGrayBitmap Wide, Tall;
    // The bases 0x00 and 0x80 keep the two value ranges apart, so mixed-up channels would show.
    FillGray(Wide, 5, 3, 0x00);
    FillGray(Tall, 4, 6, 0x80);
    TBitmap T;
    Pattern(T, 2, 2);
    // The target becomes min(5, 4) x min(3, 6) = 4 x 3, growing from 2 x 2. Null slots take no
    // part in the minimum and leave their channels unwritten.
    ASSERT_TRUE(E.Assemble(TGrayBitmaps{&Wide, nullptr, &Tall, nullptr}, &T));
    ASSERT_EQ(T.Width(), 4);
    ASSERT_EQ(T.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Px(T, x, y)[chBlue], Gray(Wide, x, y));
            EXPECT_EQ(Px(T, x, y)[chRed], Gray(Tall, x, y));
        }
    // Green and alpha are left alone where the old picture reached.
    EXPECT_EQ(Px(T, 1, 1)[chGreen], 1);
    // Pixel (1, 1) lies inside the old 2 x 2 picture and so keeps the alpha it had from Pattern.
    EXPECT_EQ(Px(T, 1, 1)[chAlpha], 0x40 + 8 + 1);
}

TEST(GeometryChannels, AssembleOneChannelResizesTheTargetAndKeepsTheOthers) {
    TEffects E(nullptr);
    TGrayBitmap G;
    FillGray(G, 3, 4, 0x20);
    // Assemble gives its gray source the gray table again, so the source bitmap is changed too and
    // not just read.
    G.DeletePalette();
    TBitmap T;
    Pattern(T, 5, 2);
    ASSERT_TRUE(E.Assemble(&G, &T, chGreen));
    EXPECT_TRUE(HasGrayTable(G));
    ASSERT_EQ(T.Width(), 3);
    ASSERT_EQ(T.Height(), 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(T, x, y)[chGreen], Gray(G, x, y));
    // Pixel (2, 1) lies in the overlap of the old 5 x 2 and the new 3 x 4, where the channels
    // other than green must survive the resize.
    EXPECT_EQ(Px(T, 2, 1)[chBlue], 2);
    EXPECT_EQ(Px(T, 2, 1)[chAlpha], 0x40 + 8 + 2);
}

TEST(GeometryChannels, MaskedOutPixelsAreNeitherReadNorWritten) {
    TEffects E(nullptr);
    // Pixels with an even coordinate sum are let through; the others are masked out.
    SetMask(E, 3, 2, [](int32_t X, int32_t Y) { return (X + Y) % 2 == 0; });
    TBitmap S;
    Pattern(S, 3, 2);
    TGrayBitmap G;
    FillGray(G, 3, 2, 0xC0); // the resize keeps these bytes in the overlap
    ASSERT_TRUE(E.Separate(&S, &G, chBlue));
    // Pixel (2, 0) is let through and receives its blue value 2, while (1, 0) is masked out and
    // keeps 0xC1 from the fill.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(Gray(G, x, y), (x + y) % 2 == 0 ? x : 0xC0 + 16 * y + x);

    TBitmap T;
    Pattern(T, 3, 2, 0x33);
    const TPixel Kept = Px(T, 1, 0);
    // Separate has overwritten the pixels that were let through, so the known values are filled in
    // again before the opposite direction.
    FillGray(G, 3, 2, 0xC0);
    ASSERT_TRUE(E.Assemble(&G, &T, chRed));
    EXPECT_EQ(Px(T, 1, 0), Kept);
    EXPECT_EQ(Px(T, 0, 0)[chRed], 0xC0);
    EXPECT_EQ(Px(T, 1, 1)[chRed], 0xC0 + 16 + 1);
}

TEST(GeometryChannels, FailuresAndEmptyCases) {
    TEffects E(nullptr);
    TBitmap Empty;
    Empty.SetSize(0, 3);
    TGrayBitmap G;
    FillGray(G, 2, 2, 0);
    // An empty source gives false and also empties the gray bitmap, which had 2 x 2 pixels before.
    EXPECT_FALSE(E.Separate(&Empty, &G, chAlpha));
    EXPECT_TRUE(G.Empty());

    // No gray bitmap given: the scan still runs and converts.
    TBitmap S;
    S.PixelFormat(pf24bit);
    S.SetSize(2, 2);
    EXPECT_TRUE(E.Separate(&S, TGrayBitmaps{}));
    EXPECT_EQ(S.PixelFormat(), pf32bit);

    // An empty gray bitmap leaves an empty target.
    TBitmap T;
    Pattern(T, 2, 2);
    TGrayBitmap None;
    EXPECT_FALSE(E.Assemble(&None, &T, chRed));
    EXPECT_TRUE(T.Empty());
}

// An empty colour bitmap (or gray bitmaps without pixels for Assemble) gives false and
// keeps the colour bitmap's format, as every other operation does with an empty bitmap:
// in either route, with or without a mask.
TEST(GeometryChannels, EmptyBitmapsKeepTheirFormat) {
    // Adds no behaviour. Its only purpose is a dynamic type other than TEffects, which selects the
    // other route through the operations.
    struct TDescendant : TEffects {
        TDescendant() : TEffects(nullptr) {}
    };
    TEffects Plain(nullptr);
    TDescendant Descendant;
    // The cast gives both list elements the same pointer type; without it the element type of the
    // braced list could not be deduced. With 2 objects, 2 mask states, 4 formats and 3 sizes, the
    // checks below run for 48 combinations.
    for (TEffects* E : {&Plain, static_cast<TEffects*>(&Descendant)})
        for (const bool Masked : {false, true})
            for (const TPixelFormat F : {pf1bit, pf8bit, pf24bit, pf32bit})
                for (const std::pair<int, int>& Size :
                     {std::pair{0, 0}, std::pair{0, 3}, std::pair{4, 0}}) {
                    // Plain names, not a structured binding: clang 14 does not let a lambda
                    // capture those.
                    const int W = Size.first, H = Size.second;
                    SCOPED_TRACE(std::string(E == &Plain ? "TEffects" : "descendant") +
                                 (Masked ? ", masked" : "") + ", format " + std::to_string(int(F)) +
                                 ", " + std::to_string(W) + " x " + std::to_string(H));
                    // The two objects are reused over the combinations, so the mask state is set
                    // anew each time.
                    E->Masked(Masked);
                    if (Masked) Pattern(*E->MaskBitmap(), 3, 3);
                    // Builds fresh bitmaps for each operation, so that a format or size changed by
                    // one cannot hide a fault in the next. The gray bitmaps share the empty size,
                    // which leaves Assemble without pixels as well.
                    const auto Check = [&](const char* What, auto&& Run) {
                        SCOPED_TRACE(What);
                        TBitmap B;
                        B.PixelFormat(F);
                        B.SetSize(W, H);
                        std::array<TGrayBitmap, 4> G;
                        for (TGrayBitmap& Gr : G) Gr.SetSize(W, H);
                        EXPECT_FALSE(Run(B, G));
                        EXPECT_EQ(B.PixelFormat(), F);
                        // An empty size is kept as it is: 0 x 3 must not turn into 0 x 0.
                        EXPECT_EQ(B.Width(), W);
                        EXPECT_EQ(B.Height(), H);
                    };
                    using TGrays = std::array<TGrayBitmap, 4>;
                    Check("Separate", [&](TBitmap& B, TGrays& G) {
                        return E->Separate(&B, TGrayBitmaps{&G[0], &G[1], &G[2], &G[3]});
                    });
                    Check("Separate channel",
                          [&](TBitmap& B, TGrays& G) { return E->Separate(&B, &G[1], chRed); });
                    Check("Separate to nothing",
                          [&](TBitmap& B, TGrays&) { return E->Separate(&B, TGrayBitmaps{}); });
                    Check("Assemble", [&](TBitmap& B, TGrays& G) {
                        return E->Assemble(TGrayBitmaps{&G[0], &G[1], &G[2], &G[3]}, &B);
                    });
                    Check("Assemble channel",
                          [&](TBitmap& B, TGrays& G) { return E->Assemble(&G[2], &B, chAlpha); });
                }
}

TEST(GeometryChannels, AssembleWithoutAnyGrayBitmapLeavesTheTargetAlone) {
    TEffects E(nullptr);
    TBitmap T;
    T.PixelFormat(pf24bit);
    T.SetSize(3, 2);
    T.Canvas()->Pixels(1, 1, RGB(1, 2, 3));
    const auto Before = Bytes(T);
    // With no gray bitmap there is no size to take, so the result is false and the target is not
    // even converted to 32 bits. Separate without gray bitmaps returns true instead.
    EXPECT_FALSE(E.Assemble(TGrayBitmaps{}, &T));
    // The channel overload names one gray bitmap: a null one is a null argument.
    EXPECT_THROW(E.Assemble(nullptr, &T, chBlue), EInvalidGraphicOperation);
    EXPECT_EQ(T.Width(), 3);
    EXPECT_EQ(T.Height(), 2);
    EXPECT_EQ(T.PixelFormat(), pf24bit);
    // Compared after both calls, so this also covers the one that throws.
    EXPECT_EQ(Bytes(T), Before);
}

TEST(GeometryChannels, UserScanHandlerIsNotCalledAndComesBack) {
    TEffects E(nullptr);
    TUserHandlers U;
    // Both operations must put this handler back after their own work, even though they never call
    // it.
    E.OnScan(U.ScanEvent());
    TBitmap S;
    Pattern(S, 3, 3);
    TGrayBitmap G;
    ASSERT_TRUE(E.Separate(&S, &G, chGreen));
    // The former source is now the target: its red channel receives its own green values, and
    // green at (1, 2) is the row number 2.
    ASSERT_TRUE(E.Assemble(&G, &S, chRed));
    EXPECT_EQ(U.Calls, 0);
    EXPECT_EQ(E.OnScan(), U.ScanEvent());
    EXPECT_EQ(Px(S, 1, 2)[chRed], 2);
}
