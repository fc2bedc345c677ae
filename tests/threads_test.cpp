// Separate TEffects instances in eight threads at once, each on bitmaps of its own: every
// operation gives in every thread the bytes it gives alone. Noise draws from the one
// process-wide generator, so its bytes depend on the interleaving; it is only run.
// `make tsan` runs this program under ThreadSanitizer, which also reports any state the
// instances share without synchronisation.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/Effects.h"
#include "image/GrayBitmap.h"
#include "image/MemoryStream.h"

using namespace effects;

namespace {

void RandomPicture(TBitmap& B, int32_t W, int32_t H, uint32_t Seed) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    // The standard fixes the output of mt19937 for a given seed, so every run and every thread
    // starts from the same picture.
    std::mt19937 Gen(Seed);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t i = 0; i < 4 * W; ++i) B.ScanLine(y)[i] = static_cast<uint8_t>(Gen());
}

// Turns a bitmap into bytes that can be compared: format, size, then the rows without padding.
// With the size in front, two pictures of different shape cannot pass as equal because their
// pixels happen to match.
void Append(std::vector<uint8_t>& Out, const TBitmap& B) {
    Out.push_back(static_cast<uint8_t>(B.PixelFormat()));
    for (const int32_t V : {B.Width(), B.Height()})
        for (int k = 0; k < 4; ++k) Out.push_back(static_cast<uint8_t>(V >> (8 * k)));
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* Row = B.ScanLine(y);
        const int64_t Bytes = int64_t(B.Width()) * BytesPerPixel[B.PixelFormat()];
        Out.insert(Out.end(), Row, Row + Bytes);
    }
}

// What one case works on; built afresh for every run, so nothing is shared between threads.
struct TWork {
    TBitmap Source, Target;
    std::array<TGrayBitmap, 4> Grays;
    // Points into Grays of this same object, so a copied TWork would still refer to the original's
    // bitmaps. RunCase builds it in place and never copies it.
    TGrayBitmaps Given{};
    TMemoryStream Stream;

    explicit TWork(bool Masked, TEffects& E) {
        RandomPicture(Source, 23, 17, 1);
        RandomPicture(Target, 19, 21, 2);
        for (int c = 0; c < 4; ++c) {
            TBitmap G;
            RandomPicture(G, 23, 17, 10 + c);
            Grays[c].SetSize(23, 17);
            // Takes the first byte of each random pixel, since RandomPicture makes 32-bit pictures
            // only. A seed per channel keeps the four planes different.
            for (int32_t y = 0; y < 17; ++y)
                for (int32_t x = 0; x < 23; ++x) Grays[c].ScanLine(y)[x] = G.ScanLine(y)[4 * x];
            Given[c] = &Grays[c];
        }
        // The mask belongs to the TEffects and not to this object, so a case must run on the same
        // E that was passed here.
        if (Masked) {
            // Of another size than either picture, so that it is fitted (stretched) first.
            RandomPicture(*E.MaskBitmap(), 11, 9, 3);
            E.Masked(true);
        }
    }

    // Records everything the case could reach, the bitmaps it should only read included, so a
    // stray write into Source shows as well as a wrong Target. The returned flag comes first.
    std::vector<uint8_t> Outcome(bool Result) const {
        std::vector<uint8_t> Out{static_cast<uint8_t>(Result)};
        Append(Out, Source);
        Append(Out, Target);
        for (const TGrayBitmap& G : Grays) Append(Out, G);
        const auto* P = static_cast<const uint8_t*>(Stream.Memory());
        // A stream never written to has a null Memory and a size of 0, so the range is empty and
        // nothing is added.
        Out.insert(Out.end(), P, P + Stream.Size());
        return Out;
    }
};

// One operation with fixed arguments. All threads call the same Run object, so it may change only
// the TEffects and TWork handed to it.
struct TCase {
    std::string Name;
    bool Repeatable; // the same bytes whatever other threads do
    std::function<bool(TEffects&, TWork&)> Run;
};

std::vector<TCase> Cases() {
    // The lambdas below capture these values by copy, because they are called after this function
    // has returned.
    const TPixel Pixel{10, 200, 30, 128};
    const TPixel Back{1, 2, 3, 4};
    const TIncrements Incs{20, -30, 40, -50};
    const TChangeTypes Types{ctEqual, ctNotEqual, ctEqual, ctEqual};
    std::vector<TCase> C = {
        {"Fill", true,
         [=](TEffects& E, TWork& W) { return E.Fill(&W.Target, AllChannels, Pixel); }},
        {"Invert", true, [](TEffects& E, TWork& W) { return E.Invert(&W.Target, AllChannels); }},
        {"Increase", true,
         [=](TEffects& E, TWork& W) {
             return E.Increase(&W.Target, AllChannels, TSelection{true, false, true, false}, Incs);
         }},
        {"Contrast", true,
         [=](TEffects& E, TWork& W) { return E.Contrast(&W.Target, AllChannels, Incs); }},
        {"Saturation", true,
         [](TEffects& E, TWork& W) { return E.Saturation(&W.Target, AllChannels, 70); }},
        {"Solorize", true,
         [](TEffects& E, TWork& W) { return E.Solorize(&W.Target, AllChannels, 90); }},
        {"Posterize", true,
         [](TEffects& E, TWork& W) { return E.Posterize(&W.Target, AllChannels, 5); }},
        {"Noise", false, [](TEffects& E, TWork& W) { return E.Noise(&W.Target, AllChannels, 40); }},
        {"Noise channel", false,
         [](TEffects& E, TWork& W) { return E.Noise(&W.Target, 90, chRed); }},
        {"Change", true,
         [=](TEffects& E, TWork& W) {
             return E.Change(&W.Target, chGreen, 40, 160, Pixel, ctEqual);
         }},
        {"ChangeRange", true,
         [=](TEffects& E, TWork& W) {
             return E.ChangeRange(&W.Target, TPixel{0, 0, 0, 0}, TPixel{128, 255, 128, 255}, Pixel,
                                  Types, ctEqual, true);
         }},
        {"Blur", true,
         [](TEffects& E, TWork& W) { return E.Blur(&W.Source, &W.Target, AllChannels, 3); }},
        {"Sharpen", true,
         [](TEffects& E, TWork& W) {
             return E.Sharpen(&W.Source, &W.Target, AllChannels, 2, 10, 50.0L, stContrast);
         }},
        {"Pixelate", true,
         [](TEffects& E, TWork& W) { return E.Pixelate(&W.Target, AllChannels, MakeSize(4, 3)); }},
        {"Pixelate stars", true,
         [](TEffects& E, TWork& W) {
             // The setting stays with this E, which RunCase discards afterwards, so the plain
             // Pixelate case is not affected.
             E.RangeType(rtStar5);
             return E.Pixelate(&W.Target, AllChannels, MakeSize(6, 6));
         }},
        {"RoughBlur", true,
         [](TEffects& E, TWork& W) {
             return E.RoughBlur(&W.Target, AllChannels, MakeSize(3, 4), 2, false);
         }},
        {"RoughBlur fast", true,
         [](TEffects& E, TWork& W) {
             return E.RoughBlur(&W.Target, AllChannels, MakeSize(5, 2), 1, true);
         }},
        {"Insert", true,
         [](TEffects& E, TWork& W) { return E.Insert(&W.Source, &W.Target, -3, 5, true); }},
        {"Separate", true, [](TEffects& E, TWork& W) { return E.Separate(&W.Source, W.Given); }},
        {"Separate channel", true,
         [](TEffects& E, TWork& W) { return E.Separate(&W.Source, &W.Grays[2], chGreen); }},
        {"Assemble", true, [](TEffects& E, TWork& W) { return E.Assemble(W.Given, &W.Target); }},
        {"Assemble channel", true,
         [](TEffects& E, TWork& W) { return E.Assemble(&W.Grays[1], &W.Target, chAlpha); }},
        {"RotateCustom", true,
         [=](TEffects& E, TWork& W) {
             // The captured Back is const and the parameter is not, hence the cast. The threads
             // share this one copy, so the test counts on the call only reading it.
             return E.RotateCustom(&W.Source, &W.Target, 0.7L, const_cast<TPixel*>(&Back));
         }},
        {"RotateLeft", true,
         [](TEffects& E, TWork& W) { return E.RotateLeft(&W.Source, &W.Target, nullptr); }},
        {"Rotate", true,
         [](TEffects& E, TWork& W) { return E.Rotate(&W.Source, &W.Target, nullptr); }},
        {"RotateRight", true,
         [](TEffects& E, TWork& W) { return E.RotateRight(&W.Source, &W.Target, nullptr); }},
        {"Mirror", true,
         [](TEffects& E, TWork& W) { return E.Mirror(&W.Source, &W.Target, nullptr); }},
        {"RotateAndMirror", true,
         [](TEffects& E, TWork& W) { return E.RotateAndMirror(&W.Source, &W.Target, nullptr); }},
        {"CopyBitmap", true,
         [](TEffects& E, TWork& W) {
             return E.CopyBitmap(&W.Source, &W.Target, MakeSize(30, 12));
         }},
        {"ScaleBitmap", true,
         [](TEffects& E, TWork& W) {
             TBitmap* B = &W.Source;
             TBitmap* Scaled = new TBitmap;
             // Scales a copy, so that Source keeps its pixels, and then hands the result to
             // Target, where Outcome picks it up.
             Scaled->Assign(B);
             const bool Ok = E.ScaleBitmap(Scaled, MakeSize(9, 31));
             W.Target.Assign(Scaled);
             delete Scaled;
             return Ok;
         }},
        {"Import and Export", true,
         [](TEffects& E, TWork& W) {
             const char Text[] = "hidden in the low bits";
             // sizeof counts the terminating zero as well: 22 characters make 23 bytes, and Export
             // is asked for the same number.
             W.Stream.Write(Text, sizeof Text);
             E.Import(&W.Stream, &W.Target, dtCustom, 3, 5);
             TMemoryStream Read;
             E.Export(&Read, &W.Target, dtCustom, static_cast<int32_t>(sizeof Text), 3, 5);
             // Replaces the original text by what was read back, so that Outcome compares the
             // extracted bytes and not merely the input.
             W.Stream.Clear();
             W.Stream.Write(Read.Memory(), Read.Size());
             return true;
         }},
    };
    return C;
}

// Builds the instance and its data anew for each run, so no setting, mask or picture carries over
// from an earlier case. E comes first because TWork puts the mask into it.
std::vector<uint8_t> RunCase(const TCase& Case, bool Masked) {
    TEffects E(nullptr);
    TWork W(Masked, E);
    const bool Result = Case.Run(E, W);
    return W.Outcome(Result);
}

} // namespace

TEST(Threads, SeparateInstancesGiveTheBytesTheyGiveAlone) {
    const std::vector<TCase> All = Cases();
    // [case][masked]
    std::vector<std::array<std::vector<uint8_t>, 2>> Alone(All.size());
    // The reference runs finish on this thread before any other starts. Later the threads only
    // read Alone, which needs no lock.
    for (size_t i = 0; i < All.size(); ++i)
        for (const bool Masked : {false, true}) Alone[i][Masked] = RunCase(All[i], Masked);

    constexpr int Threads = 8, Rounds = 4;
    // One list per thread, all created beforehand. Each thread appends to its own list only, so
    // the outer vector never moves and no lock is needed.
    std::vector<std::vector<std::string>> Faults(Threads);
    // Holds every thread until all eight have arrived; otherwise the first could be far ahead
    // before the last was created.
    std::latch Start(Threads);
    std::vector<std::thread> Pool;
    // The thread number is captured by value, since the loop goes on changing t while the threads
    // run.
    for (int t = 0; t < Threads; ++t)
        Pool.emplace_back([&, t] {
            Start.arrive_and_wait();
            // The first round in the same order everywhere, so that every operation also
            // runs in all threads at once; then each thread starts at another case.
            for (int r = 0; r < Rounds; ++r)
                for (size_t k = 0; k < All.size(); ++k) {
                    // In round 0 the product is 0 and all threads start at the first case. With
                    // the 31 cases here, thread 7 starts round 3 at (3 * 7 * 5) % 31 = 12.
                    const size_t i = (k + static_cast<size_t>(r * t) * 5) % All.size();
                    // The mask alternates from case to case, and in the first round neighbouring
                    // threads run the same case one with and one without it.
                    const bool Masked = (k + static_cast<size_t>(r + t)) % 2 == 1;
                    try {
                        const auto Got = RunCase(All[i], Masked);
                        // The noise cases are run for their side effects on shared state, but
                        // their bytes are not compared.
                        if (All[i].Repeatable && Got != Alone[i][Masked])
                            Faults[t].push_back(All[i].Name + (Masked ? " masked" : "") +
                                                ": other bytes than alone");
                    } catch (const std::exception& Ex) {
                        // An exception leaving a thread function would end the whole program, so
                        // it is noted as a fault of that case and the thread goes on.
                        Faults[t].push_back(All[i].Name + ": " + Ex.what());
                    }
                }
        });
    // Joining comes before the lists are read, so the threads have finished writing them, and the
    // failures are reported from the main thread alone.
    for (std::thread& T : Pool) T.join();
    for (int t = 0; t < Threads; ++t)
        for (const std::string& F : Faults[t]) ADD_FAILURE() << "thread " << t << ": " << F;
}
