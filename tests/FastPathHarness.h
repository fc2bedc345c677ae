// Runs an operation once on a TEffects, which may take a row loop of its own, and once on a
// trivial descendant, which must take the per-pixel route through the scans, from equal
// inputs and settings; then compares everything the two calls can leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "effects/Effects.h"
#include "image/internal/PixelCodec.h"

using namespace effects;

namespace FastPath {

// Nothing overridden, yet a descendant: the operations cannot know that none of its steps,
// scans or helpers differ from those of TEffects, so it takes the per-pixel route.
class TSub : public TEffects {
public:
    using TEffects::TEffects;
};

// Everything that can be seen of a bitmap from outside.
struct TBitmapState {
    TPixelFormat Format = pf32bit;
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Bytes; // the bytes of each row that hold pixels, rows top first
    std::vector<TPaletteEntry> Colors;
    friend bool operator==(const TBitmapState&, const TBitmapState&) = default;
};

inline size_t RowBytesOf(const TBitmap& B) {
    return (static_cast<size_t>(B.Width()) * pixelcodec::BitsPerPixel(B.PixelFormat()) + 7) / 8;
}

inline TBitmapState StateOf(const TBitmap& B) {
    TBitmapState S;
    S.Format = B.PixelFormat();
    S.Width = B.Width();
    S.Height = B.Height();
    if (!B.Empty()) {
        const size_t Row = RowBytesOf(B);
        S.Bytes.reserve(Row * static_cast<size_t>(B.Height()));
        for (int32_t y = 0; y < B.Height(); ++y)
            S.Bytes.insert(S.Bytes.end(), B.ScanLine(y), B.ScanLine(y) + Row);
    }
    S.Colors = B.Colors();
    return S;
}

inline std::string Describe(const TBitmapState& S) {
    return std::to_string(S.Width) + "x" + std::to_string(S.Height) + " format " +
           std::to_string(int(S.Format)) + ", " + std::to_string(S.Bytes.size()) + " bytes";
}

// The component's settings for a run. MaskBitmap is copied into the component's own.
struct TSettings {
    bool Masked = false;
    const TBitmap* MaskBitmap = nullptr; // null: the component's mask stays empty
    TPixel PositivePixel{0xFF, 0xFF, 0xFF, 0xFF};
    TPixel NegativePixel{0, 0, 0, 0};
    TRangeType RangeType = rtRect;
    bool TransparentRange = true;
};

// What one call leaves behind.
struct TOutcome {
    bool Returned = false;
    std::string Raised; // the exception's class and message; empty when none passed
    std::vector<TBitmapState> Bitmaps;
    TBitmapState MaskBitmap;
    uint32_t Seed = 0;
    bool EventsRestored = false;
    int HandlerCalls = 0; // calls of the handlers that the caller had assigned
};

// Handlers a caller has assigned before the operation; none may be called while it runs.
struct TUserHandlers {
    int Calls = 0;
    void Scan(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { ++Calls; }
    void Pair(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { ++Calls; }
    void Range(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) {
        ++Calls;
    }
    void Import(uint8_t&, void*, int32_t, int32_t) { ++Calls; }
    void Export(uint8_t, void*, int32_t, int32_t) { ++Calls; }
};

// The operation under test, on the component and the copies of the input bitmaps (the
// same copies in the same order for both routes).
using TOperation = std::function<bool(TEffects& E, const std::vector<TBitmap*>& Bitmaps)>;

template <class TComponentClass>
TOutcome RunOn(const TSettings& Settings, const std::vector<const TBitmap*>& Inputs,
               const TOperation& Operation, uint32_t Seed) {
    TComponentClass E(nullptr);
    E.Masked(Settings.Masked);
    if (Settings.MaskBitmap) E.MaskBitmap()->Assign(Settings.MaskBitmap);
    E.PositivePixel(Settings.PositivePixel);
    E.NegativePixel(Settings.NegativePixel);
    E.RangeType(Settings.RangeType);
    E.TransparentRange(Settings.TransparentRange);

    TUserHandlers H;
    const auto Scan = TScanEvent::Bind<&TUserHandlers::Scan>(&H);
    const auto Pair = TScanPairEvent::Bind<&TUserHandlers::Pair>(&H);
    const auto Range = TScanRangeEvent::Bind<&TUserHandlers::Range>(&H);
    const auto Import = TImportEvent::Bind<&TUserHandlers::Import>(&H);
    const auto Export = TExportEvent::Bind<&TUserHandlers::Export>(&H);
    E.OnScan(Scan);
    E.OnScanPair(Pair);
    E.OnScanRange(Range);
    E.OnImport(Import);
    E.OnExport(Export);

    std::vector<std::unique_ptr<TBitmap>> Owned;
    std::vector<TBitmap*> Bitmaps;
    for (const TBitmap* In : Inputs) {
        Owned.push_back(std::make_unique<TBitmap>());
        Owned.back()->Assign(In);
        Bitmaps.push_back(Owned.back().get());
    }

    TOutcome Out;
    SetRandSeed(Seed);
    try {
        Out.Returned = Operation(E, Bitmaps);
    } catch (const std::exception& Error) {
        Out.Raised = std::string(typeid(Error).name()) + ": " + Error.what();
    }
    Out.Seed = RandSeed();
    for (const TBitmap* B : Bitmaps) Out.Bitmaps.push_back(StateOf(*B));
    Out.MaskBitmap = StateOf(*E.MaskBitmap());
    Out.EventsRestored = E.OnScan() == Scan && E.OnScanPair() == Pair && E.OnScanRange() == Range &&
                         E.OnImport() == Import && E.OnExport() == Export &&
                         E.Masked() == Settings.Masked;
    Out.HandlerCalls = H.Calls;
    return Out;
}

// Both routes from the same inputs, settings and seed; every difference is a failure.
// Returns the outcome of TEffects itself for further checks.
inline TOutcome ExpectSameRoutes(const TSettings& Settings,
                                 const std::vector<const TBitmap*>& Inputs,
                                 const TOperation& Operation, uint32_t Seed = 0x2545F491u) {
    const TOutcome Direct = RunOn<TEffects>(Settings, Inputs, Operation, Seed);
    const TOutcome Scanned = RunOn<TSub>(Settings, Inputs, Operation, Seed);
    EXPECT_EQ(Direct.Returned, Scanned.Returned);
    EXPECT_EQ(Direct.Raised, Scanned.Raised);
    EXPECT_EQ(Direct.Seed, Scanned.Seed);
    EXPECT_EQ(Direct.Bitmaps.size(), Scanned.Bitmaps.size());
    for (size_t i = 0; i < Direct.Bitmaps.size() && i < Scanned.Bitmaps.size(); ++i)
        EXPECT_TRUE(Direct.Bitmaps[i] == Scanned.Bitmaps[i])
            << "bitmap " << i << ": " << Describe(Direct.Bitmaps[i]) << " directly, "
            << Describe(Scanned.Bitmaps[i]) << " through the scans";
    EXPECT_TRUE(Direct.MaskBitmap == Scanned.MaskBitmap)
        << "MaskBitmap: " << Describe(Direct.MaskBitmap) << " directly, "
        << Describe(Scanned.MaskBitmap) << " through the scans";
    EXPECT_TRUE(Direct.EventsRestored);
    EXPECT_TRUE(Scanned.EventsRestored);
    EXPECT_EQ(Direct.HandlerCalls, 0);
    EXPECT_EQ(Scanned.HandlerCalls, 0);
    return Direct;
}

// ---- random inputs

using TRandom = std::mt19937;

inline int32_t Uniform(TRandom& R, int32_t Lo, int32_t Hi) {
    return std::uniform_int_distribution<int32_t>(Lo, Hi)(R);
}

// Bytes that hit the ends and the middle of the range more often than chance would.
inline uint8_t AwkwardByte(TRandom& R) {
    static constexpr uint8_t Edges[] = {0, 1, 126, 127, 128, 254, 255};
    if (Uniform(R, 0, 3) == 0) return Edges[Uniform(R, 0, 6)];
    return static_cast<uint8_t>(Uniform(R, 0, 255));
}

// A bitmap of the given size and format with random pixel bytes.
inline std::unique_ptr<TBitmap> RandomBitmap(TRandom& R, int32_t W, int32_t H, TPixelFormat F) {
    auto B = std::make_unique<TBitmap>();
    B->PixelFormat(F);
    B->SetSize(W, H);
    const size_t Row = RowBytesOf(*B);
    for (int32_t y = 0; y < H; ++y)
        for (size_t i = 0; i < Row; ++i) B->ScanLine(y)[i] = AwkwardByte(R);
    return B;
}

// A mask whose pixels are, at random, the marker or the marker with one byte off. In
// pf24bit only the marker's first three bytes are written: the conversion to 32 bits
// adds an alpha byte of 0.
inline std::unique_ptr<TBitmap> RandomMask(TRandom& R, int32_t W, int32_t H, const TPixel& Marker,
                                           TPixelFormat F = pf32bit) {
    auto B = std::make_unique<TBitmap>();
    B->PixelFormat(F);
    B->SetSize(W, H);
    const int32_t Bytes = F == pf24bit ? 3 : 4;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = B->ScanLine(y) + static_cast<size_t>(Bytes) * x;
            for (int c = 0; c < Bytes; ++c) P[c] = Marker[c];
            if (Uniform(R, 0, 2) == 0) {
                const int c = Uniform(R, 0, Bytes - 1);
                P[c] = static_cast<uint8_t>(P[c] ^ (1u << Uniform(R, 0, 7)));
            }
        }
    return B;
}

inline TSelection RandomSelection(TRandom& R) {
    const int32_t Bits = Uniform(R, 0, 15);
    return TSelection{(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0};
}

inline TPixel RandomPixel(TRandom& R) {
    return TPixel{AwkwardByte(R), AwkwardByte(R), AwkwardByte(R), AwkwardByte(R)};
}

// The sizes that catch loops' first and last pixels, single rows and columns and odd
// lengths, and the formats that the scans convert from.
struct TExtent {
    int32_t W, H;
};
inline const std::vector<TExtent>& AwkwardSizes() {
    static const std::vector<TExtent> Sizes{{1, 1}, {1, 17}, {23, 1}, {11, 13}, {64, 7}};
    return Sizes;
}
inline const std::vector<TPixelFormat>& ScannedFormats() {
    static const std::vector<TPixelFormat> Formats{pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    return Formats;
}

// The ways a mask can stand towards a bitmap of W x H. The component's MaskBitmap, when
// smaller than the bitmap, is not used; when larger, only its top-left area is read.
enum TMaskCase {
    mcOff,         // Masked false, with a mask that would select some pixels
    mcEmpty,       // Masked true, MaskBitmap empty
    mcSmaller,     // Masked true, MaskBitmap one pixel short in a direction
    mcEqual,       // Masked true, MaskBitmap of the bitmap's size
    mcLarger,      // Masked true, MaskBitmap larger in both directions
    mc24Bit,       // Masked true, a pf24bit MaskBitmap and a marker with alpha 0
    mcAllSelected, // Masked true, a mask that is the marker everywhere
};
constexpr TMaskCase AllMaskCases[] = {mcOff,    mcEmpty, mcSmaller,    mcEqual,
                                      mcLarger, mc24Bit, mcAllSelected};

inline const char* Name(TMaskCase C) {
    static const char* const Names[] = {"off",    "empty",  "smaller",     "equal",
                                        "larger", "24-bit", "all selected"};
    return Names[C];
}

// Settings for the case; Mask keeps the mask bitmap that Settings points to alive.
inline TSettings MaskSettings(TRandom& R, TMaskCase C, int32_t W, int32_t H,
                              std::unique_ptr<TBitmap>& Mask) {
    TSettings S;
    S.Masked = C != mcOff;
    S.NegativePixel = RandomPixel(R);
    if (Uniform(R, 0, 3) == 0) S.PositivePixel = RandomPixel(R);
    switch (C) {
    case mcOff:
    case mcEqual:
        Mask = RandomMask(R, W, H, S.PositivePixel);
        break;
    case mcEmpty:
        Mask.reset();
        break;
    case mcSmaller:
        if (Uniform(R, 0, 1) == 0)
            Mask = RandomMask(R, W - 1, H + 2, S.PositivePixel);
        else
            Mask = RandomMask(R, W + 2, H - 1, S.PositivePixel);
        break;
    case mcLarger:
        Mask = RandomMask(R, W + Uniform(R, 1, 5), H + Uniform(R, 1, 5), S.PositivePixel);
        break;
    case mc24Bit:
        S.PositivePixel[chAlpha] = 0;
        Mask = RandomMask(R, W, H, S.PositivePixel, pf24bit);
        break;
    case mcAllSelected:
        Mask = RandomMask(R, W, H, S.PositivePixel);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) Mask->ScanLine(y)[4 * x + c] = S.PositivePixel[c];
        break;
    }
    S.MaskBitmap = Mask.get();
    return S;
}

} // namespace FastPath
