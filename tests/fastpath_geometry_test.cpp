// The geometric and channel operations on TEffects itself, which run as row loops, against
// the same calls on a descendant, which go through the scans and the steps: the same bytes,
// formats, sizes, results, exceptions and masks, whatever the bitmaps, their formats, the
// angle, the position, the background and the mask. And overridden steps stay in force.
#include <gtest/gtest.h>

#include <climits>
#include <numbers>
#include <sstream>

#include "FastPathHarness.h"
#include "RowKernelBuilds.h"
#include "effects/internal/GeometryKernels.h"
#include "effects/internal/StreamingRows.h"

using namespace effects;

using namespace FastPath;

namespace {

constexpr long double Pi = std::numbers::pi_v<long double>;

std::string Text(const TPixel* P) {
    if (!P) return "no background";
    std::ostringstream O;
    O << "background (" << int((*P)[0]) << ',' << int((*P)[1]) << ',' << int((*P)[2]) << ','
      << int((*P)[3]) << ')';
    return O.str();
}

// Inputs of every case, in this order: the source (or colour bitmap), the target, and four
// bitmaps that serve as the gray bitmaps of Separate and Assemble.
enum { Source, Target, Gray0 };

// The gray bitmaps of a run, taken from the inputs and handed back to them afterwards, so
// that the harness compares them too. Slot c names the input for channel c, -1 for none.
struct TGrays {
    TGrayBitmap G[4];
    TGrayBitmaps Given{};
    TGrays(const std::vector<TBitmap*>& B, const std::array<int, 4>& Slot) {
        for (int k = 0; k < 4; ++k) G[k].Assign(B[Gray0 + k]);
        for (int c = 0; c < 4; ++c) Given[c] = Slot[c] < 0 ? nullptr : &G[Slot[c]];
    }
    void Back(const std::vector<TBitmap*>& B) {
        for (int k = 0; k < 4; ++k) B[Gray0 + k]->Assign(&G[k]);
    }
};

std::array<int, 4> RandomSlots(TRandom& R) {
    std::array<int, 4> S;
    // Mostly four distinct bitmaps, which take the one-pass loops; else any choice,
    // duplicates and gaps included.
    if (Uniform(R, 0, 2) == 0) return {0, 1, 2, 3};
    for (int& s : S) s = Uniform(R, -1, 3);
    return S;
}

std::string Text(const std::array<int, 4>& S) {
    std::string T;
    for (int s : S) T += s < 0 ? '-' : char('0' + s);
    return T;
}

// Angles: the short cuts and their neighbours, the extended 2π, tie-heavy quarter turns,
// tiny sines, and some at random.
long double RandomAngle(TRandom& R) {
    static const long double Angles[] = {
        0,      2 * Pi,     -2 * Pi,     Pi / 2,          Pi,         3 * Pi / 2,  -Pi / 2, -Pi,
        Pi / 4, 3 * Pi / 4, Pi / 6,      -Pi / 3,         0.3L,       2.2L,        3.9L,    -0.7L,
        1e-13L, -1e-13L,    Pi + 2e-13L, Pi / 2 + 1e-15L, 7 * Pi / 4, 100 * Pi / 7};
    if (Uniform(R, 0, 3) == 0) return std::uniform_real_distribution<double>(-7, 7)(R);
    return Angles[Uniform(R, 0, int32_t(std::size(Angles)) - 1)];
}

int32_t RandomPosition(TRandom& R, int32_t Source, int32_t Target) {
    const int32_t Cases[] = {-Source - 1, -Source,    -Source + 1, -1,           0,
                             1,           Target - 1, Target,      Target + 1,   -1000000000,
                             1000000000,  INT32_MIN,  INT32_MAX,   INT32_MAX - 1};
    if (Uniform(R, 0, 2) == 0) return Uniform(R, -Source - 2, Target + 2);
    return Cases[Uniform(R, 0, int32_t(std::size(Cases)) - 1)];
}

using TMaker = std::function<TOperation(TRandom& R, std::string& Description)>;

struct TOperationCase {
    const char* Name;
    TMaker Make;
};

// A turn, into a target of its own or into its source.
template <bool (TEffects::*Turn)(TBitmap*, TBitmap*, PPixel)> TMaker TurnMaker() {
    return [](TRandom& R, std::string& D) -> TOperation {
        const bool HasBackground = Uniform(R, 0, 1) != 0;
        const TPixel P = RandomPixel(R);
        const bool Same = Uniform(R, 0, 5) == 0;
        D = Text(HasBackground ? &P : nullptr) + (Same ? ", into itself" : "");
        return [=](TEffects& E, const std::vector<TBitmap*>& B) {
            TPixel Pixel = P;
            return (E.*Turn)(B[Source], Same ? B[Source] : B[Target],
                             HasBackground ? &Pixel : nullptr);
        };
    };
}

const std::vector<TOperationCase>& Operations() {
    static const std::vector<TOperationCase> Cases{
        {"Rotate", TurnMaker<&TEffects::Rotate>()},
        {"RotateLeft", TurnMaker<&TEffects::RotateLeft>()},
        {"RotateRight", TurnMaker<&TEffects::RotateRight>()},
        {"Mirror", TurnMaker<&TEffects::Mirror>()},
        {"RotateAndMirror", TurnMaker<&TEffects::RotateAndMirror>()},
        {"RotateCustom",
         [](TRandom& R, std::string& D) -> TOperation {
             const long double A = RandomAngle(R);
             const bool HasBackground = Uniform(R, 0, 1) != 0;
             const TPixel P = RandomPixel(R);
             const bool Same = Uniform(R, 0, 5) == 0;
             std::ostringstream O;
             O.precision(21);
             O << "angle " << A << ", " << Text(HasBackground ? &P : nullptr)
               << (Same ? ", into itself" : "");
             D = O.str();
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TPixel Pixel = P;
                 return E.RotateCustom(B[Source], Same ? B[Source] : B[Target], A,
                                       HasBackground ? &Pixel : nullptr);
             };
         }},
        {"Insert",
         [](TRandom& R, std::string& D) -> TOperation {
             // The sizes are known only at the call; draw the choices now, apply them then.
             const uint32_t Seed = static_cast<uint32_t>(R());
             const bool Transparent = Uniform(R, 0, 1) != 0;
             const bool Same = Uniform(R, 0, 5) == 0;
             D = std::string(Transparent ? "blended" : "opaque") + (Same ? ", into itself" : "") +
                 ", position seed " + std::to_string(Seed);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TRandom P(Seed);
                 TBitmap* T = Same ? B[Source] : B[Target];
                 const int32_t AX = RandomPosition(P, B[Source]->Width(), T->Width());
                 const int32_t AY = RandomPosition(P, B[Source]->Height(), T->Height());
                 return E.Insert(B[Source], T, AX, AY, Transparent);
             };
         }},
        {"Separate",
         [](TRandom& R, std::string& D) -> TOperation {
             const std::array<int, 4> Slots = RandomSlots(R);
             D = "gray bitmaps " + Text(Slots);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TGrays G(B, Slots);
                 const bool Ok = E.Separate(B[Source], G.Given);
                 G.Back(B);
                 return Ok;
             };
         }},
        {"Separate channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const auto C = TChannel(Uniform(R, 0, 3));
             D = "channel " + std::to_string(C);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TGrays G(B, {-1, -1, -1, -1});
                 const bool Ok = E.Separate(B[Source], &G.G[0], C);
                 G.Back(B);
                 return Ok;
             };
         }},
        {"Assemble",
         [](TRandom& R, std::string& D) -> TOperation {
             const std::array<int, 4> Slots = RandomSlots(R);
             D = "gray bitmaps " + Text(Slots);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TGrays G(B, Slots);
                 const bool Ok = E.Assemble(G.Given, B[Target]);
                 G.Back(B);
                 return Ok;
             };
         }},
        {"Assemble channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const auto C = TChannel(Uniform(R, 0, 3));
             D = "channel " + std::to_string(C);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 TGrays G(B, {-1, -1, -1, -1});
                 const bool Ok = E.Assemble(&G.G[1], B[Target], C);
                 G.Back(B);
                 return Ok;
             };
         }},
    };
    return Cases;
}

// The inputs of one case: the source of the given size and format; a target, and gray
// bitmaps, of sizes near it (empty now and then) in formats at random.
std::vector<std::unique_ptr<TBitmap>> RandomInputs(TRandom& R, TExtent Size, TPixelFormat F) {
    std::vector<std::unique_ptr<TBitmap>> In;
    In.push_back(RandomBitmap(R, Size.W, Size.H, F));
    const auto Near = [&](int32_t V) {
        return Uniform(R, 0, 7) == 0 ? 0 : std::max(1, V + Uniform(R, -2, 3));
    };
    const TPixelFormat Formats[] = {pf8bit, pf24bit, pf32bit};
    In.push_back(RandomBitmap(R, Near(Size.W), Near(Size.H), Formats[Uniform(R, 0, 2)]));
    for (int k = 0; k < 4; ++k) {
        // Gray bitmaps of the source's size mostly, so that Assemble covers it.
        const bool Exact = Uniform(R, 0, 1) != 0;
        In.push_back(
            RandomBitmap(R, Exact ? Size.W : Near(Size.W), Exact ? Size.H : Near(Size.H), pf8bit));
    }
    return In;
}

std::vector<const TBitmap*> View(const std::vector<std::unique_ptr<TBitmap>>& In) {
    std::vector<const TBitmap*> V;
    for (const auto& B : In) V.push_back(B.get());
    return V;
}

TEST(FastPathGeometry, BothRoutesLeaveTheSameBehind) {
    TRandom R(20261221);
    for (const TOperationCase& Op : Operations())
        for (const TExtent Size : AwkwardSizes())
            for (const TPixelFormat F : ScannedFormats())
                for (const TMaskCase M : AllMaskCases) {
                    std::string D;
                    const TOperation Run = Op.Make(R, D);
                    // The mask is read in source coordinates by the turns and the channel
                    // operations, in target coordinates by Insert and RotateCustom: sizes
                    // from either side make it smaller, equal or larger.
                    std::unique_ptr<TBitmap> Mask;
                    const TSettings S = MaskSettings(R, M, Size.W, Size.H, Mask);
                    const auto In = RandomInputs(R, Size, F);
                    SCOPED_TRACE(std::string(Op.Name) + " " + D + ", " + std::to_string(Size.W) +
                                 "x" + std::to_string(Size.H) + " format " +
                                 std::to_string(int(F)) + ", mask " + Name(M));
                    ExpectSameRoutes(S, View(In), Run);
                }
}

TEST(FastPathGeometry, EmptyBitmapsAreRefusedAlike) {
    TRandom R(7);
    for (const TOperationCase& Op : Operations())
        for (const TExtent Size : {TExtent{0, 0}, TExtent{0, 5}, TExtent{4, 0}})
            for (const TMaskCase M : {mcOff, mcEqual, mcLarger}) {
                std::string D;
                const TOperation Run = Op.Make(R, D);
                std::unique_ptr<TBitmap> Mask;
                const TSettings S = MaskSettings(R, M, 3, 3, Mask);
                const auto In = RandomInputs(R, Size, pf24bit);
                SCOPED_TRACE(std::string(Op.Name) + " " + D + ", " + std::to_string(Size.W) + "x" +
                             std::to_string(Size.H) + ", mask " + Name(M));
                ExpectSameRoutes(S, View(In), Run);
            }
}

// Pictures of more than 8 MiB take the copies that write past the caches; an odd width
// puts the rows at every place within 16 bytes, so each row has its own head and tail,
// and a height of a multiple of 4 lets the quarter turns' target rows start on 16 bytes.
TEST(FastPathGeometry, LargePicturesGiveTheSameBytes) {
    TRandom R(31);
    const TExtent Size{1501, 1400};
    const auto In = RandomInputs(R, Size, pf32bit);
    for (const TOperationCase& Op : Operations()) {
        const std::string Name = Op.Name;
        if (Name == "RotateCustom") continue;
        std::string D;
        const TOperation Run = Op.Make(R, D);
        SCOPED_TRACE(Name + " " + D);
        ExpectSameRoutes(TSettings{}, View(In), Run);
    }
    // Four distinct gray bitmaps, and an opaque insert that overlaps the target wholly.
    TSettings S;
    ExpectSameRoutes(S, View(In), [](TEffects& E, const std::vector<TBitmap*>& B) {
        TGrays G(B, {0, 1, 2, 3});
        const bool Ok = E.Separate(B[Source], G.Given);
        G.Back(B);
        return Ok;
    });
    ExpectSameRoutes(S, View(In), [](TEffects& E, const std::vector<TBitmap*>& B) {
        TGrays G(B, {3, 2, 1, 0});
        const bool Ok = E.Assemble(G.Given, B[Target]);
        G.Back(B);
        return Ok;
    });
    ExpectSameRoutes(S, View(In), [](TEffects& E, const std::vector<TBitmap*>& B) {
        return E.Insert(B[Source], B[Target], -3, 2, false);
    });
    // A free rotation whose target rows span more than one strip of columns.
    const auto Wide = RandomInputs(R, TExtent{2500, 40}, pf32bit);
    for (const long double A : {Pi / 6, 0.05L, 3.2L})
        ExpectSameRoutes(S, View(Wide), [A](TEffects& E, const std::vector<TBitmap*>& B) {
            return E.RotateCustom(B[Source], B[Target], A, nullptr);
        });
}

// Free rotations whose target rows span more than one strip of columns, through masks,
// with and without a background: the row loop walks each strip in fixed point and leaves
// the points near a half to the quadrant form. At π/6 the centre row's points lie next to
// ties; an all-selecting mask takes the masked loop over every pixel.
TEST(FastPathGeometry, WideFreeRotationsThroughMasksGiveTheSameBytes) {
    struct TCase {
        long double Angle;
        TExtent Size;
        TMaskCase Mask;
        bool HasBackground;
    };
    const TCase Cases[] = {
        {Pi / 6, {2400, 3}, mcEqual, true},
        {0.01L, {2100, 5}, mcLarger, false},
        {3.2L, {2100, 7}, mcAllSelected, true},
        {2 * Pi - 0.02L, {2100, 4}, mcSmaller, false},
    };
    TRandom R(47);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << double(C.Angle) << ", " << C.Size.W << "x" << C.Size.H << ", mask "
                     << Name(C.Mask) << (C.HasBackground ? ", background" : ""));
        std::unique_ptr<TBitmap> Mask;
        const TSettings S = MaskSettings(R, C.Mask, C.Size.W, C.Size.H, Mask);
        const auto In = RandomInputs(R, C.Size, pf32bit);
        const TPixel P = RandomPixel(R);
        ExpectSameRoutes(S, View(In), [&C, P](TEffects& E, const std::vector<TBitmap*>& B) {
            TPixel Pixel = P;
            return E.RotateCustom(B[Source], B[Target], C.Angle,
                                  C.HasBackground ? &Pixel : nullptr);
        });
    }
}

// Rows without padding (widths of a multiple of 4) let Separate and Assemble take each
// bitmap as one long row, streamed or not; a gray bitmap wider than the others, whose rows
// then lie further apart than the colour bitmap's, keeps Assemble to single rows.
TEST(FastPathGeometry, UnpaddedChannelRowsGiveTheSameBytes) {
    TRandom R(41);
    struct TCase {
        const char* Name;
        TExtent Size;
        int32_t Wider; // extra width of the third gray bitmap
    };
    const TCase Cases[] = {
        {"streamed, one long row", {1500, 1400}, 0},
        {"streamed, one gray bitmap wider", {1500, 1400}, 4},
        {"plain, one long row", {200, 30}, 0},
        {"plain, one gray bitmap wider", {200, 30}, 4},
    };
    for (const TCase& C : Cases)
        for (const std::array<int, 4> Slots : {std::array{0, 1, 2, 3}, std::array{2, -1, 2, 0}}) {
            std::vector<std::unique_ptr<TBitmap>> In;
            In.push_back(RandomBitmap(R, C.Size.W, C.Size.H, pf32bit));
            In.push_back(RandomBitmap(R, C.Size.W, C.Size.H, pf24bit));
            for (int k = 0; k < 4; ++k)
                In.push_back(RandomBitmap(R, C.Size.W + (k == 2 ? C.Wider : 0), C.Size.H, pf8bit));
            SCOPED_TRACE(std::string(C.Name) + ", gray bitmaps " + Text(Slots));
            ExpectSameRoutes(TSettings{}, View(In),
                             [&Slots](TEffects& E, const std::vector<TBitmap*>& B) {
                                 TGrays G(B, Slots);
                                 const bool Ok = E.Separate(B[Source], G.Given);
                                 G.Back(B);
                                 return Ok;
                             });
            ExpectSameRoutes(TSettings{}, View(In),
                             [&Slots](TEffects& E, const std::vector<TBitmap*>& B) {
                                 TGrays G(B, Slots);
                                 const bool Ok = E.Assemble(G.Given, B[Target]);
                                 G.Back(B);
                                 return Ok;
                             });
        }
}

// The streaming row copies against the plain ones, at every place of their rows within
// 64 bytes, so that every head, vector body and tail is taken, whether or not the
// allocations of a test's bitmaps happen to line up.
TEST(FastPathGeometry, StreamingRowsWriteWhatThePlainLoopsWrite) {
    TRandom R(3);
    std::vector<uint8_t> Source(4 * 1100 + 64), Plain(4 * 1100 + 64), Streamed(4 * 1100 + 64);
    for (uint8_t& b : Source) b = static_cast<uint8_t>(Uniform(R, 0, 255));
    // The four gray rows in one buffer, 1216 bytes (a multiple of 64) apart, so that their
    // places within 64 bytes are the offsets given.
    constexpr size_t GrayRow = 1216;
    std::vector<uint8_t> Gray(4 * GrayRow), GrayPlain(4 * GrayRow);
    const auto At = [](std::vector<uint8_t>& V, size_t Offset) { return V.data() + Offset; };
    for (const size_t Width : {0,  1,  3,  4,   5,   15,  16,  17,  31,  32,  33,
                               63, 64, 65, 100, 127, 128, 129, 191, 192, 193, 1000})
        for (size_t In = 0; In < 64; In += 4)
            for (size_t Out = 0; Out < 64; Out += 4) {
                SCOPED_TRACE("width " + std::to_string(Width) + ", source at " +
                             std::to_string(In) + ", target at " + std::to_string(Out));
                const auto Check = [&](auto PlainCopy, auto StreamCopy) {
                    std::fill(Plain.begin(), Plain.end(), 0x5A);
                    std::fill(Streamed.begin(), Streamed.end(), 0x5A);
                    PlainCopy(At(Plain, Out), At(Source, In), Width);
                    StreamCopy(At(Streamed, Out), At(Source, In), Width);
                    StreamingRows::Finish();
                    EXPECT_EQ(Plain, Streamed);
                };
                Check(GeometryKernels::CopyRow, StreamingRows::CopyRow);
                // The plain reversal takes the target of the row's first pixel, the last.
                Check(
                    [](uint8_t* D, const uint8_t* S, size_t W) {
                        if (W) GeometryKernels::ReverseRow<false>(D + 4 * (W - 1), S, W);
                    },
                    StreamingRows::ReverseRow);
                for (const TRowKernelBuild& Build : RowKernelBuilds()) {
                    SCOPED_TRACE(Build.Name);
                    std::fill(Plain.begin(), Plain.end(), 0x5A);
                    std::fill(Streamed.begin(), Streamed.end(), 0x5A);
                    GeometryKernels::AssembleRow4(At(Plain, Out), At(Source, In),
                                                  At(Source, In + 1100), At(Source, In + 2200),
                                                  At(Source, In + 3300), Width);
                    Build.Table.AssembleRow4({.Row = At(Streamed, Out),
                                              .B = At(Source, In),
                                              .G = At(Source, In + 1100),
                                              .R = At(Source, In + 2200),
                                              .A = At(Source, In + 3300),
                                              .Width = Width});
                    StreamingRows::Finish();
                    EXPECT_EQ(Plain, Streamed);
                    // The gray rows at one place, as the bitmaps of one size are; at one
                    // place within 16 bytes but not within 32 or 64, as the allocator may
                    // put them; and at different places within 16, where the streaming copy
                    // declines.
                    for (const size_t Spread : {0, 16, 32, 4}) {
                        std::fill(Gray.begin(), Gray.end(), 0x5A);
                        std::fill(GrayPlain.begin(), GrayPlain.end(), 0x5A);
                        uint8_t *G[4], *P[4];
                        for (size_t c = 0; c < 4; ++c) {
                            const size_t O = c * GrayRow + Out + (c == 3 ? 0 : c * Spread);
                            G[c] = At(Gray, O);
                            P[c] = At(GrayPlain, O);
                        }
                        GeometryKernels::SeparateRow4(At(Source, In), P[0], P[1], P[2], P[3],
                                                      Width);
                        if (!Build.Table.SeparateRow4({.Row = At(Source, In),
                                                       .B = G[0],
                                                       .G = G[1],
                                                       .R = G[2],
                                                       .A = G[3],
                                                       .Width = Width}))
                            GeometryKernels::SeparateRow4(At(Source, In), G[0], G[1], G[2], G[3],
                                                          Width);
                        StreamingRows::Finish();
                        EXPECT_EQ(Gray, GrayPlain);
                    }
                }
            }
}

// The marker that a gray byte of 255 becomes in 32 bits.
TPixel GrayWhite() {
    TGrayBitmap G;
    G.SetSize(1, 1);
    G.ScanLine(0)[0] = 0xFF;
    G.PixelFormat(pf32bit);
    const uint8_t* P = G.ScanLine(0);
    return TPixel{P[0], P[1], P[2], P[3]};
}

// The component's MaskBitmap replaced by one of the gray bitmaps, or by the colour
// bitmap: the scan converts it to 32 bits while the operation runs.
TEST(FastPathGeometry, AGrayBitmapThatIsTheMaskGivesTheSameBytes) {
    TRandom R(99);
    const TPixel White = GrayWhite();
    for (const bool Assembling : {false, true})
        for (const int Which : {0, 1, 2, 3, -1}) // a gray bitmap's slot, or -1: the colour bitmap
            for (const TExtent Size : AwkwardSizes()) {
                auto In = RandomInputs(R, Size, pf32bit);
                // Gray bytes of 0 and 255, and colour pixels that are often the marker.
                for (int k = 0; k < 4; ++k)
                    for (int32_t y = 0; y < In[Gray0 + k]->Height(); ++y)
                        for (int32_t x = 0; x < In[Gray0 + k]->Width(); ++x)
                            In[Gray0 + k]->ScanLine(y)[x] = Uniform(R, 0, 1) ? 0xFF : 0x00;
                for (const int Colour : {Source, Target}) {
                    In[Colour]->PixelFormat(pf32bit);
                    for (int32_t y = 0; y < In[Colour]->Height(); ++y)
                        for (int32_t x = 0; x < In[Colour]->Width(); ++x)
                            if (Uniform(R, 0, 1))
                                for (int c = 0; c < 4; ++c)
                                    In[Colour]->ScanLine(y)[4 * x + c] = White[c];
                }
                TSettings S;
                S.Masked = true;
                S.PositivePixel = White;
                SCOPED_TRACE(std::string(Assembling ? "Assemble" : "Separate") + ", mask " +
                             std::to_string(Which) + ", " + std::to_string(Size.W) + "x" +
                             std::to_string(Size.H));
                ExpectSameRoutes(S, View(In), [&](TEffects& E, const std::vector<TBitmap*>& B) {
                    TGrays G(B, {0, 1, 2, 3});
                    TBitmap* Colour = B[Assembling ? Target : Source];
                    // The component owns what MaskBitmap holds and frees it later.
                    TBitmap* Shared;
                    if (Which >= 0) {
                        auto* Gray = new TGrayBitmap;
                        Gray->Assign(&G.G[Which]);
                        G.Given[Which] = Gray;
                        Shared = Gray;
                    } else {
                        Shared = new TBitmap;
                        Shared->Assign(Colour);
                        Colour = Shared;
                    }
                    delete E.MaskBitmap();
                    E.MaskBitmap(Shared);
                    const bool Ok =
                        Assembling ? E.Assemble(G.Given, Colour) : E.Separate(Colour, G.Given);
                    G.Back(B);
                    return Ok;
                });
            }
}

// Counts the calls of every geometric step and still does what TEffects does.
class TCounting : public TEffects {
public:
    using TEffects::TEffects;
    int Calls = 0;

protected:
#define COUNTED_PAIR_STEP(Step)                                                                    \
    void Step(const TPixelRef& P, int32_t& H, int32_t& V, const TLines& L, void* D, bool& C)       \
        override {                                                                                 \
        ++Calls;                                                                                   \
        TEffects::Step(P, H, V, L, D, C);                                                          \
    }
#define COUNTED_STEP(Step)                                                                         \
    void Step(const TPixelRef& P, int32_t& H, int32_t& V, void* D, bool& C) override {             \
        ++Calls;                                                                                   \
        TEffects::Step(P, H, V, D, C);                                                             \
    }
    COUNTED_PAIR_STEP(DoRotate)
    COUNTED_PAIR_STEP(DoRotateLeft)
    COUNTED_PAIR_STEP(DoRotateRight)
    COUNTED_PAIR_STEP(DoMirror)
    COUNTED_PAIR_STEP(DoRotateAndMirror)
    COUNTED_PAIR_STEP(DoRotateCustom)
    COUNTED_PAIR_STEP(DoInsert)
    COUNTED_STEP(DoSeparate)
    COUNTED_STEP(DoAssemble)
#undef COUNTED_PAIR_STEP
#undef COUNTED_STEP
};

TEST(FastPathGeometry, OverriddenStepsAreCalledForEveryVisitedPixel) {
    // A 5 x 3 source, a mask that selects the pixels of even columns (9 of 15): the turns
    // and the channel operations read it in source coordinates, Insert at (0, 0) into a
    // target of the source's size in target coordinates. RotateCustom visits the whole
    // 6 x 6 target of a turn by π/4, the mask turned with the picture.
    struct TCase {
        const char* Name;
        std::function<bool(TEffects&, TBitmap*, TBitmap*)> Run;
        int Unmasked, Masked;
    };
    const TCase Cases[] = {
        {"Rotate", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Rotate(S, T, nullptr); }, 15,
         9},
        {"RotateLeft",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateLeft(S, T, nullptr); }, 15, 9},
        {"RotateRight",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateRight(S, T, nullptr); }, 15, 9},
        {"Mirror", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Mirror(S, T, nullptr); }, 15,
         9},
        {"RotateAndMirror",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateAndMirror(S, T, nullptr); }, 15,
         9},
        {"Insert", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Insert(S, T, 0, 0, true); },
         15, 9},
        {"Separate",
         [](TEffects& E, TBitmap* S, TBitmap*) {
             TGrayBitmap G;
             return E.Separate(S, &G, chRed);
         },
         15, 9},
        {"Assemble",
         [](TEffects& E, TBitmap* S, TBitmap* T) {
             TGrayBitmap G;
             E.Separate(S, &G, chRed);
             return E.Assemble(&G, T, chGreen);
         },
         30, 18},
    };
    for (const TCase& C : Cases)
        for (const bool Masked : {false, true}) {
            SCOPED_TRACE(std::string(C.Name) + (Masked ? " masked" : ""));
            TRandom R(5);
            const auto S = RandomBitmap(R, 5, 3, pf32bit);
            TBitmap T;
            T.Assign(S.get());
            TCounting E(nullptr);
            if (Masked) {
                TBitmap* M = E.MaskBitmap();
                M->PixelFormat(pf32bit);
                M->SetSize(5, 3);
                for (int32_t y = 0; y < 3; ++y)
                    for (int32_t x = 0; x < 5; ++x)
                        for (int c = 0; c < 4; ++c)
                            M->ScanLine(y)[4 * x + c] = x % 2 == 0 ? 0xFF : 0x00;
                E.Masked(true);
            }
            EXPECT_TRUE(C.Run(E, S.get(), &T));
            EXPECT_EQ(E.Calls, Masked ? C.Masked : C.Unmasked);
        }
    TCounting E(nullptr);
    TRandom R(6);
    const auto S = RandomBitmap(R, 5, 4, pf32bit);
    TBitmap T;
    EXPECT_TRUE(E.RotateCustom(S.get(), &T, 3 * Pi / 4, nullptr));
    EXPECT_EQ(E.Calls, T.Width() * T.Height());
}

// A step overridden to do something else entirely is what runs.
class TOwnMirror : public TEffects {
public:
    using TEffects::TEffects;

protected:
    void DoMirror(const TPixelRef& P, int32_t&, int32_t&, const TLines&, void*, bool&) override {
        for (int c = 0; c < 4; ++c) *P[c] = 0x77;
    }
};

TEST(FastPathGeometry, AnOverriddenStepDecidesTheResult) {
    TRandom R(8);
    const auto S = RandomBitmap(R, 6, 4, pf32bit);
    TBitmap T;
    TOwnMirror E(nullptr);
    EXPECT_TRUE(E.Mirror(S.get(), &T, nullptr));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(S->ScanLine(y)[i], 0x77);
}

} // namespace
