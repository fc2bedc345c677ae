// Every operation of TEffects and the three scans on small random bitmaps, with parameters
// out of their ranges (NaN and huge angles, radii, cell sizes, insert positions), masks of
// every size, and handlers that move the scan cursor. An operation returns or raises the
// library's own error; it never touches memory outside its bitmaps, never calls a handler
// the caller assigned, and puts every event and setting back. The deterministic operations
// also run on a descendant of TEffects, which takes the general path through the scans
// where TEffects itself runs row loops: both must give the same result and the same bytes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzBitmaps.h"
#include "effects/Effects.h"

using namespace effects;

using namespace fuzzbitmaps;

namespace {

// Aborting makes a failed check a crash, which the fuzzer reports along with the input that caused
// it. A failed check must not throw, because Run catches the library's exceptions and could
// mistake it for a refusal.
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
    // Keeps a reference to the caller's provider, which must outlive the handlers. Run reads its
    // parameters from the same provider, so in a direct scan the steering bytes follow on from the
    // parameters.
    explicit THandlers(FuzzedDataProvider& In) : FIn(In) {}

    // Run sets this for operation numbers below 38 and clears it afterwards, even after a raise.
    // While it is set, a call to any of the handlers aborts.
    bool InOperation = false;
    TBitmap* Scanned = nullptr; // the bitmap a scan called directly walks
    TBitmap* Rows = nullptr;    // the second bitmap of a pair scan
    // Must be the size given to the running range scan. ScanRange divides by both parts, so it
    // relies on not being called for a size with a zero in it.
    tagSIZE CellSize{};

    void Scan(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void*,
              bool& Continue) {
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void ScanPair(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                  const TLines& Lines, void*, bool& Continue) {
        // Rows is tested first, so a scan that was not given a second bitmap fails the check and
        // does not read through a null pointer.
        Check(Rows && Lines.size() == static_cast<size_t>(Rows->Height()),
              "the pair scan's rows are not the second bitmap's");
        // Compared again on every call, so row pointers that went stale in the middle of a scan
        // are caught as well as ones that were wrong from the start.
        for (size_t i = 0; i < Lines.size(); ++i)
            Check(Lines[i] == Rows->ScanLine(static_cast<int32_t>(i)), "a row pointer is stale");
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void ScanRange(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                   int32_t RangeIndex, const TRect& Rect, void*, bool& Continue) {
        Check(RangeIndex >= 0 && RangeIndex < 0xFFFFFF, "a range number out of range");
        // HorzIndex is a byte offset into the row, not a column: with four bytes per pixel, offset
        // 20 is column 5.
        const int32_t Column = HorzIndex / PixelSize;
        // Right and Bottom lie outside the cell. A cell with Left 16 and Right 24 holds columns 16
        // to 23.
        Check(Rect.Left <= Column && Column < Rect.Right && Rect.Top <= VertIndex &&
                  VertIndex < Rect.Bottom,
              "the cell does not contain its pixel");
        // Cells start at whole multiples of the cell size, counted from the top left corner. With
        // a width of 8, column 19 belongs to the cell whose Left is 16.
        Check(Rect.Left % CellSize.cx == 0 && Rect.Top % CellSize.cy == 0,
              "the cell is off the grid");
        Visit(PixelRef, HorzIndex, VertIndex, Continue);
    }
    void Import(uint8_t&, void*, int32_t, int32_t) { Check(!InOperation, "OnImport called"); }
    void Export(uint8_t, void*, int32_t, int32_t) { Check(!InOperation, "OnExport called"); }

private:
    // The common part of the three scan handlers. It checks the position it was handed, changes
    // the blue byte so that writing is exercised too, and then may move the cursor or stop the
    // scan. The cursor and Continue are references, so the changes go straight back to the scan.
    void Visit(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, bool& Continue) {
        // This has to come before Scanned is used: during an operation Scanned is still null.
        Check(!InOperation, "a handler the caller assigned ran during an operation");
        const TBitmap& B = *Scanned;
        Check(B.PixelFormat() == pf32bit, "the scanned bitmap is not pf32bit");
        // The last valid offset is the first byte of the last pixel: for a width of 5 the offsets
        // are 0, 4, 8, 12 and 16.
        Check(VertIndex >= 0 && VertIndex < B.Height() && HorzIndex >= 0 &&
                  HorzIndex < 4 * B.Width() && HorzIndex % 4 == 0,
              "the cursor is outside the bitmap");
        // The four channel pointers must follow one another in memory in channel order, starting
        // at the cursor's byte in the current row.
        for (int c = 0; c < 4; ++c)
            Check(PixelRef[c] == B.ScanLine(VertIndex) + HorzIndex + c,
                  "the pixel is not the cursor's");
        *PixelRef[chBlue] = static_cast<uint8_t>(*PixelRef[chBlue] + 1);
        // The first 64 calls may steer. Without this limit, a handler that kept sending the cursor
        // backwards could hold the scan in an endless loop.
        if (++FCalls > 64) return; // then the scan runs to its end
        // Values 4 to 7 leave the cursor alone. Once the input is used up the provider returns the
        // lower bound, 0, so the handler goes on moving HorzIndex until the limit above is
        // reached.
        switch (FIn.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            // The bounds reach 8 bytes past both ends of the row and include offsets that are not
            // multiples of 4, so the scan has to cope with a cursor that is outside the row or
            // between pixels.
            HorzIndex = SmallOrAny(FIn, -8, 4 * B.Width() + 8);
            break;
        case 1:
            VertIndex = SmallOrAny(FIn, -2, B.Height() + 2);
            break;
        case 2:
            // A jump to a whole pixel, backwards or forwards. The upper bounds are included, so
            // the cursor can also land one past the last column or row: for a width of 5, offset
            // 20.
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
    int FCalls = 0;
};

TSelection PickSelection(FuzzedDataProvider& In) {
    // The low four bits decide and the rest are ignored: 5 selects the first and third channels.
    const auto Bits = In.ConsumeIntegral<uint8_t>();
    return TSelection{(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0};
}

TChannel PickChannel(FuzzedDataProvider& In) {
    return static_cast<TChannel>(In.ConsumeIntegralInRange<int>(chBlue, chAlpha));
}

TPixel PickPixel(FuzzedDataProvider& In) {
    // A braced list is evaluated from left to right, so the input gives the same pixel under every
    // compiler.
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
    // The bounds go past the 255 steps of a byte channel in both directions, so saturation at both
    // ends is exercised.
    for (TIncrement& V : A) V = static_cast<TIncrement>(SmallOrAny(In, -300, 300));
    return A;
}

TChangeTypes PickChangeTypes(FuzzedDataProvider& In) {
    TChangeTypes A{};
    for (TChangeType& V : A) V = In.ConsumeBool() ? ctNotEqual : ctEqual;
    return A;
}

tagSIZE PickCellSize(FuzzedDataProvider& In) {
    // The lower bound lets zero and negative cell sizes through as well as usable ones.
    return MakeSize(SmallOrAny(In, -1, 20), SmallOrAny(In, -1, 20));
}

// A mask that selects some pixels: each is the positive pixel or a random one.
std::unique_ptr<TBitmap> MakeMask(FuzzedDataProvider& In, const TPixel& Positive) {
    auto M = std::make_unique<TBitmap>();
    // The format is set before the fill, which copies four bytes to offset 4 * x of a row.
    M->PixelFormat(pf32bit);
    // The size is drawn without regard to the bitmap the mask will be used on, so it may be
    // smaller, larger or empty. An empty mask skips the loops.
    M->SetSize(In.ConsumeIntegralInRange<int32_t>(0, 20),
               In.ConsumeIntegralInRange<int32_t>(0, 20));
    for (int32_t y = 0; y < M->Height(); ++y)
        for (int32_t x = 0; x < M->Width(); ++x) {
            const TPixel P = In.ConsumeBool() ? Positive : PickPixel(In);
            std::copy(P.begin(), P.end(), M->ScanLine(y) + 4 * x);
        }
    // Converted after the fill, so the operations also meet masks that are not pf32bit.
    if (In.ConsumeBool()) M->PixelFormat(PickFormat(In));
    return M;
}

std::unique_ptr<TGrayBitmap> MakeGray(FuzzedDataProvider& In) {
    auto G = std::make_unique<TGrayBitmap>();
    G->SetSize(In.ConsumeIntegralInRange<int32_t>(0, 18),
               In.ConsumeIntegralInRange<int32_t>(0, 18));
    for (int32_t y = 0; y < G->Height(); ++y)
        for (int32_t x = 0; x < G->Width(); ++x) G->ScanLine(y)[x] = In.ConsumeIntegral<uint8_t>();
    // About one in eight gets a picked format. This comes after the fill, which writes one byte
    // per pixel and depends on the format the gray bitmap started with.
    if (In.ConsumeIntegralInRange<int>(0, 7) == 0) G->PixelFormat(PickFormat(In));
    return G;
}

// Reads every pixel byte of every row, so that a bitmap left with a wrong size or format
// record shows up under the address sanitizer.
void Touch(const TBitmap* B) {
    // A null bitmap is accepted, so callers can pass on whatever pointer they have.
    if (!B) return;
    // Checked before the row size is computed: a negative width would turn into a huge size_t.
    Check(B->Width() >= 0 && B->Height() >= 0, "a negative size");
    Check(B->PixelFormat() != pfCustom, "a bitmap in pfCustom");
    // Volatile keeps the compiler from dropping the reads, whose sum nobody uses.
    volatile uint8_t Sum = 0;
    // Bits are rounded up to whole bytes: at 1 bit per pixel a width of 9 gives (9 + 7) / 8 = 2
    // bytes. Row padding beyond that is not read.
    const size_t Row =
        (static_cast<size_t>(B->Width()) * pixelcodec::BitsPerPixel(B->PixelFormat()) + 7) / 8;
    for (int32_t y = 0; y < B->Height(); ++y)
        for (size_t i = 0; i < Row; ++i) Sum = static_cast<uint8_t>(Sum + B->ScanLine(y)[i]);
}

// Everything an operation works on; a second copy is made for the descendant's run.
struct TWorld {
    std::unique_ptr<TBitmap> SourceOwned, TargetOwned, Mask;
    // Source and Target do not own anything. Target points either to TargetOwned or to the same
    // bitmap as Source, and in the second case TargetOwned is left unused.
    TBitmap* Source = nullptr;
    TBitmap* Target = nullptr;
    std::vector<std::unique_ptr<TGrayBitmap>> Grays;
    // Indexes and not pointers, so that Copy can repeat the same sharing: two equal entries mean
    // one gray bitmap in two channels.
    std::array<int, 4> GrayIndex{-1, -1, -1, -1}; // into Grays; -1 for none
    TGrayBitmaps GrayArray{};

    // Turns the indexes into the raw pointers the operations take. Call it again after changing
    // GrayIndex or replacing a gray bitmap.
    void Link() {
        for (int c = 0; c < 4; ++c)
            GrayArray[c] =
                GrayIndex[c] < 0 ? nullptr : Grays[static_cast<size_t>(GrayIndex[c])].get();
    }
    // Must be called before the first run, which changes the bitmaps in place.
    std::unique_ptr<TWorld> Copy() const {
        auto W = std::make_unique<TWorld>();
        const auto Clone = [](const TBitmap* B) {
            auto C = std::make_unique<TBitmap>();
            C->Assign(B);
            return C;
        };
        W->SourceOwned = Clone(SourceOwned.get());
        W->TargetOwned = Clone(TargetOwned.get());
        if (Mask) W->Mask = Clone(Mask.get());
        W->Source = W->SourceOwned.get();
        // Keeps the aliasing: if one bitmap was both source and target, it is so in the copy too.
        // Otherwise the two runs would not be given the same task.
        W->Target = Target == Source ? W->Source : W->TargetOwned.get();
        // The order is kept, so GrayIndex holds for the copy unchanged and the driver can compare
        // the gray bitmaps index by index.
        for (const auto& G : Grays) {
            W->Grays.push_back(std::make_unique<TGrayBitmap>());
            W->Grays.back()->Assign(G.get());
        }
        W->GrayIndex = GrayIndex;
        W->Link();
        return W;
    }
};

// The settings of the component, given to both runs alike.
struct TSettings {
    TPixel Positive{}, Negative{};
    bool Masked = false;
    // Null leaves the component's mask as it was created. Otherwise it is assigned to the
    // component's own bitmap and stays owned here, so the same settings can be applied to the
    // second component.
    std::unique_ptr<TBitmap> MaskBitmap;
    TRangeType RangeType = rtRect;
    bool TransparentRange = true;
    int32_t Offset = 2;

    void Apply(TEffects& E) const {
        E.PositivePixel(Positive);
        E.NegativePixel(Negative);
        E.Masked(Masked);
        if (MaskBitmap) E.MaskBitmap()->Assign(MaskBitmap.get());
        E.RangeType(RangeType);
        E.TransparentRange(TransparentRange);
        E.ShapePoints()->Offset(Offset);
    }
};

// A class of the caller's own: the operations take their general path through the scans
// for it, where TEffects itself runs its row loops. Both must give the same bytes.
class TDescendant final : public TEffects {
public:
    using TEffects::TEffects;
};

// Result stays true when the operation raised, so it means something only if Raised is false. The
// driver therefore compares Raised first.
struct TOutcome {
    bool Result = false;
    bool Raised = false;
};

// Installs the handlers, carries out one operation with parameters taken from In, and then checks
// that events and Masked are as before and that the bitmaps can be read. The caller must apply the
// settings first.
TOutcome Run(TEffects& E, TWorld& W, FuzzedDataProvider& In, int Operation, THandlers& H,
             PPixel BackgroundOrNone) {
    // The bound events are kept in variables so that the same values can be compared with the
    // component's events after the operation.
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
    const bool Masked = E.Masked();

    TOutcome O;
    bool Result = true;
    H.InOperation = Operation < 38;
    // Exceptions of other types than the library's are not caught here, so they leave Run and end
    // the fuzzer.
    try {
        // C++ does not fix the order in which arguments are evaluated, so several reads from In
        // within one call may come in any order. Both runs have to go through this same switch to
        // get the same parameters.
        switch (Operation) {
        case 0:
            Result = E.Fill(W.Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 1:
            Result = E.Fill(W.Target, PickSelection(In), PickPixel(In));
            break;
        case 2:
            Result = E.Invert(W.Target, PickChannel(In));
            break;
        case 3:
            Result = E.Invert(W.Target, PickSelection(In));
            break;
        case 4:
            Result =
                E.Increase(W.Target, PickChannel(In),
                           static_cast<TIncrement>(SmallOrAny(In, -300, 300)), In.ConsumeBool());
            break;
        case 5:
            Result = E.Increase(W.Target, PickSelection(In), PickSelection(In), PickIncrements(In));
            break;
        case 6:
            Result = E.Contrast(W.Target, PickChannel(In),
                                static_cast<TIncrement>(SmallOrAny(In, -300, 300)));
            break;
        case 7:
            Result = E.Contrast(W.Target, PickSelection(In), PickIncrements(In));
            break;
        case 8:
            Result = E.Saturation(W.Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 9:
            Result = E.Saturation(W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 10:
            Result = E.Solorize(W.Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 11:
            Result = E.Solorize(W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 12:
            Result = E.Posterize(W.Target, PickChannel(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 13:
            Result = E.Posterize(W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 14:
            Result = E.Blur(W.Source, W.Target, In.ConsumeIntegral<uint8_t>(), PickChannel(In));
            break;
        case 15:
            Result = E.Blur(W.Source, W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 16:
            Result = E.Noise(W.Target, In.ConsumeIntegral<uint8_t>(), PickChannel(In));
            break;
        case 17:
            Result = E.Noise(W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>());
            break;
        case 18:
            Result = E.Change(W.Target, PickChannel(In), In.ConsumeIntegral<uint8_t>(),
                              In.ConsumeIntegral<uint8_t>(), PickPixel(In),
                              In.ConsumeBool() ? ctNotEqual : ctEqual);
            break;
        case 19:
            Result = E.ChangeRange(W.Target, PickPixel(In), PickPixel(In), PickPixel(In),
                                   PickChangeTypes(In), In.ConsumeBool() ? ctNotEqual : ctEqual,
                                   In.ConsumeBool());
            break;
        case 20:
            Result = E.Sharpen(W.Source, W.Target, In.ConsumeIntegral<uint8_t>(),
                               In.ConsumeIntegral<uint8_t>(), AnyReal(In, -200, 200),
                               In.ConsumeBool() ? stContrast : stBrightness, PickChannel(In));
            break;
        case 21:
            Result = E.Sharpen(W.Source, W.Target, PickSelection(In), In.ConsumeIntegral<uint8_t>(),
                               In.ConsumeIntegral<uint8_t>(), AnyReal(In, -200, 200),
                               In.ConsumeBool() ? stContrast : stBrightness);
            break;
        case 22:
            Result = E.Pixelate(W.Target, PickCellSize(In), PickChannel(In));
            break;
        case 23:
            Result = E.Pixelate(W.Target, PickSelection(In), PickCellSize(In));
            break;
        case 24:
            Result = E.RoughBlur(W.Target, PickCellSize(In), In.ConsumeIntegral<uint8_t>(),
                                 In.ConsumeBool(), PickChannel(In));
            break;
        case 25:
            Result = E.RoughBlur(W.Target, PickSelection(In), PickCellSize(In),
                                 In.ConsumeIntegral<uint8_t>(), In.ConsumeBool());
            break;
        case 26:
            Result = E.Insert(W.Source, W.Target, SmallOrAny(In, -20, 20), SmallOrAny(In, -20, 20),
                              In.ConsumeBool());
            break;
        case 27:
            Result = E.Separate(W.Source, W.GrayArray[0], PickChannel(In));
            break;
        case 28:
            // Entries may be null, and one gray bitmap may stand in several channels.
            Result = E.Separate(W.Source, W.GrayArray);
            break;
        case 29:
            Result = E.Assemble(W.GrayArray[0], W.Target, PickChannel(In));
            break;
        case 30:
            Result = E.Assemble(W.GrayArray, W.Target);
            break;
        case 31:
            Result = E.RotateCustom(W.Source, W.Target, AnyReal(In, -20, 20), BackgroundOrNone);
            break;
        case 32:
            Result = E.RotateLeft(W.Source, W.Target, BackgroundOrNone);
            break;
        case 33:
            Result = E.Rotate(W.Source, W.Target, BackgroundOrNone);
            break;
        case 34:
            Result = E.RotateRight(W.Source, W.Target, BackgroundOrNone);
            break;
        case 35:
            Result = E.Mirror(W.Source, W.Target, BackgroundOrNone);
            break;
        case 36:
            Result = E.RotateAndMirror(W.Source, W.Target, BackgroundOrNone);
            break;
        case 37: {
            // The size functions: pure arithmetic on any sizes, then a fitted copy of small ones.
            tagSIZE SourceSize = MakeSize(SmallOrAny(In, -2, 40), SmallOrAny(In, -2, 40));
            tagSIZE TargetSize = MakeSize(SmallOrAny(In, -2, 40), SmallOrAny(In, -2, 40));
            int32_t X = SmallOrAny(In, -40, 40), Y = SmallOrAny(In, -40, 40);
            // The results are not looked at. What counts is that extreme sizes and positions get
            // through the arithmetic without a crash or a sanitizer report.
            E.AdjustSize(SourceSize, TargetSize);
            E.ComputeSize(SourceSize, TargetSize, X, Y);
            // Kept small because the copy below makes a bitmap of this size, and an arbitrary one
            // could exhaust memory.
            const tagSIZE Small = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                           In.ConsumeIntegralInRange<int32_t>(-2, 40));
            if (W.Source != W.Target) E.CopyBitmap(W.Source, W.Target, Small);
            // Mask fitting: cut-outs under far positions, stretched and centred fits. The
            // cut-out takes the unclipped source size when the target size has no area, so
            // that size stays small too.
            TBitmap Cut;
            const tagSIZE CutSize = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                             In.ConsumeIntegralInRange<int32_t>(-2, 40));
            E.ComputeMask(&Cut, CutSize, Small, SmallOrAny(In, -40, 40), SmallOrAny(In, -40, 40));
            Touch(&Cut);
            if (In.ConsumeBool())
                E.ComputeMask(W.Target, Small, In.ConsumeBool());
            else
                E.CorrectMask(Small, In.ConsumeBool());
            break;
        }
        case 38:
            // Has to be set before the scan starts, because the handler reads the bitmap through
            // it on its first call.
            H.Scanned = W.Target;
            Result = E.ScanBitmap(W.Target, nullptr, W.Mask.get());
            break;
        case 39:
            H.Scanned = W.Target;
            // ScanPair compares the rows it is handed with this bitmap's. It may be the scanned
            // bitmap itself when source and target are one.
            H.Rows = W.Source;
            Result = E.ScanPair(W.Target, W.Source, nullptr, W.Mask.get());
            break;
        case 40: {
            H.Scanned = W.Target;
            H.Rows = nullptr; // the range map, checked through the cell instead
            // Stored where the handler can see it, so the grid check uses exactly the size the
            // scan was given.
            H.CellSize = PickCellSize(In);
            TBitmap* Range = In.ConsumeBool() ? W.Source : nullptr;
            Result = E.ScanRange(W.Target, H.CellSize, nullptr, Range, W.Mask.get());
            break;
        }
        default: {
            // The call may leave another bitmap in Scaled, so the owner lets go of the pointer
            // first and takes back whatever is there afterwards.
            TBitmap* Scaled = W.SourceOwned.release();
            const tagSIZE Small = MakeSize(In.ConsumeIntegralInRange<int32_t>(-2, 40),
                                           In.ConsumeIntegralInRange<int32_t>(-2, 40));
            try {
                E.ScaleBitmap(Scaled, Small);
            } catch (...) {
                // Ownership is restored before the exception goes on to the outer catch, so the
                // bitmap is not leaked.
                W.SourceOwned.reset(Scaled);
                throw;
            }
            W.SourceOwned.reset(Scaled);
            W.Source = Scaled;
            // If Target was the source bitmap it has to follow to the new pointer, or the reads
            // below would go through the old one.
            if (W.Target != W.TargetOwned.get()) W.Target = Scaled;
            break;
        }
        }
    } catch (const Exception&) {
        // The library's own refusal; the checks below still hold.
        O.Raised = true;
    }
    H.InOperation = false;
    O.Result = Result;

    Check(E.OnScan() == OnScan && E.OnScanPair() == OnScanPair && E.OnScanRange() == OnScanRange &&
              E.OnImport() == OnImport && E.OnExport() == OnExport,
          "an event was not put back");
    Check(E.Masked() == Masked, "Masked was not put back");
    Touch(W.Source);
    Touch(W.Target);
    Touch(E.MaskBitmap());
    Touch(E.RangeBitmap());
    for (const auto& G : W.Grays) Touch(G.get());
    return O;
}

bool SameBitmap(const TBitmap* A, const TBitmap* B) {
    // Two missing bitmaps count as the same; one missing bitmap does not match an existing one.
    if (!A || !B) return A == B;
    if (A->Width() != B->Width() || A->Height() != B->Height() ||
        A->PixelFormat() != B->PixelFormat() || A->Colors() != B->Colors())
        return false;
    // Size and format are equal by now, so one row length serves both. Padding after the pixel
    // bytes is left out, but unused bits in the last pixel byte do count.
    const size_t Row =
        (static_cast<size_t>(A->Width()) * pixelcodec::BitsPerPixel(A->PixelFormat()) + 7) / 8;
    for (int32_t y = 0; y < A->Height(); ++y)
        if (std::memcmp(A->ScanLine(y), B->ScanLine(y), Row) != 0) return false;
    return true;
}

} // namespace

// Builds the bitmaps, settings and masks from the input in a fixed order and leaves the remaining
// bytes for the operation's parameters. The operation runs on TEffects and, where the outcome is
// repeatable, on a descendant with copies of everything. Adding or moving a read changes what
// saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider In(Data, Size);
    // The provider takes this from the end of the input: a last byte of 45 gives 45 % 42 = 3, the
    // Invert with a selection. 41 is the default branch of the switch. Renumbering must keep in
    // step with the 38 in Run and the 37 in Compare.
    const int Operation = In.ConsumeIntegralInRange<int>(0, 41);

    TWorld W;
    W.SourceOwned = MakeBitmap(In, 16);
    W.TargetOwned = MakeBitmap(In, 16);
    W.Source = W.SourceOwned.get();
    // Source and target may be one bitmap.
    W.Target = In.ConsumeIntegralInRange<int>(0, 7) == 0 ? W.Source : W.TargetOwned.get();

    TSettings S;
    S.Positive = TPixel{0xFF, 0xFF, 0xFF, 0xFF};
    // Two of the four values keep opaque white as the positive pixel. One takes a random pixel,
    // and one takes white with alpha 0, which differs in the fourth byte alone.
    switch (In.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        S.Positive = PickPixel(In);
        break;
    case 1:
        S.Positive = TPixel{0xFF, 0xFF, 0xFF, 0};
        break;
    default:
        break;
    }
    S.Negative = PickPixel(In);
    S.Masked = In.ConsumeBool();
    // The positive pixel must be settled by now, since the mask is built around it.
    if (In.ConsumeBool()) S.MaskBitmap = MakeMask(In, S.Positive);
    S.RangeType = static_cast<TRangeType>(In.ConsumeIntegralInRange<int>(rtRect, rtCross));
    S.TransparentRange = In.ConsumeBool();
    S.Offset = SmallOrAny(In, -3, 8);

    for (int& G : W.GrayIndex) {
        switch (In.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            G = -1;
            break;
        case 1:
            // Takes the gray bitmap added last. If there is none yet, 0 - 1 gives -1, which means
            // none.
            G = static_cast<int>(W.Grays.size()) - 1; // one gray bitmap twice
            break;
        default:
            W.Grays.push_back(MakeGray(In));
            G = static_cast<int>(W.Grays.size()) - 1;
        }
    }
    W.Link();
    // This mask is passed as an argument to the scans called directly. The one in the settings is
    // the component's own.
    if (In.ConsumeBool()) W.Mask = MakeMask(In, S.Positive);
    TPixel Background = PickPixel(In);
    const PPixel BackgroundOrNone = In.ConsumeBool() ? &Background : nullptr;

    // The operation's own parameters, read alike by both runs.
    const std::vector<uint8_t> Rest = In.ConsumeRemainingBytes<uint8_t>();
    // Noise draws from the shared random generator; the scans called directly run the
    // handlers above, which steer them by the input.
    const bool Compare = Operation < 37 && Operation != 16 && Operation != 17;
    // Copied while W is still untouched by the first run.
    const std::unique_ptr<TWorld> W2 = Compare ? W.Copy() : nullptr;

    TEffects E(nullptr);
    S.Apply(E);
    // The second run gets its own provider over the same bytes, so both start reading at the same
    // place no matter how much the first one used.
    FuzzedDataProvider P(Rest.data(), Rest.size());
    THandlers H(P);
    const TOutcome A = Run(E, W, P, Operation, H, BackgroundOrNone);
    // Operations that are not compared end here; the checks inside Run have already been made for
    // them.
    if (!Compare) return 0;

    TDescendant D(nullptr);
    S.Apply(D);
    FuzzedDataProvider P2(Rest.data(), Rest.size());
    THandlers H2(P2);
    const TOutcome B = Run(D, *W2, P2, Operation, H2, BackgroundOrNone);
    Check(A.Raised == B.Raised, "TEffects and a descendant differ in raising");
    // After a raise the two runs need to agree on the raise alone: results and pixels are not
    // compared.
    if (A.Raised) return 0;
    Check(A.Result == B.Result, "TEffects and a descendant differ in their result");
    Check(SameBitmap(W.Source, W2->Source) && SameBitmap(W.Target, W2->Target),
          "TEffects and a descendant give different pixels");
    for (size_t i = 0; i < W.Grays.size(); ++i)
        Check(SameBitmap(W.Grays[i].get(), W2->Grays[i].get()),
              "TEffects and a descendant give different gray bitmaps");
    // Each component has a mask bitmap of its own, filled from the same settings, so a difference
    // here comes from the operation.
    Check(SameBitmap(E.MaskBitmap(), D.MaskBitmap()),
          "TEffects and a descendant leave different masks");
    return 0;
}
