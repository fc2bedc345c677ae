// The row route of TEffects on bands of rows and several threads gives the bytes of the
// whole picture on one thread, for every band height, mask and channel choice; and the
// pool's own rules: the affinity mask, no waiting for the pool from inside it, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "FastPathHarness.h"
#include "effects/internal/RowLoops.h"
#include "effects/internal/ThreadPool.h"
#include "image/MemoryStream.h"

using namespace effects;
using namespace FastPath;

namespace {

constexpr int32_t W = 37, H = 23;

// The bands' testing height for one scope.
struct TBandHeight {
    explicit TBandHeight(int32_t Rows) { ThreadPool::TestingBandHeight(Rows); }
    ~TBandHeight() { ThreadPool::TestingBandHeight(0); }
};

struct TRun {
    std::vector<TBitmapState> Bitmaps;
    uint32_t Seed = 0;
    bool Returned = false;
    TBitmapState Range; // the range map the block filters leave behind
};

// Operation on copies of Inputs with the component on Threads and bands of Height rows
// (0: the usual split).
TRun RunBanded(int32_t Threads, int32_t Height, const TSettings& Settings,
               const std::vector<const TBitmap*>& Inputs, const TOperation& Operation) {
    TBandHeight Band(Height);
    TEffects E(nullptr);
    E.Threads(Threads);
    E.Masked(Settings.Masked);
    if (Settings.MaskBitmap) E.MaskBitmap()->Assign(Settings.MaskBitmap);
    E.PositivePixel(Settings.PositivePixel);
    std::vector<std::unique_ptr<TBitmap>> Owned;
    std::vector<TBitmap*> Bitmaps;
    for (const TBitmap* In : Inputs) {
        Owned.push_back(std::make_unique<TBitmap>());
        Owned.back()->Assign(In);
        Bitmaps.push_back(Owned.back().get());
    }
    TRun Out;
    SetRandSeed(0x9E3779B9u);
    Out.Returned = Operation(E, Bitmaps);
    Out.Seed = RandSeed();
    for (const TBitmap* B : Bitmaps) Out.Bitmaps.push_back(StateOf(*B));
    Out.Range = StateOf(*E.RangeBitmap());
    return Out;
}

struct TBandedCase {
    const char* Name;
    int32_t Context; // the rows of context a band reads, or the cell height
    int32_t Inputs;  // bitmaps: the first is the picture, a second one a separate target
    std::function<bool(TEffects&, const std::vector<TBitmap*>&, const TSelection&)> Operation;
    int32_t Width = W; // a multiple of 4 takes the channels' one long row
};

// Separate into four gray bitmaps (or one serving two channels), then Assemble them into
// the second bitmap with the channels changed round, so that both show in its bytes.
bool SeparateAndAssemble(TEffects& E, const std::vector<TBitmap*>& B, bool Shared) {
    TGrayBitmap Gray[4];
    TGrayBitmaps Out{&Gray[0], &Gray[1], &Gray[2], Shared ? &Gray[0] : &Gray[3]};
    if (!E.Separate(B[0], Out)) return false;
    const TGrayBitmaps In{&Gray[2], &Gray[0], Shared ? &Gray[1] : &Gray[3], &Gray[1]};
    return E.Assemble(In, B[1]);
}

void PrintTo(const TBandedCase& C, std::ostream* Out) {
    *Out << C.Name;
}

const TSelection AllChannels{true, true, true, true};
const TPixel Back{9, 80, 160, 250};

const std::vector<TBandedCase>& Cases() {
    static const std::vector<TBandedCase> List{
        {"invert", 1, 1, [](TEffects& E, auto& B, auto& S) { return E.Invert(B[0], S); }},
        {"fill", 1, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.Fill(B[0], S, TPixel{3, 250, 128, 7});
         }},
        {"increase", 1, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.Increase(B[0], S, TSelection{true, false, true, false},
                               TIncrements{40, -30, 100, -7});
         }},
        {"contrast", 1, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.Contrast(B[0], S, TIncrements{50, -40, 90, 20});
         }},
        {"saturation", 1, 1,
         [](TEffects& E, auto& B, auto& S) { return E.Saturation(B[0], S, 170); }},
        {"solorize", 1, 1, [](TEffects& E, auto& B, auto& S) { return E.Solorize(B[0], S, 99); }},
        {"posterize", 1, 1, [](TEffects& E, auto& B, auto& S) { return E.Posterize(B[0], S, 37); }},
        {"change green", 1, 1,
         [](TEffects& E, auto& B, auto&) {
             return E.Change(B[0], chGreen, 40, 170, TPixel{1, 2, 3, 4}, ctEqual);
         }},
        {"change range, not equal, alpha tested", 1, 1,
         [](TEffects& E, auto& B, auto&) {
             return E.ChangeRange(B[0], TPixel{10, 0, 90, 30}, TPixel{200, 120, 255, 220},
                                  TPixel{250, 5, 77, 128}, {ctEqual, ctNotEqual, ctEqual, ctEqual},
                                  ctNotEqual, true);
         }},
        {"blur r1 into itself", 1, 1,
         [](TEffects& E, auto& B, auto& S) { return E.Blur(B[0], B[0], S, 1); }},
        {"blur r3 into itself", 3, 1,
         [](TEffects& E, auto& B, auto& S) { return E.Blur(B[0], B[0], S, 3); }},
        {"blur r5 into a target", 5, 2,
         [](TEffects& E, auto& B, auto& S) { return E.Blur(B[0], B[1], S, 5); }},
        {"blur r5 into itself", 5, 1,
         [](TEffects& E, auto& B, auto& S) { return E.Blur(B[0], B[0], S, 5); }},
        {"sharpen r2 into itself", 2, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.Sharpen(B[0], B[0], S, 2, 10, 150, stBrightness);
         }},
        {"sharpen r4 into a target", 4, 2,
         [](TEffects& E, auto& B, auto& S) {
             return E.Sharpen(B[0], B[1], S, 4, 3, 80, stContrast);
         }},
        {"sharpen r5 into itself", 5, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.Sharpen(B[0], B[0], S, 5, 0, 230, stContrast);
         }},
        {"pixelate 3x4", 4, 1,
         [](TEffects& E, auto& B, auto& S) { return E.Pixelate(B[0], S, MakeSize(3, 4)); }},
        {"pixelate 2x3 numbered from 1", 3, 1,
         [](TEffects& E, auto& B, auto& S) {
             E.TransparentRange(false);
             return E.Pixelate(B[0], S, MakeSize(2, 3));
         }},
        {"pixelate 6x5 ellipses", 5, 1,
         [](TEffects& E, auto& B, auto& S) {
             E.RangeType(rtEllipse);
             return E.Pixelate(B[0], S, MakeSize(6, 5));
         }},
        {"rough blur 4x3 r2", 3, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.RoughBlur(B[0], S, MakeSize(4, 3), 2, false);
         }},
        {"rough blur 3x7 r1 fast", 7, 1,
         [](TEffects& E, auto& B, auto& S) {
             return E.RoughBlur(B[0], S, MakeSize(3, 7), 1, true);
         }},
        {"rough blur 5x2 r3 ellipses", 2, 1,
         [](TEffects& E, auto& B, auto& S) {
             E.RangeType(rtEllipse);
             return E.RoughBlur(B[0], S, MakeSize(5, 2), 3, false);
         }},
        {"noise", 1, 1, [](TEffects& E, auto& B, auto& S) { return E.Noise(B[0], S, 120); }},
        {"noise on one channel", 1, 1,
         [](TEffects& E, auto& B, auto&) { return E.Noise(B[0], 77, chGreen); }},
        {"rotate left", 1, 2,
         [](TEffects& E, auto& B, auto&) { return E.RotateLeft(B[0], B[1], &Back); }},
        {"rotate right into itself", 1, 1,
         [](TEffects& E, auto& B, auto&) { return E.RotateRight(B[0], B[0], &Back); }},
        {"rotate", 1, 2, [](TEffects& E, auto& B, auto&) { return E.Rotate(B[0], B[1], &Back); }},
        {"mirror", 1, 2, [](TEffects& E, auto& B, auto&) { return E.Mirror(B[0], B[1], nullptr); }},
        {"rotate and mirror into itself", 1, 1,
         [](TEffects& E, auto& B, auto&) { return E.RotateAndMirror(B[0], B[0], &Back); }},
        {"rotate custom 0.3", 1, 2,
         [](TEffects& E, auto& B, auto&) { return E.RotateCustom(B[0], B[1], 0.3L, &Back); }},
        {"rotate custom 2.2 into itself", 1, 1,
         [](TEffects& E, auto& B, auto&) { return E.RotateCustom(B[0], B[0], 2.2L, nullptr); }},
        {"rotate custom -1", 1, 2,
         [](TEffects& E, auto& B, auto&) { return E.RotateCustom(B[0], B[1], -1.0L, &Back); }},
        {"insert opaque at 5, -3", 1, 2,
         [](TEffects& E, auto& B, auto&) { return E.Insert(B[0], B[1], 5, -3, false); }},
        {"insert transparent at -4, 6", 1, 2,
         [](TEffects& E, auto& B, auto&) { return E.Insert(B[0], B[1], -4, 6, true); }},
        {"import, export, import elsewhere", 1, 2,
         [](TEffects& E, auto& B, auto&) {
             TMemoryStream In, Out;
             In.Size(120);
             for (int i = 0; i < 120; ++i) static_cast<uint8_t*>(In.Memory())[i] = uint8_t(i * 77);
             E.Import(&In, B[0], dtCustom, 3, 5);
             E.Export(&Out, B[0], dtEven, 250, 1, 0);
             E.Import(&Out, B[1], dtEven, 1, 2);
             return true;
         }},
        {"separate and assemble", 1, 2,
         [](TEffects& E, auto& B, auto&) { return SeparateAndAssemble(E, B, false); }},
        {"separate and assemble in one long row", 1, 2,
         [](TEffects& E, auto& B, auto&) { return SeparateAndAssemble(E, B, false); }, 40},
        {"separate into a shared gray bitmap", 1, 2,
         [](TEffects& E, auto& B, auto&) { return SeparateAndAssemble(E, B, true); }, 40},
        {"separate one channel", 1, 1,
         [](TEffects& E, auto& B, auto&) {
             TGrayBitmap Gray;
             return E.Separate(B[0], &Gray, chRed) && E.Assemble(&Gray, B[0], chBlue);
         }},
    };
    return List;
}

class Banded : public ::testing::TestWithParam<TBandedCase> {};

// Every thread count and band height against the whole picture on one thread, with and
// without a mask, for all channels and for a choice of them.
TEST_P(Banded, SameBytesAsTheWholePictureOnOneThread) {
    const TBandedCase& C = GetParam();
    TRandom R(0xBA5Du);
    const auto Picture = RandomBitmap(R, C.Width, H, pf32bit);
    const auto Target = RandomBitmap(R, C.Width, H, pf32bit);
    std::vector<const TBitmap*> Inputs{Picture.get()};
    if (C.Inputs > 1) Inputs.push_back(Target.get());
    const auto Mask = RandomMask(R, C.Width, H, TPixel{0xFF, 0xFF, 0xFF, 0xFF});
    TSettings Unmasked, Masked;
    Masked.Masked = true;
    Masked.MaskBitmap = Mask.get();

    const std::set<int32_t> Heights{1, C.Context, 2 * C.Context + 1, 5};
    const TSelection Some{false, true, false, true};
    for (const TSettings* Settings : {&Unmasked, &Masked})
        for (const TSelection& Selection : {AllChannels, Some}) {
            const TOperation Op = [&](TEffects& E, const std::vector<TBitmap*>& B) {
                return C.Operation(E, B, Selection);
            };
            const TRun Whole = RunBanded(1, 0, *Settings, Inputs, Op);
            ASSERT_TRUE(Whole.Returned);
            for (int32_t Threads : {1, 2, 3, 7, 0})
                for (int32_t Height : Heights) {
                    const TRun Run = RunBanded(Threads, Height, *Settings, Inputs, Op);
                    const std::string Where =
                        std::string(Settings->Masked ? "masked" : "unmasked") +
                        (Selection == AllChannels ? ", all channels" : ", G+A") + ", " +
                        std::to_string(Threads) + " threads, bands of " + std::to_string(Height);
                    EXPECT_EQ(Run.Returned, Whole.Returned) << Where;
                    EXPECT_EQ(Run.Seed, Whole.Seed) << Where;
                    EXPECT_TRUE(Run.Range == Whole.Range) << "range map, " << Where;
                    for (size_t i = 0; i < Whole.Bitmaps.size(); ++i)
                        EXPECT_TRUE(Run.Bitmaps[i] == Whole.Bitmaps[i])
                            << "bitmap " << i << ", " << Where;
                }
        }
}

INSTANTIATE_TEST_SUITE_P(RowRoute, Banded, ::testing::ValuesIn(Cases()), [](const auto& Info) {
    std::string N = Info.param.Name;
    for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
    return N;
});

// Pictures above the size from which whole rows are written past the caches, where each
// band orders its own stores; large enough too for the usual split to cut rough blur's
// tens of thousands of range values into bands, and rotate-custom's rows into bands of
// the same work, whose cuts follow the turned picture's corners.
TEST(Banded, LargePicturesStreamTheSameBytes) {
    TRandom R(0x5EEDu);
    const auto Picture = RandomBitmap(R, 1543, 1401, pf32bit);
    const auto Target = RandomBitmap(R, 1543, 1401, pf32bit);
    const std::vector<const TBitmap*> Inputs{Picture.get(), Target.get()};
    const std::vector<std::pair<const char*, TOperation>> Operations{
        {"blur r4", [](TEffects& E, auto& B) { return E.Blur(B[0], B[1], AllChannels, 4); }},
        {"blur r2 into itself",
         [](TEffects& E, auto& B) { return E.Blur(B[0], B[0], AllChannels, 2); }},
        {"sharpen r3",
         [](TEffects& E, auto& B) {
             return E.Sharpen(B[0], B[1], AllChannels, 3, 5, 120, stContrast);
         }},
        {"rotate left", [](TEffects& E, auto& B) { return E.RotateLeft(B[0], B[1], nullptr); }},
        {"rotate", [](TEffects& E, auto& B) { return E.Rotate(B[0], B[1], nullptr); }},
        {"mirror", [](TEffects& E, auto& B) { return E.Mirror(B[0], B[1], nullptr); }},
        {"rough blur 8x8 r3",
         [](TEffects& E, auto& B) {
             return E.RoughBlur(B[0], AllChannels, MakeSize(8, 8), 3, false);
         }},
        {"rough blur 5x3 r5 fast, two channels",
         [](TEffects& E, auto& B) {
             return E.RoughBlur(B[0], TSelection{true, false, false, true}, MakeSize(5, 3), 5,
                                true);
         }},
        {"rotate custom 0.5",
         [](TEffects& E, auto& B) { return E.RotateCustom(B[0], B[1], 0.5L, &Back); }},
        {"rotate custom 2.9 without background",
         [](TEffects& E, auto& B) { return E.RotateCustom(B[0], B[1], 2.9L, nullptr); }},
        {"rotate custom -1.3 into itself",
         [](TEffects& E, auto& B) { return E.RotateCustom(B[0], B[0], -1.3L, nullptr); }},
    };
    const TSettings Unmasked;
    for (const auto& [Name, Op] : Operations) {
        const TRun Whole = RunBanded(1, 0, Unmasked, Inputs, Op);
        for (int32_t Threads : {3, 0})
            for (int32_t Height : {0, 77}) {
                const TRun Run = RunBanded(Threads, Height, Unmasked, Inputs, Op);
                for (size_t i = 0; i < Whole.Bitmaps.size(); ++i)
                    EXPECT_TRUE(Run.Bitmaps[i] == Whole.Bitmaps[i])
                        << Name << ", bitmap " << i << ", " << Threads << " threads, bands of "
                        << Height;
            }
    }
}

// RotateCustom's target rows made a band at a time are the rows of the whole call, for
// every angle the row walk serves, with and without a background, on any threads; and the
// angles and cases it leaves to the whole call are refused, touching nothing.
TEST(Banded, RotateCustomRowsAreTheWholeTurnsRows) {
    TRandom R(0x707u);
    const auto Picture = RandomBitmap(R, 61, 37, pf32bit);
    const TPixel Background{1, 2, 3, 4};
    for (long double Angle : {0.3L, 1.0L, 2.2L, -1.0L, 4.0L, 5.9L})
        for (const TPixel* B : {&Background, static_cast<const TPixel*>(nullptr)})
            for (int32_t Threads : {1, 3, 0}) {
                TEffects E(nullptr);
                E.Threads(Threads);
                TBitmap Whole;
                ASSERT_TRUE(E.RotateCustom(Picture.get(), &Whole, Angle, B));
                for (int32_t Band : {1, 5, 16}) {
                    TBitmap Part;
                    for (int32_t From = 0; From < Whole.Height(); From += Band) {
                        const int32_t To = std::min(Whole.Height(), From + Band);
                        Part.SetSize(0, 0);
                        ASSERT_TRUE(TRowLoops::RotateCustomRows(E, Picture.get(), &Part, Angle, B,
                                                                From, To));
                        ASSERT_EQ(Part.Width(), Whole.Width());
                        ASSERT_EQ(Part.Height(), To - From);
                        for (int32_t Y = From; Y < To; ++Y)
                            EXPECT_EQ(0, std::memcmp(Part.ScanLine(Y - From), Whole.ScanLine(Y),
                                                     4 * static_cast<size_t>(Whole.Width())))
                                << "angle " << static_cast<double>(Angle) << ", row " << Y
                                << ", bands of " << Band << ", " << Threads << " threads"
                                << (B ? ", background" : "");
                    }
                }
            }
    TEffects E(nullptr);
    TBitmap Part;
    for (long double Angle : {0.0L, 1.5707963267948966192L, 3.1415926535897932385L})
        EXPECT_FALSE(TRowLoops::RotateCustomRows(E, Picture.get(), &Part, Angle, nullptr, 0, 1));
    EXPECT_FALSE(TRowLoops::RotateCustomRows(E, Picture.get(), &Part, 0.3L, nullptr, 0, 10000));
    TSub Sub(nullptr);
    EXPECT_FALSE(TRowLoops::RotateCustomRows(Sub, Picture.get(), &Part, 0.3L, nullptr, 0, 1));
    EXPECT_TRUE(Part.Empty());
}

TEST(Threads, DefaultIsAllCoresAndNegativeCountsMeanAll) {
    TEffects E(nullptr);
    EXPECT_EQ(E.Threads(), 0);
    E.Threads(3);
    EXPECT_EQ(E.Threads(), 3);
    E.Threads(-2);
    EXPECT_EQ(E.Threads(), 0);
}

#if defined(__linux__)
// The cores come from the affinity mask, not from the machine's count.
TEST(Threads, CoresAreThoseOfTheAffinityMask) {
    cpu_set_t Saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof Saved, &Saved), 0);
    int First = 0;
    while (!CPU_ISSET(First, &Saved)) ++First;
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    const int32_t Restricted = ThreadPool::Cores();
    ASSERT_EQ(sched_setaffinity(0, sizeof Saved, &Saved), 0);
    EXPECT_EQ(Restricted, 1);
    EXPECT_EQ(ThreadPool::Cores(), CPU_COUNT(&Saved));
}
#endif

#if defined(__linux__)
// A child forked while the pool exists has none of its workers: its calls on several
// threads still finish, with the same bytes.
TEST(Threads, AForkedChildMakesAPoolOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child of a threaded process";
#endif
    TRandom R(0xF0F0u);
    const auto Picture = RandomBitmap(R, 301, 203, pf32bit);
    const TOperation Op = [](TEffects& E, const std::vector<TBitmap*>& B) {
        return E.Blur(B[0], B[0], AllChannels, 3);
    };
    const TSettings Unmasked;
    const TRun Whole = RunBanded(1, 0, Unmasked, {Picture.get()}, Op);
    const TRun Parent = RunBanded(4, 0, Unmasked, {Picture.get()}, Op); // the pool exists
    ASSERT_TRUE(Parent.Bitmaps == Whole.Bitmaps);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        const TRun Run = RunBanded(4, 0, Unmasked, {Picture.get()}, Op);
        _exit(Run.Bitmaps == Whole.Bitmaps ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}
#endif

// Every row is handed out once, whatever the threads; a band run on a worker asks for one
// thread, so that nested calls never wait for the pool they run on.
TEST(Threads, EveryRowOnceAndNoNestedPoolUse) {
    for (int32_t Threads : {2, 7, 0}) {
        std::mutex Lock;
        std::vector<int> Seen(1000, 0);
        std::set<std::thread::id> Ids;
        std::atomic<bool> NestedWanted{false};
        const auto Caller = std::this_thread::get_id();
        ThreadPool::Bands(Threads, 1000, 3, ThreadPool::BandPixels, [&](int32_t From, int32_t To) {
            EXPECT_EQ(From % 3, 0);
            const bool OnCaller = std::this_thread::get_id() == Caller;
            if (!OnCaller && ThreadPool::ThreadsFor(0) != 1) NestedWanted = true;
            std::lock_guard<std::mutex> G(Lock);
            Ids.insert(std::this_thread::get_id());
            for (int32_t Y = From; Y < To; ++Y) ++Seen[static_cast<size_t>(Y)];
        });
        EXPECT_EQ(Seen, std::vector<int>(1000, 1)) << Threads << " threads";
        EXPECT_FALSE(NestedWanted) << Threads << " threads";
        EXPECT_LE(static_cast<int32_t>(Ids.size()), Threads ? Threads : ThreadPool::Cores());
    }
}

// The first error of a band reaches the caller, after every band has run or been given up.
TEST(Threads, ABandsErrorReachesTheCaller) {
    TBandHeight Band(1);
    std::atomic<int> Ran{0};
    EXPECT_THROW(ThreadPool::Bands(4, 40, 1, 1,
                                   [&](int32_t From, int32_t) {
                                       ++Ran;
                                       if (From == 17) throw std::runtime_error("band 17");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(Ran, 40);
}

// One thread, or a picture too small to be worth a second one, is the whole picture in one
// call on the caller.
TEST(Threads, OneBandOnTheCallerForOneThreadOrASmallPicture) {
    struct TCase {
        int32_t Threads, Rows;
        int64_t RowPixels;
    };
    const TCase Cases[] = {
        {1, 1000, ThreadPool::BandPixels},
        {0, 1000, ThreadPool::BandPixels / 1000},
        {8, 64, 64}, // 64 x 64, an icon
        {2, 1, ThreadPool::BandPixels * 4},
    };
    for (const TCase& C : Cases) {
        int Calls = 0;
        const auto Caller = std::this_thread::get_id();
        ThreadPool::Bands(C.Threads, C.Rows, 1, C.RowPixels, [&](int32_t From, int32_t To) {
            ++Calls;
            EXPECT_EQ(From, 0);
            EXPECT_EQ(To, C.Rows);
            EXPECT_EQ(std::this_thread::get_id(), Caller);
        });
        EXPECT_EQ(Calls, 1) << C.Threads << " threads, " << C.Rows << " rows of " << C.RowPixels;
    }
}

} // namespace
