// Mask fitting: MaskBitmap centred or stretched onto a size, and cut out under a placed
// source.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// Four different non-zero bytes, so that padding can be told from the default negative pixel,
// Zeros, and a swapped channel would show.
const TPixel Negative{0x01, 0x02, 0x03, 0x04};

class MaskFitting : public ::testing::Test {
protected:
    TEffects E{nullptr};
    TBitmap Target;

    void SetUp() override { E.NegativePixel(Negative); }
    void Mask(int32_t W, int32_t H) { Make32(*E.MaskBitmap(), W, H, 0x99); }
    TPixel MaskPx(int32_t x, int32_t y) { return Px(*E.MaskBitmap(), x, y); }
};

// Each axis is handled on its own. Width 10 onto 4 has 6 columns too many and loses 3 on each
// side; height 6 onto 10 lacks 4 rows and gets 2 on each side. Target pixel (0, 2) is therefore
// mask pixel (3, 0).
TEST_F(MaskFitting, CentredMaskIsCutAlongTheLongerAxisAndPaddedAlongTheShorter) {
    Mask(10, 6);
    E.ComputeMask(&Target, MakeSize(4, 10), false);
    ASSERT_EQ(Target.Width(), 4);
    ASSERT_EQ(Target.Height(), 10);
    EXPECT_EQ(Target.PixelFormat(), pf32bit);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (y < 2 || y >= 8)
                EXPECT_EQ(Px(Target, x, y), Negative);
            else
                EXPECT_EQ(Px(Target, x, y), MaskPx(x + 3, y - 2));
        }
}

// The low side gets the difference halved and truncated, 3 / 2 = 1. Cutting 7 to 4 drops column 0
// and columns 5 and 6; widening 4 to 7 pads column 0 and columns 5 and 6.
TEST_F(MaskFitting, OddSurplusGoesToTheHighSide) {
    Mask(7, 1);
    E.ComputeMask(&Target, MakeSize(4, 1), false);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Px(Target, x, 0), MaskPx(x + 1, 0));

    Mask(4, 1);
    E.ComputeMask(&Target, MakeSize(7, 1), false);
    for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(Px(Target, x, 0), x >= 1 && x < 5 ? MaskPx(x - 1, 0) : Negative);
}

TEST_F(MaskFitting, StretchedMaskCoversTheWholeTarget) {
    Mask(2, 2);
    E.ComputeMask(&Target, MakeSize(4, 4), true);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Px(Target, x, y), MaskPx(x / 2, y / 2));
}

TEST_F(MaskFitting, ShrunkMaskSelectsOnlyWhereAllCollapsedPixelsDid) {
    E.MaskBitmap()->PixelFormat(pf32bit);
    E.MaskBitmap()->SetSize(4, 2);
    FillAll(*E.MaskBitmap(), Ones);
    // Differs from Ones in a single bit. Pixels (2..3, 0..1) collapse into target pixel (1, 0),
    // and that bit has to survive, as in a bitwise AND, so the result no longer equals the
    // positive pixel.
    SetPx(*E.MaskBitmap(), 3, 1, TPixel{0xFF, 0xFF, 0xFF, 0xFE});
    E.ComputeMask(&Target, MakeSize(2, 1), true);
    EXPECT_EQ(Px(Target, 0, 0), Ones);
    EXPECT_EQ(Px(Target, 1, 0), (TPixel{0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST_F(MaskFitting, EmptyMaskBitmapGivesNegativePixelEverywhere) {
    for (bool Scale : {false, true}) {
        E.ComputeMask(&Target, MakeSize(3, 2), Scale);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(Target, x, y), Negative);
    }
}

// With equal sizes there is nothing to cut, pad or stretch, so both modes must give the same bytes
// as the mask.
TEST_F(MaskFitting, SameSizeIsACopyWithoutFill) {
    Mask(3, 2);
    Target.PixelFormat(pf32bit);
    for (bool Scale : {false, true}) {
        E.ComputeMask(&Target, MakeSize(3, 2), Scale);
        EXPECT_EQ(Bytes(Target, 4), Bytes(*E.MaskBitmap(), 4));
    }
}

TEST_F(MaskFitting, FillIgnoresMaskingAndRestoresIt) {
    Mask(2, 2);
    // If the padding were filled under this mask, no pixel would be selected and the corners would
    // not become Negative. The 2 x 2 mask lands at offset 1, so (1, 1) shows its Zeros.
    FillAll(*E.MaskBitmap(), Zeros); // would select nothing
    E.Masked(true);
    E.ComputeMask(&Target, MakeSize(4, 4), false);
    EXPECT_TRUE(E.Masked());
    EXPECT_EQ(Px(Target, 0, 0), Negative);
    EXPECT_EQ(Px(Target, 3, 3), Negative);
    EXPECT_EQ(Px(Target, 1, 1), Zeros);
}

TEST_F(MaskFitting, CutOutLiesUnderTheVisiblePartOfThePlacedSource) {
    Mask(10, 10);
    TBitmap Cut;
    // A 5 x 5 source at (-2, 8) in a 10 x 10 area is visible in columns 0..2 and rows 8..9, hence
    // a 3 x 2 cut whose first pixel is mask pixel (0, 8).
    E.ComputeMask(&Cut, MakeSize(5, 5), MakeSize(10, 10), -2, 8);
    ASSERT_EQ(Cut.Width(), 3);
    ASSERT_EQ(Cut.Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(Cut, x, y), MaskPx(x, y + 8));
}

TEST_F(MaskFitting, CutOutMatchesComputeBitmap) {
    Mask(6, 6);
    TBitmap Source, Part, Cut;
    Make32(Source, 4, 4);
    int32_t X = 3, Y = -1;
    // X and Y are passed by reference and afterwards tell where the visible part begins, here (3,
    // 0). The mask call below therefore repeats the original position as literals.
    EXPECT_TRUE(E.ComputeBitmap(&Source, &Part, MakeSize(6, 6), X, Y));
    E.ComputeMask(&Cut, MakeSize(4, 4), MakeSize(6, 6), 3, -1);
    ASSERT_EQ(Cut.Width(), Part.Width());
    ASSERT_EQ(Cut.Height(), Part.Height());
    EXPECT_EQ(Px(Cut, 0, 0), MaskPx(X, Y));
}

TEST_F(MaskFitting, CorrectMaskReplacesMaskBitmap) {
    Mask(3, 2);
    const auto Before = Bytes(*E.MaskBitmap(), 4);
    E.CorrectMask(MakeSize(3, 2), false);
    EXPECT_EQ(Bytes(*E.MaskBitmap(), 4), Before);

    E.CorrectMask(MakeSize(6, 4), true);
    ASSERT_EQ(E.MaskBitmap()->Width(), 6);
    // Doubling the size maps target (5, 3) back to mask pixel (2, 1), whose first two bytes are
    // its coordinates.
    EXPECT_EQ(Px(*E.MaskBitmap(), 5, 3), (TPixel{2, 1, 0x99, 0x43}));
}

class TFailingFit : public TEffects {
public:
    using TEffects::TEffects;
    // Damages the target before throwing, so fitting directly into the current mask would be
    // visible. Declaring this override hides the cut-out overload, which the using line brings
    // back.
    void ComputeMask(TBitmap* TargetBitmap, tagSIZE TargetSize, bool) override {
        TargetBitmap->SetSize(TargetSize.cx, TargetSize.cy);
        throw std::runtime_error("fit");
    }
    using TEffects::ComputeMask;
};

TEST(CorrectMask, KeepsTheOldMaskWhenFittingFails) {
    TFailingFit E(nullptr);
    TBitmap* Old = E.MaskBitmap();
    Make32(*Old, 2, 2);
    EXPECT_THROW(E.CorrectMask(MakeSize(5, 5), true), std::runtime_error);
    EXPECT_EQ(E.MaskBitmap(), Old);
    // A width of 5 would mean that CorrectMask had worked on the old bitmap itself; it has to fit
    // into another one and replace the mask only on success.
    EXPECT_EQ(Old->Width(), 2);
}

} // namespace

namespace {

TEST(MaskBitmapProperty, NoneCountsAsAnEmptyMask) {
    TEffects E(nullptr);
    delete E.MaskBitmap(); // the write does not free the old object
    // Must follow the delete directly, as the component keeps the dangling pointer until then.
    E.MaskBitmap(nullptr);
    E.Masked(true);
    TScanRecorder R;
    E.OnScan(R.Event());
    TBitmap B;
    Make32(B, 2, 2);
    EXPECT_TRUE(E.ScanBitmap(&B, nullptr, nullptr));
    // Although Masked is on, no mask means no restriction, so all 2 x 2 pixels are visited.
    EXPECT_EQ(R.Visits.size(), 4u);
    TBitmap Target;
    E.ComputeMask(&Target, MakeSize(2, 1), true);
    EXPECT_EQ(Px(Target, 1, 0), Zeros);
    TBitmap Cut;
    E.ComputeMask(&Cut, MakeSize(2, 2), MakeSize(4, 4), 1, 1);
    EXPECT_EQ(Cut.Width(), 2);
    E.CorrectMask(MakeSize(3, 3), false);
    // CorrectMask has to create a bitmap here, since there was none to replace.
    ASSERT_NE(E.MaskBitmap(), nullptr);
    EXPECT_EQ(E.MaskBitmap()->Width(), 3);
}

TEST(MaskBitmapProperty, ReplacedObjectIsOwnedAndFreedByTheComponent) {
    auto* E = new TEffects(nullptr);
    delete E->MaskBitmap();
    auto* Mine = new TBitmap;
    Make32(*Mine, 1, 1);
    // From here on the component owns Mine, so the test must not delete it.
    E->MaskBitmap(Mine);
    EXPECT_EQ(E->MaskBitmap(), Mine);
    delete E; // frees Mine (the sanitizers report a leak or double free otherwise)
}

} // namespace
