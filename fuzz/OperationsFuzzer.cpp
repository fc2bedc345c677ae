// Every operation of TEffects and the three scans on small random bitmaps, with parameters
// out of their ranges (NaN and huge angles, radii, cell sizes, insert positions), masks of
// every size, and handlers that move the scan cursor. An operation returns or raises the
// library's own error; it never touches memory outside its bitmaps, never calls a handler
// the caller assigned, and puts every event and setting back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzBitmaps.h"
#include "effects/Effects.h"

using namespace fuzzbitmaps;

namespace {

void Check(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "operations: %s\n", What);
        std::abort();
    }
}

// Handlers of the caller's own: an operation must not call them. The scans called directly
// do, and these handlers then check what they are handed and steer the cursor by the input.
class THandlers {
public:
    THandlers(FuzzedDataProvider& In, TBitmap*& Scanned, TBitmap*& Rows)
        : FIn(In), FScanned(Scanned), FRows(Rows) {}

    bool InOperation = false;
    tagSIZE CellSize{};

    void Scan(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void*,
              bool& Continue) {
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void ScanPair(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                  const TLines& Lines, void*, bool& Continue) {
        Check(FRows && Lines.size() == static_cast<size_t>(FRows->Height()),
              "the pair scan's rows are not the second bitmap's");
        for (size_t i = 0; i < Lines.size(); ++i)
            Check(Lines[i] == FRows->ScanLine(static_cast<int32_t>(i)), "a row pointer is stale");
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void ScanRange(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                   int32_t RangeIndex, const TRect& Rect, void*, bool& Continue) {
        Check(RangeIndex >= 0 && RangeIndex < 0xFFFFFF, "a range number out of range");
        const int32_t Column = HorzIndex / PixelSize;
        Check(Rect.Left <= Column && Column < Rect.Right && Rect.Top <= VertIndex &&
                  VertIndex < Rect.Bottom,
              "the cell does not contain its pixel");
        Check(Rect.Left % CellSize.cx == 0 && Rect.Top % CellSize.cy == 0,
              "the cell is off the grid");
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void Import(uint8_t&, void*, int32_t, int32_t) { Check(!InOperation, "OnImport called"); }
    void Export(uint8_t, void*, int32_t, int32_t) { Check(!InOperation, "OnExport called"); }

private:
    void Visit(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, bool& Continue) {
        Check(!InOperation, "a handler the caller assigned ran during an operation");
        const TBitmap& B = *FScanned;
        Check(B.PixelFormat() == pf32bit, "the scanned bitmap is not pf32bit");
        Check(VertIndex >= 0 && VertIndex < B.Height() && HorzIndex >= 0 &&
                  HorzIndex < 4 * B.Width() && HorzIndex % 4 == 0,
              "the cursor is outside the bitmap");
        for (int c = 0; c < 4; ++c)
            Check(PixelRef[c] == B.ScanLine(VertIndex) + HorzIndex + c,
                  "the pixel is not the cursor's");
        *PixelRef[chBlue] = static_cast<uint8_t>(*PixelRef[chBlue] + 1);
        if (++FCalls > 64) return; // then the scan runs to its end
        switch (FIn.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            HorzIndex = SmallOrAny(FIn, -8, 4 * B.Width() + 8);
            break;
        case 1:
            VertIndex = SmallOrAny(FIn, -2, B.Height() + 2);
            break;
        case 2:
            HorzIndex = 4 * FIn.ConsumeIntegralInRange<int32_t>(0, B.Width());
            VertIndex = FIn.ConsumeIntegralInRange<int32_t>(0, B.Height());
            break;
        case 3:
            Continue = false;
            break;
        default:
            break;
        }
    }

    FuzzedDataProvider& FIn;
    TBitmap*& FScanned;
    TBitmap*& FRows;
    int FCalls = 0;
};

TSelection PickSelection(FuzzedDataProvider& In) {
    const auto Bits = In.ConsumeIntegral<uint8_t>();
    return TSelection{(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0};
}

TChannel PickChannel(FuzzedDataProvider& In) {
    return static_cast<TChannel>(In.ConsumeIntegralInRange<int>(chBlue, chAlpha));
}

TPixel PickPixel(FuzzedDataProvider& In) {
    return TPixel{In.ConsumeIntegral<uint8_t>(), In.ConsumeIntegral<uint8_t>(),
                  In.ConsumeIntegral<uint8_t>(), In.ConsumeIntegral<uint8_t>()};
}

template <class T, size_t N> std::array<T, N> PickArray(FuzzedDataProvider& In) {
    std::array<T, N> A{};
    for (T& V : A) V = In.ConsumeIntegral<T>();
    return A;
}

TIncrements PickIncrements(FuzzedDataProvider& In) {
    TIncrements A{};
    for (TIncrement& V : A) V = static_cast<TIncrement>(SmallOrAny(In, -300, 300));
    return A;
}

TChangeTypes PickChangeTypes(FuzzedDataProvider& In) {
    TChangeTypes A{};
    for (TChangeType& V : A) V = In.ConsumeBool() ? ctNotEqual : ctEqual;
    return A;
}

tagSIZE PickCellSize(FuzzedDataProvider& In) {
    return MakeSize(SmallOrAny(In, -1, 20), SmallOrAny(In, -1, 20));
}

// A mask that selects some pixels: each is the positive pixel or a random one.
std::unique_ptr<TBitmap> MakeMask(FuzzedDataProvider& In, const TPixel& Positive) {
    auto M = std::make_unique<TBitmap>();
    M->PixelFormat(pf32bit);
    M->SetSize(In.ConsumeIntegralInRange<int32_t>(0, 20),
               In.ConsumeIntegralInRange<int32_t>(0, 20));
    for (int32_t y = 0; y < M->Height(); ++y)
        for (int32_t x = 0; x < M->Width(); ++x) {
            const TPixel P = In.ConsumeBool() ? Positive : PickPixel(In);
            std::copy(P.begin(), P.end(), M->ScanLine(y) + 4 * x);
        }
    if (In.ConsumeBool()) M->PixelFormat(PickFormat(In));
    return M;
}

std::unique_ptr<TGrayBitmap> MakeGray(FuzzedDataProvider& In) {
    auto G = std::make_unique<TGrayBitmap>();
    G->SetSize(In.ConsumeIntegralInRange<int32_t>(0, 18),
               In.ConsumeIntegralInRange<int32_t>(0, 18));
    for (int32_t y = 0; y < G->Height(); ++y)
        for (int32_t x = 0; x < G->Width(); ++x) G->ScanLine(y)[x] = In.ConsumeIntegral<uint8_t>();
    if (In.ConsumeIntegralInRange<int>(0, 7) == 0) G->PixelFormat(PickFormat(In));
    return G;
}

// Reads every pixel byte of every row, so that a bitmap left with a wrong size or format
// record shows up under the address sanitizer.
void Touch(const TBitmap* B) {
    if (!B) return;
    Check(B->Width() >= 0 && B->Height() >= 0, "a negative size");
    Check(B->PixelFormat() != pfCustom, "a bitmap in pfCustom");
    volatile uint8_t Sum = 0;
    const size_t Row = (static_cast<size_t>(B->Width()) * BitsOf(B->PixelFormat()) + 7) / 8;
    for (int32_t y = 0; y < B->Height(); ++y)
        for (size_t i = 0; i < Row; ++i) Sum = static_cast<uint8_t>(Sum + B->ScanLine(y)[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider In(Data, Size);
    TEffects E(nullptr);
    const int Operation = In.ConsumeIntegralInRange<int>(0, 41);

    auto SourceOwned = MakeBitmap(In, 16);
    auto TargetOwned = MakeBitmap(In, 16);
    TBitmap* Source = SourceOwned.get();
    // Source and target may be one bitmap.
    TBitmap* Target = In.ConsumeIntegralInRange<int>(0, 7) == 0 ? Source : TargetOwned.get();

    TPixel Positive = E.PositivePixel();
    switch (In.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        Positive = PickPixel(In);
        break;
    case 1:
        Positive = TPixel{0xFF, 0xFF, 0xFF, 0};
        break;
    default:
        break;
    }
    E.PositivePixel(Positive);
    E.NegativePixel(PickPixel(In));
    const bool Masked = In.ConsumeBool();
    E.Masked(Masked);
    if (In.ConsumeBool()) {
        const auto M = MakeMask(In, Positive);
        E.MaskBitmap()->Assign(M.get());
    }
    const auto RangeType = static_cast<TRangeType>(In.ConsumeIntegralInRange<int>(rtRect, rtCross));
    E.RangeType(RangeType);
    E.TransparentRange(In.ConsumeBool());
    E.ShapePoints()->Offset(SmallOrAny(In, -3, 8));

    TBitmap* Scanned = nullptr;
    TBitmap* Rows = nullptr;
    THandlers H(In, Scanned, Rows);
    const auto OnScan = TScanEvent::Bind<&THandlers::Scan>(&H);
    const auto OnScanPair = TScanPairEvent::Bind<&THandlers::ScanPair>(&H);
    const auto OnScanRange = TScanRangeEvent::Bind<&THandlers::ScanRange>(&H);
    const auto OnImport = TImportEvent::Bind<&THandlers::Import>(&H);
    const auto OnExport = TExportEvent::Bind<&THandlers::Export>(&H);
    E.OnScan(OnScan);
    E.OnScanPair(OnScanPair);
    E.OnScanRange(OnScanRange);
    E.OnImport(OnImport);
    E.OnExport(OnExport);

    std::vector<std::unique_ptr<TGrayBitmap>> Grays;
    TGrayBitmaps GrayArray{};
    for (auto& G : GrayArray) {
        switch (In.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            G = nullptr;
            break;
        case 1:
            G = Grays.empty() ? nullptr : Grays.back().get(); // one gray bitmap twice
            break;
        default:
            Grays.push_back(MakeGray(In));
            G = Grays.back().get();
        }
    }
    std::unique_ptr<TBitmap> Mask;
    if (In.ConsumeBool()) Mask = MakeMask(In, Positive);
    TPixel Background = PickPixel(In);
    const PPixel BackgroundOrNone = In.ConsumeBool() ? &Background : nullptr;

    H.InOperation = Operation < 38;
    try {
        switch (Operation) {
        case 0:
            E.Fill(Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 1:
            E.Fill(Target, PickSelection(In), PickPixel(In));
            break;
        case 2:
            E.Invert(Target, PickChannel(In));
            break;
        case 3:
            E.Invert(Target, PickSelection(In));
            break;
        case 4:
            E.Increase(Target, PickChannel(In), static_cast<TIncrement>(SmallOrAny(In, -300, 300)),
                       In.ConsumeBool());
            break;
        case 5:
            E.Increase(Target, PickSelection(In), PickSelection(In), PickIncrements(In));
            break;
        case 6:
            E.Contrast(Target, PickChannel(In), static_cast<TIncrement>(SmallOrAny(In, -300, 300)));
            break;
        case 7:
            E.Contrast(Target, PickSelection(In), PickIncrements(In));
            break;
        case 8:
            E.Saturation(Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 9:
            E.Saturation(Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 10:
            E.Solorize(Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 11:
            E.Solorize(Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 12:
            E.Posterize(Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 13:
            E.Posterize(Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 14:
            E.Blur(Source, Target, In.ConsumeIntegral<uint8_t>(), PickChannel(In));
            break;
        case 15:
            E.Blur(Source, Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 16:
            E.Noise(Target, In.ConsumeIntegral<uint8_t>(), PickChannel(In));
            break;
        case 17:
            E.Noise(Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 18:
            E.Change(Target, PickChannel(In), In.ConsumeIntegral<uint8_t>(),
                     In.ConsumeIntegral<uint8_t>(), PickPixel(In),
                     In.ConsumeBool() ? ctNotEqual : ctEqual);
            break;
        case 19:
            E.ChangeRange(Target, PickPixel(In), PickPixel(In), PickPixel(In), PickChangeTypes(In),
                          In.ConsumeBool() ? ctNotEqual : ctEqual, In.ConsumeBool());
            break;
        case 20:
            E.Sharpen(Source, Target, In.ConsumeIntegral<uint8_t>(), In.ConsumeIntegral<uint8_t>(),
                      AnyReal(In, -200, 200), In.ConsumeBool() ? stContrast : stBrightness,
                      PickChannel(In));
            break;
        case 21:
            E.Sharpen(Source, Target, PickSelection(In), In.ConsumeIntegral<uint8_t>(),
                      In.ConsumeIntegral<uint8_t>(), AnyReal(In, -200, 200),
                      In.ConsumeBool() ? stContrast : stBrightness);
            break;
        case 22:
            E.Pixelate(Target, PickCellSize(In), PickChannel(In));
            break;
        case 23:
            E.Pixelate(Target, PickSelection(In), PickCellSize(In));
            break;
        case 24:
            E.RoughBlur(Target, PickCellSize(In), In.ConsumeIntegral<uint8_t>(), In.ConsumeBool(),
                        PickChannel(In));
            break;
        case 25:
            E.RoughBlur(Target, PickSelection(In), PickCellSize(In), In.ConsumeIntegral<uint8_t>(),
                        In.ConsumeBool());
            break;
        case 26:
            E.Insert(Source, Target, SmallOrAny(In, -20, 20), SmallOrAny(In, -20, 20),
                     In.ConsumeBool());
            break;
        case 27:
            E.Separate(Source, GrayArray[0], PickChannel(In));
            break;
        case 28:
            E.Separate(Source, GrayArray);
            break;
        case 29:
            E.Assemble(GrayArray[0], Target, PickChannel(In));
            break;
        case 30:
            E.Assemble(GrayArray, Target);
            break;
        case 31:
            E.RotateCustom(Source, Target, AnyReal(In, -20, 20), BackgroundOrNone);
            break;
        case 32:
            E.RotateLeft(Source, Target, BackgroundOrNone);
            break;
        case 33:
            E.Rotate(Source, Target, BackgroundOrNone);
            break;
        case 34:
            E.RotateRight(Source, Target, BackgroundOrNone);
            break;
        case 35:
            E.Mirror(Source, Target, BackgroundOrNone);
            break;
        case 36:
            E.RotateAndMirror(Source, Target, BackgroundOrNone);
            break;
        case 37: {
            // The size functions: pure arithmetic on any sizes, then a fitted copy of small ones.
            tagSIZE SourceSize = MakeSize(SmallOrAny(In, -2, 40), SmallOrAny(In, -2, 40));
            tagSIZE TargetSize = MakeSize(SmallOrAny(In, -2, 40), SmallOrAny(In, -2, 40));
            int32_t X = SmallOrAny(In, -40, 40), Y = SmallOrAny(In, -40, 40);
            E.AdjustSize(SourceSize, TargetSize);
            E.ComputeSize(SourceSize, TargetSize, X, Y);
            const tagSIZE Small = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                           In.ConsumeIntegralInRange<int32_t>(-2, 40));
            if (Source != Target) E.CopyBitmap(Source, Target, Small);
            // Mask fitting: cut-outs under far positions, stretched and centred fits. The
            // cut-out takes the unclipped source size when the target size has no area, so
            // that size stays small too.
            TBitmap Cut;
            const tagSIZE CutSize = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                             In.ConsumeIntegralInRange<int32_t>(-2, 40));
            E.ComputeMask(&Cut, CutSize, Small, SmallOrAny(In, -40, 40), SmallOrAny(In, -40, 40));
            Touch(&Cut);
            if (In.ConsumeBool())
                E.ComputeMask(Target, Small, In.ConsumeBool());
            else
                E.CorrectMask(Small, In.ConsumeBool());
            break;
        }
        case 38:
            Scanned = Target;
            E.ScanBitmap(Target, nullptr, Mask.get());
            break;
        case 39:
            Scanned = Target;
            Rows = Source;
            E.ScanPair(Target, Source, nullptr, Mask.get());
            break;
        case 40: {
            Scanned = Target;
            Rows = nullptr; // the range map, checked through the cell instead
            H.CellSize = PickCellSize(In);
            TBitmap* Range = In.ConsumeBool() ? Source : nullptr;
            E.ScanRange(Target, H.CellSize, nullptr, Range, Mask.get());
            break;
        }
        default: {
            TBitmap* Scaled = SourceOwned.release();
            const tagSIZE Small = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                           In.ConsumeIntegralInRange<int32_t>(-2, 40));
            try {
                E.ScaleBitmap(Scaled, Small);
            } catch (...) {
                SourceOwned.reset(Scaled);
                throw;
            }
            SourceOwned.reset(Scaled);
            Source = Scaled;
            if (Target != TargetOwned.get()) Target = Scaled;
            break;
        }
        }
    } catch (const Exception&) {
        // The library's own refusal; the checks below still hold.
    }
    H.InOperation = false;

    Check(E.OnScan() == OnScan && E.OnScanPair() == OnScanPair && E.OnScanRange() == OnScanRange &&
              E.OnImport() == OnImport && E.OnExport() == OnExport,
          "an event was not put back");
    Check(E.Masked() == Masked, "Masked was not put back");
    Touch(Source);
    Touch(Target);
    Touch(E.MaskBitmap());
    Touch(E.RangeBitmap());
    for (const auto& G : Grays) Touch(G.get());
    return 0;
}
