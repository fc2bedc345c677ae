// A subclass built from the installed headers and library alone: it overrides a step and
// calls every protected helper that the installed class declares, so a helper declared
// there but defined only in the library's private headers fails this compile or link.
#include <effects.hpp>

#include <cstdio>

using namespace effects;

namespace {

class TCounting : public TEffects {
public:
    using TEffects::TEffects;
    int Inverted = 0;
    int Visited = 0;

    // Each protected helper once, on a 3 x 2 bitmap.
    bool Exercise() {
        TBitmap B;
        B.PixelFormat(pf32bit);
        B.SetSize(3, 2);
        FillUnmasked(&B, TPixel{10, 20, 30, 40});
        if (MaskingInEffect()) return false;
        if (!PointOperation(&B, Only(chRed), TScanEvent::Bind<&TCounting::Count>(this), nullptr))
            return false;
        if (!RunScan(TScanEvent::Bind<&TCounting::Count>(this), &B, nullptr)) return false;
        TBitmap T;
        T.Assign(&B);
        if (!RunPair(TScanPairEvent::Bind<&TCounting::CountPair>(this), &B, &T, nullptr))
            return false;
        if (!RunRange(TScanRangeEvent::Bind<&TCounting::CountRange>(this), &B, MakeSize(2, 2),
                      nullptr, nullptr))
            return false;
        return Visited == 4 * 6 && *B.ScanLine(1) == 10;
    }

protected:
    void DoInvert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                  bool& Continue) override {
        ++Inverted;
        TEffects::DoInvert(PixelRef, HorzIndex, VertIndex, Data, Continue);
    }
    void Count(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { ++Visited; }
    void CountPair(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { ++Visited; }
    void CountRange(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) {
        ++Visited;
    }
};

} // namespace

int main() {
    TCounting Effects(nullptr);
    if (!Effects.Exercise()) {
        std::fputs("a protected helper did not do its work\n", stderr);
        return 1;
    }
    TBitmap B;
    B.PixelFormat(pf32bit);
    B.SetSize(2, 2);
    Effects.Fill(&B, AllChannels, TPixel{1, 2, 3, 4});
    if (!Effects.Invert(&B, AllChannels) || Effects.Inverted != 4 || B.ScanLine(0)[0] != 254) {
        std::fputs("the overridden step was not called for every pixel\n", stderr);
        return 1;
    }
    return 0;
}
