// The event swaps: a user's handler is never called while an operation runs, and every
// swapped event and setting is back in place afterwards, also when an exception passes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// The user's handlers: each one only counts its calls.
struct TUser {
    // Counts grow over the life of the object and are not reset between operations, so later
    // checks in a test include the calls of earlier ones.
    int Scan = 0, Pair = 0, Range = 0, Import = 0, Export = 0;
    void OnScan(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { ++Scan; }
    void OnPair(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { ++Pair; }
    void OnRange(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) {
        ++Range;
    }
    void OnImport(uint8_t&, void*, int32_t, int32_t) { ++Import; }
    void OnExport(uint8_t, void*, int32_t, int32_t) { ++Export; }

    // Binds to this object's address, so the TUser has to outlive every scan the component runs
    // with these handlers.
    void Install(TCustomEffects& E) {
        E.OnScan(TScanEvent::Bind<&TUser::OnScan>(this));
        E.OnScanPair(TScanPairEvent::Bind<&TUser::OnPair>(this));
        E.OnScanRange(TScanRangeEvent::Bind<&TUser::OnRange>(this));
        E.OnImport(TImportEvent::Bind<&TUser::OnImport>(this));
        E.OnExport(TExportEvent::Bind<&TUser::OnExport>(this));
    }
    // Binds each handler again and compares: an event equals the installed one only if both method
    // and object match, so a leftover internal handler is noticed.
    void ExpectInstalled(const TCustomEffects& E) {
        EXPECT_EQ(E.OnScan(), TScanEvent::Bind<&TUser::OnScan>(this));
        EXPECT_EQ(E.OnScanPair(), TScanPairEvent::Bind<&TUser::OnPair>(this));
        EXPECT_EQ(E.OnScanRange(), TScanRangeEvent::Bind<&TUser::OnRange>(this));
        EXPECT_EQ(E.OnImport(), TImportEvent::Bind<&TUser::OnImport>(this));
        EXPECT_EQ(E.OnExport(), TExportEvent::Bind<&TUser::OnExport>(this));
    }
};

// Steps that fail on their first call.
class TFailingEffects : public TEffects {
public:
    using TEffects::TEffects;

protected:
    // Invert reaches this step from inside its scan, at a moment when the component's own handler
    // stands in for the user's.
    void DoInvert(const TPixelRef&, int32_t&, int32_t&, void*, bool&) override {
        throw std::runtime_error("step");
    }
    void DoImport(uint8_t&, void*, int32_t, int32_t) override {
        throw std::runtime_error("import");
    }
    void DoExport(uint8_t, void*, int32_t, int32_t) override { throw std::runtime_error("export"); }
};

TEST(Events, UserHandlersAreNotCalledDuringOperations) {
    TEffects E(nullptr);
    TUser U;
    U.Install(E);
    TBitmap B;
    Make32(B, 4, 4);
    EXPECT_TRUE(E.Invert(&B, AllChannels));
    EXPECT_TRUE(E.Fill(&B, chRed, 3));
    TMemoryStream S;
    S.Write("ab", 2);
    E.Import(&S, &B, dtEven, 1, 0);
    E.Export(&S, &B, dtEven, 2, 1, 0);
    // Counts cannot be negative, so a sum of 0 proves that each one is 0.
    EXPECT_EQ(U.Scan + U.Pair + U.Range + U.Import + U.Export, 0);
    U.ExpectInstalled(E);
}

TEST(Events, NestedScansCallOnlyTheOutermostUserHandler) {
    TEffects E(nullptr);
    TUser U;
    U.Install(E);
    TBitmap B;
    Make32(B, 4, 4);
    EXPECT_TRUE(E.ScanRange(&B, MakeSize(2, 2), nullptr, nullptr, nullptr));
    // The range handler runs once per pixel, not once per range: 4 x 4 pixels give 16 calls,
    // although there are only four 2 x 2 ranges.
    EXPECT_EQ(U.Range, 16);
    EXPECT_EQ(U.Scan + U.Pair, 0);
    EXPECT_TRUE(E.ScanPair(&B, &B, nullptr, nullptr));
    // Range scanning added nothing to Pair, so these 16 calls all come from the pair scan just
    // made. The plain scan underneath still has to leave the user's OnScan alone.
    EXPECT_EQ(U.Pair, 16);
    EXPECT_EQ(U.Scan, 0);
    U.ExpectInstalled(E);
}

TEST(Events, RestoredWhenAnOperationStepRaises) {
    TFailingEffects E(nullptr);
    TUser U;
    U.Install(E);
    TBitmap B;
    Make32(B, 2, 2);
    EXPECT_THROW(E.Invert(&B, AllChannels), std::runtime_error);
    TMemoryStream S;
    S.Write("a", 1);
    EXPECT_THROW(E.Import(&S, &B, dtEven, 1, 0), std::runtime_error);
    EXPECT_THROW(E.Export(&S, &B, dtEven, 1, 1, 0), std::runtime_error);
    // Checked after three failures in a row on one component, which also shows that a failed
    // operation leaves it usable for the next.
    U.ExpectInstalled(E);
    EXPECT_EQ(U.Scan + U.Import + U.Export, 0);
}

TEST(Events, RestoredWhenAUserRangeHandlerRaisesInsideTheNestedScans) {
    TEffects E(nullptr);
    TUser U;
    U.Install(E);
    struct TThrower {
        void Handle(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) {
            throw std::runtime_error("user");
        }
    } T;
    // Replaces only the range handler, after Install, so the pair and scan events still belong to
    // U. The exception starts at the innermost point and passes through all three levels of scan,
    // each of which has an event to put back.
    E.OnScanRange(TScanRangeEvent::Bind<&TThrower::Handle>(&T));
    TBitmap B;
    Make32(B, 2, 2);
    EXPECT_THROW(E.ScanRange(&B, MakeSize(1, 1), nullptr, nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(E.OnScanRange(), TScanRangeEvent::Bind<&TThrower::Handle>(&T));
    EXPECT_EQ(E.OnScanPair(), TScanPairEvent::Bind<&TUser::OnPair>(&U));
    EXPECT_EQ(E.OnScan(), TScanEvent::Bind<&TUser::OnScan>(&U));
}

TEST(Events, RestoredWhenABadCursorMoveRaisesInsideThePairScan) {
    TEffects E(nullptr);
    TUser U;
    U.Install(E);
    struct TMover {
        // The cursor coordinates are passed by reference, so a handler may move the scan. Column
        // -4 lies outside the 2 x 2 bitmap, and the scan answers with an exception rather than
        // reading there.
        void Handle(const TPixelRef&, int32_t& H, int32_t&, const TLines&, void*, bool&) { H = -4; }
    } M;
    E.OnScanPair(TScanPairEvent::Bind<&TMover::Handle>(&M));
    TBitmap B;
    Make32(B, 2, 2);
    EXPECT_THROW(E.ScanPair(&B, &B, nullptr, nullptr), EInvalidGraphicOperation);
    EXPECT_EQ(E.OnScan(), TScanEvent::Bind<&TUser::OnScan>(&U));
}

TEST(Events, MaskedIsRestoredWhenTheMaskFillRaises) {
    // The base class has no Fill: fitting a mask onto a larger target raises.
    TCustomEffects C(nullptr);
    // Set to true because a new component starts with false; otherwise a setting that was switched
    // off and not restored would go unnoticed.
    C.Masked(true);
    TBitmap Target;
    // The mask is still empty, so the whole 3 x 3 target needs filling, and that is the call that
    // raises.
    EXPECT_THROW(C.ComputeMask(&Target, MakeSize(3, 3), true), EAbstractError);
    EXPECT_TRUE(C.Masked());
}

TEST(Events, OwnerFreesTheComponent) {
    auto* Owner = new TComponent(nullptr);
    // Passing Owner hands over ownership: deleting E here as well would free it twice.
    auto* E = new TEffects(Owner);
    EXPECT_EQ(Owner->ComponentCount(), 1);
    EXPECT_EQ(Owner->Components(0), E);
    delete Owner; // frees E with its bitmaps and shape points (checked by the sanitizers)
}

TEST(Events, ConstructorDefaults) {
    TEffects E(nullptr);
    EXPECT_FALSE(E.Masked());
    EXPECT_TRUE(E.TransparentRange());
    EXPECT_EQ(E.RangeType(), rtRect);
    EXPECT_EQ(E.PositivePixel(), Ones);
    EXPECT_EQ(E.NegativePixel(), Zeros);
    // The bitmaps exist from the start but are empty, so callers can size and fill them without
    // creating them first. An empty mask is distinct from Masked, which is off.
    ASSERT_NE(E.MaskBitmap(), nullptr);
    EXPECT_TRUE(E.MaskBitmap()->Empty());
    ASSERT_NE(E.RangeBitmap(), nullptr);
    EXPECT_TRUE(E.RangeBitmap()->Empty());
    ASSERT_NE(E.ShapePoints(), nullptr);
    EXPECT_EQ(E.ShapePoints()->Offset(), 2);
    EXPECT_EQ(E.ShapePoints()->ShapeType(), stTriangle0);
    // An unassigned event is the normal state, so scans have to test for it before calling a
    // handler.
    EXPECT_FALSE(E.OnScan().Assigned());
    EXPECT_FALSE(E.OnScanPair().Assigned());
    EXPECT_FALSE(E.OnScanRange().Assigned());
    EXPECT_FALSE(E.OnImport().Assigned());
    EXPECT_FALSE(E.OnExport().Assigned());
}

} // namespace
