// rotate, rotate-left, rotate-right, mirror, rotate-and-mirror, rotate-custom, insert.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OperationArguments.h"
#include "OptionGroups.h"
#include "Registry.h"
#include "effects/internal/RowLoops.h"
#include "effects/internal/ThreadPool.h"

using namespace effects;

namespace {

using TTurn = bool (TEffects::*)(TBitmap*, TBitmap*, PPixel);

// The background pixel when one is given.
template <class F> bool WithBackground(const TArgs& A, F&& Turn) {
    const bool Has = A.Given("background");
    const TPixel Background = Has ? A.Pixel("background") : TPixel{};
    return Turn(Has ? &Background : nullptr);
}

template <TTurn Turn> bool ApplyTurn(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    return WithBackground(A, [&](PPixel B) { return (E.*Turn)(&In, &Out, B); });
}

// The library's own rule for the turned picture's bounding box, reached through a
// descendant: the size the call will give its target.
struct TRotatedSize : TEffects {
    TRotatedSize() : TEffects(nullptr) {}
    bool Of(int32_t Width, int32_t Height, long double Angle, int32_t& TW, int32_t& TH) {
        NormalizeAngle(Angle);
        ReduceAngle(Angle);
        tagSIZE Size;
        if (!ComputeRotatedSize(MakeSize(Width, Height), Size, Angle)) return false;
        TW = Size.cx;
        TH = Size.cy;
        return TW > 0 && TH > 0;
    }
};

bool RotatedSize(const TArgs& A, int32_t Width, int32_t Height, int32_t& TW, int32_t& TH) {
    const long double Angle = AngleRadians(A);
    if (!std::isfinite(Angle)) return false;
    return TRotatedSize().Of(Width, Height, Angle, TW, TH);
}

// What a fresh bitmap holds once sized to pf32bit: the pixels of the target that the turn
// leaves alone (without --background), which a lent target must hold as well.
uint32_t FreshPixel() {
    static const uint32_t Word = [] {
        TBitmap Probe;
        Probe.PixelFormat(pf32bit);
        Probe.SetSize(1, 1);
        uint32_t W;
        std::memcpy(&W, Probe.ScanLine(0), 4);
        return W;
    }();
    return Word;
}

// Width pixels of Word from Row. Streaming stores where there are any: a plain store reads
// each line in first, and with plain stores rotate-custom's step on a 4000 x 3000 picture
// took 61 ms on one core instead of 53 (the library call alone: 51 ms).
void FillRow(uint8_t* Row, int32_t Width, uint32_t Word) {
    uint32_t* P = reinterpret_cast<uint32_t*>(Row);
    uint32_t* const End = P + Width;
#if defined(__SSE2__)
    for (; P < End && reinterpret_cast<uintptr_t>(P) % 16 != 0; ++P) *P = Word;
    const __m128i V = _mm_set1_epi32(static_cast<int>(Word));
    for (; End - P >= 4; P += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(P), V);
#endif
    std::fill(P, End, Word);
}

bool RotateCustom(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    const long double Angle = AngleRadians(A);
    if (Out.Borrowed() && !A.Given("background") && Out.PixelFormat() == pf32bit) {
        // On the component's threads: a turned 4000 x 3000 picture is 91 MB to write.
        const uint32_t Word = FreshPixel();
        ThreadPool::Bands(E.Threads(), Out.Height(), 1, [&](int32_t From, int32_t To) {
            for (int32_t y = From; y < To; ++y) FillRow(Out.ScanLine(y), Out.Width(), Word);
#if defined(__SSE2__)
            _mm_sfence();
#endif
        });
    }
    return WithBackground(A, [&](PPixel B) { return E.RotateCustom(&In, &Out, Angle, B); });
}

bool RotateCustomRows(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Band, int32_t From,
                      int32_t To) {
    const long double Angle = AngleRadians(A);
    return WithBackground(A, [&](PPixel B) {
        return TRowLoops::RotateCustomRows(E, &In, &Band, Angle, B, From, To);
    });
}

bool Insert(const TArgs& A, TEffects& E, TBitmap& Source, TBitmap& Target) {
    CheckInsertOverlap(A, Source.Width(), Source.Height(), Target.Width(), Target.Height());
    return E.Insert(&Source, &Target, static_cast<int32_t>(A.Int("x")),
                    static_cast<int32_t>(A.Int("y")), A.Flag("transparent"));
}

TOperation Turn(std::string Name, std::string Summary, const TOptions& Arguments, TResult Result,
                decltype(TPictureCall::Run) Call) {
    return {std::move(Name), std::move(Summary),  "INPUT OUTPUT", Arguments,
            Result,          TMaskFit::Stretched, AllFrontEnds,   TPictureCall{Call}};
}

// The rows of a picture turned upside down (or half round) are the input's rows from the
// bottom; a quarter turn's rows are the input's columns, from the right for a turn to the
// left and from the left for a turn to the right.
TRect RowsFromTheBottom(int32_t Width, int32_t Height, int32_t From, int32_t To) {
    return Rect(0, Height - To, Width, Height - From);
}
TRect ColumnsFromTheRight(int32_t Width, int32_t Height, int32_t From, int32_t To) {
    return Rect(Width - To, 0, Width - From, Height);
}
TRect ColumnsFromTheLeft(int32_t, int32_t Height, int32_t From, int32_t To) {
    return Rect(From, 0, To, Height);
}

} // namespace

void CheckInsertOverlap(const TArgs& A, int32_t SW, int32_t SH, int32_t TW, int32_t TH) {
    const int64_t X = A.Int("x"), Y = A.Int("y");
    if (X >= TW || Y >= TH || X <= -int64_t(SW) || Y <= -int64_t(SH))
        throw TFailure("the source (" + std::to_string(SW) + " x " + std::to_string(SH) +
                       ") placed at (" + std::to_string(X) + ", " + std::to_string(Y) +
                       ") does not overlap the target (" + std::to_string(TW) + " x " +
                       std::to_string(TH) + ")");
}

void AddGeometryOperations(std::vector<TOperation>& Operations) {
    const TOptions Common = Join({BackgroundOptions(), MaskOptions()});
    const std::string MaskNote =
        " A mask is stretched to the input's size and selects the input pixels that are carried "
        "over.";
    Operations.push_back(Turn("rotate",
                              "Turns the picture upside down (rows reversed). Each row keeps its "
                              "left-to-right order, so this is not a half turn." +
                                  MaskNote,
                              Common, TResult::SameSize, ApplyTurn<&TEffects::Rotate>));
    Operations.back().TurnedRows = RowsFromTheBottom;
    Operations.push_back(Turn("rotate-left", "Quarter turn counterclockwise." + MaskNote, Common,
                              TResult::Turned, ApplyTurn<&TEffects::RotateLeft>));
    Operations.back().TurnedRows = ColumnsFromTheRight;
    Operations.push_back(Turn("rotate-right", "Quarter turn clockwise." + MaskNote, Common,
                              TResult::Turned, ApplyTurn<&TEffects::RotateRight>));
    Operations.back().TurnedRows = ColumnsFromTheLeft;
    Operations.push_back(Turn("mirror", "Exchanges left and right." + MaskNote, Common,
                              TResult::SameSize, ApplyTurn<&TEffects::Mirror>));
    // Each row is its own mirror image.
    Operations.back().Banding = [](const TArgs&) { return TBanding{}; };
    Operations.push_back(Turn("rotate-and-mirror",
                              "Half turn (rows and columns reversed)." + MaskNote, Common,
                              TResult::SameSize, ApplyTurn<&TEffects::RotateAndMirror>));
    Operations.back().TurnedRows = RowsFromTheBottom;

    TOption Angle{"angle", TValueType::Real, "DEGREES",
                  "counterclockwise angle, in degrees (radians with --radians)"};
    Angle.Required = true;
    Angle.Min = -100000;
    Angle.Max = 100000;
    Angle.Positional = true;
    Operations.push_back(
        Turn("rotate-custom",
             "Turns the picture by any angle (nearest pixel, no blending). The output is sized to "
             "the turned picture's bounding box. A mask is turned with the picture.",
             Join({{Angle, {"radians", TValueType::Flag, "", "the angle is in radians"}}, Common}),
             TResult::OwnSize, RotateCustom));
    Operations.back().TargetSize = RotatedSize;
    Operations.back().TargetRows = RotateCustomRows;

    TOption X{"x", TValueType::Int, "N", "target column of the source's left edge", "0"};
    X.Min = INT32_MIN;
    X.Max = INT32_MAX;
    X.Positional = true;
    TOption Y{"y", TValueType::Int, "N", "target row of the source's top edge", "0"};
    Y.Min = INT32_MIN;
    Y.Max = INT32_MAX;
    Y.Positional = true;
    Operations.push_back(
        {"insert",
         "Puts SOURCE into TARGET at (x, y). Only the part of SOURCE that overlaps TARGET is "
         "written. With --transparent the source's alpha byte weighs the TARGET colour: alpha 0 "
         "puts the source colour in, 255 keeps the target colour; the target's alpha becomes the "
         "source's. A mask is read at target coordinates.",
         "SOURCE TARGET OUTPUT",
         Join({{X,
                Y,
                {"transparent", TValueType::Flag, "",
                 "blend through the source's alpha bytes instead of copying"}},
               MaskOptions()}),
         TResult::InPlace, TMaskFit::CoverImage, feTool | fePython, TInsertCall{Insert}});
}
