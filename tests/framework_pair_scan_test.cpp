// The pair scan: the pixel scan of one bitmap with the rows of a second at hand.
#include <gtest/gtest.h>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// Runs ScanPair over a first bitmap and checks which pixels the bound handler is given and which
// rows of the second bitmap come with them. The recorder appends each call to parallel vectors and
// then runs the optional Action, which may rewrite the cursor or clear Continue. HorzIndex is a
// byte offset into a 32-bit row, hence the division by 4. The event has to be assigned to
// OnScanPair before the scan starts.
struct TPairRecorder {
    std::vector<TVisit> Visits;
    std::vector<TLines> Lines;
    std::vector<void*> Datas;
    std::function<void(const TPixelRef&, int32_t&, int32_t&, const TLines&, bool&)> Action;

    void Handle(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, const TLines& L,
                void* Data, bool& Continue) {
        Visits.push_back({HorzIndex / 4, VertIndex});
        Lines.push_back(L);
        Datas.push_back(Data);
        // Runs after the recording, so Visits holds the position the scan passed in, even when
        // Action rewrites it.
        if (Action) Action(PixelRef, HorzIndex, VertIndex, L, Continue);
    }
    // The event carries the address of this recorder, which must therefore outlive the scans that
    // use it.
    TScanPairEvent Event() { return TScanPairEvent::Bind<&TPairRecorder::Handle>(this); }
};

class PairScan : public ::testing::Test {
protected:
    TEffects E{nullptr};
    TBitmap First, Second;
    TPairRecorder R;
};

TEST_F(PairScan, EitherEmptyBitmapIsRefusedWithoutConversion) {
    E.OnScanPair(R.Event());
    First.PixelFormat(pf24bit);
    First.SetSize(2, 2);
    // Second gets a format but no size and so stays empty; both argument orders are tried below.
    Second.PixelFormat(pf24bit);
    EXPECT_FALSE(E.ScanPair(&First, &Second, nullptr, nullptr));
    EXPECT_FALSE(E.ScanPair(&Second, &First, nullptr, nullptr));
    EXPECT_EQ(First.PixelFormat(), pf24bit);
    EXPECT_TRUE(R.Visits.empty());
}

TEST_F(PairScan, HandsRowsOfTheSecondBitmapForEveryPixelOfTheFirst) {
    // The sizes differ on purpose: the 6 visits come from 3 x 2, the 3 row pointers from the
    // height of Second.
    Make32(First, 3, 2);
    Second.PixelFormat(pf24bit);
    Second.SetSize(2, 3);
    int Token = 0;
    E.OnScanPair(R.Event());
    EXPECT_TRUE(E.ScanPair(&First, &Second, &Token, nullptr));
    EXPECT_EQ(Second.PixelFormat(), pf32bit);
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    for (size_t i = 0; i < R.Visits.size(); ++i) {
        ASSERT_EQ(R.Lines[i].size(), 3u);
        for (int32_t Row = 0; Row < 3; ++Row)
            EXPECT_EQ(R.Lines[i][size_t(Row)], Second.ScanLine(Row));
        EXPECT_EQ(R.Datas[i], &Token);
    }
}

TEST_F(PairScan, UnassignedPairEventWalksEverythingAndChangesNothing) {
    Make32(First, 3, 3);
    Second.PixelFormat(pf24bit);
    Second.SetSize(3, 3);
    const auto Before = Bytes(First, 4);
    // A user pixel handler counts the walk: it must not be called.
    TScanRecorder UserScan;
    E.OnScan(UserScan.Event());
    EXPECT_TRUE(E.ScanPair(&First, &Second, nullptr, nullptr));
    EXPECT_EQ(First.PixelFormat(), pf32bit);
    EXPECT_EQ(Second.PixelFormat(), pf32bit);
    EXPECT_EQ(Bytes(First, 4), Before);
    EXPECT_TRUE(UserScan.Visits.empty());
    // Whatever the scan does with OnScan internally, the user's handler has to be in place again
    // afterwards.
    EXPECT_EQ(E.OnScan(), UserScan.Event());
}

TEST_F(PairScan, SameBitmapOnBothSidesShiftsRowsLeft) {
    Make32(First, 4, 2);
    R.Action = [](const TPixelRef& P, int32_t& H, int32_t& V, const TLines& L, bool&) {
        // A row has 16 bytes, so the pixel at offset 12 has no right neighbour to copy. Source and
        // target are the same memory; going left to right, each source pixel is read before it is
        // overwritten.
        if (H < 12)
            for (int c = 0; c < 4; ++c) *P[c] = L[size_t(V)][H + 4 + c];
    };
    E.OnScanPair(R.Event());
    TBitmap Expected;
    Make32(Expected, 4, 2);
    EXPECT_TRUE(E.ScanPair(&First, &First, nullptr, nullptr));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(First, x, y), Px(Expected, x + 1, y));
        EXPECT_EQ(Px(First, 3, y), Px(Expected, 3, y));
    }
}

TEST_F(PairScan, PairHandlerStopsAndMovesTheCursor) {
    Make32(First, 3, 3);
    Make32(Second, 1, 1);
    R.Action = [](const TPixelRef&, int32_t&, int32_t&, const TLines&, bool& C) { C = false; };
    E.OnScanPair(R.Event());
    EXPECT_TRUE(E.ScanPair(&First, &Second, nullptr, nullptr));
    EXPECT_EQ(R.Visits.size(), 1u);

    R = TPairRecorder{};
    R.Action = [](const TPixelRef&, int32_t& H, int32_t& V, const TLines&, bool&) {
        if (V == 0) {
            // Offset 8 in row 2 is pixel (2, 2), the last one, so the scan visits it and ends.
            H = 8;
            V = 2;
        }
    };
    E.OnScanPair(R.Event());
    EXPECT_TRUE(E.ScanPair(&First, &Second, nullptr, nullptr));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{0, 0}, {2, 2}}));
}

TEST_F(PairScan, MaskSelectsPixelsOfTheFirstBitmap) {
    Make32(First, 2, 2);
    Make32(Second, 2, 2);
    TBitmap Mask;
    Make32(Mask, 2, 2);
    FillAll(Mask, Zeros);
    SetPx(Mask, 1, 0, Ones);
    E.Masked(true);
    E.OnScanPair(R.Event());
    EXPECT_TRUE(E.ScanPair(&First, &Second, nullptr, &Mask));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{1, 0}}));
}

} // namespace
