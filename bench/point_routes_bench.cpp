// The point operations by both routes on one 4000 x 3000 BGRA picture, beside a plain loop
// doing comparable work on the same buffer and, where it has one, OpenCV's function, all on
// one thread. Names: <operation>/<route>, the routes being
//   scan   a trivial descendant of TEffects: the pixel scan and a step call per pixel;
//   rows   TEffects itself: the operation's row loop;
//   plain  a loop written here, no selection, no mask;
//   opencv OpenCV (when built with it).
// Every run starts from the same picture. The machine may be shared: each figure is
// reported as the median of several repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "BenchPictures.h"
#include "RowKernelChoice.h"
#include "effects/Effects.h"

#ifdef EFFECTS_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Picture;
using benchpictures::Width;
constexpr int Repetitions = 7;

class TSub : public TEffects {
public:
    using TEffects::TEffects;
};

// The working bitmap; every run starts from the picture.
TBitmap& Work() {
    static TBitmap* B = [] {
        auto* P = new TBitmap;
        P->Assign(&Picture());
        return P;
    }();
    return *B;
}

void Restore(benchmark::State& State) {
    State.PauseTiming();
    for (int32_t y = 0; y < Height; ++y)
        std::memcpy(Work().ScanLine(y), Picture().ScanLine(y), size_t{4} * Width);
    SetRandSeed(1);
    State.ResumeTiming();
}

void PerPixel(benchmark::State& State) {
    // Seconds per pixel, printed with an SI prefix (1.2n = 1.2 ns per pixel).
    State.counters["time/px"] =
        benchmark::Counter(double(Width) * Height, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

using TOperation = std::function<bool(TEffects&, TBitmap*)>;
using TLoop = std::function<void(uint8_t* Bytes, size_t Count)>; // over the whole buffer

void Register(const std::string& Name, std::function<void(benchmark::State&)> Body) {
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [Body](benchmark::State& S) {
                                     benchrowkernels::Use();
                                     Body(S);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

template <class TComponent> void Routed(benchmark::State& State, const TOperation& Operation) {
    TComponent E(nullptr);
    for (auto _ : State) {
        Restore(State);
        benchmark::DoNotOptimize(Operation(E, &Work()));
        benchmark::ClobberMemory();
    }
    PerPixel(State);
}

// The picture's rows are contiguous (4 x Width bytes each, no padding).
void Plain(benchmark::State& State, const TLoop& Loop) {
    for (auto _ : State) {
        Restore(State);
        Loop(Work().ScanLine(0), size_t{4} * Width * Height);
        benchmark::ClobberMemory();
    }
    PerPixel(State);
}

#ifdef EFFECTS_HAVE_OPENCV
cv::Mat WorkMat() {
    return cv::Mat(Height, Width, CV_8UC4, Work().ScanLine(0));
}
void OpenCV(benchmark::State& State, const std::function<void(cv::Mat&)>& Call) {
    cv::setNumThreads(1);
    for (auto _ : State) {
        Restore(State);
        cv::Mat M = WorkMat();
        Call(M);
        benchmark::ClobberMemory();
    }
    PerPixel(State);
}
#endif

void Routes(const std::string& Name, const TOperation& Operation) {
    Register(Name + "/scan", [Operation](benchmark::State& S) { Routed<TSub>(S, Operation); });
    Register(Name + "/rows", [Operation](benchmark::State& S) { Routed<TEffects>(S, Operation); });
}

// ---- the plain loops: what one would write for the operation on all four channels. Their
// parameters come in at run time, as a function's arguments would, not as constants the
// compiler could fold into the loop.

template <class T> T Opaque(T Value) {
    benchmark::DoNotOptimize(Value);
    return Value;
}

std::array<uint8_t, 256> Table(const std::function<uint8_t(int32_t)>& F) {
    std::array<uint8_t, 256> T;
    for (int32_t v = 0; v < 256; ++v) T[static_cast<size_t>(v)] = F(v);
    return T;
}
uint8_t Contrasted(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v - ((127 - v) * 40) / 255, 0, 255));
}
uint8_t Posterized(int32_t v) {
    return static_cast<uint8_t>(std::min(255, ((v + 18) / 37) * 37));
}

// One compiled loop for every table, so that the table's contents cannot change how the
// compiler builds it.
[[gnu::noinline]] void LookUp(uint8_t* P, size_t N, const std::array<uint8_t, 256>& T) {
    for (size_t i = 0; i < N; ++i) P[i] = T[P[i]];
}

const int Registered = [] {
    benchrowkernels::Record();
    const TIncrements Up{7, -7, 13, -13};
    const TIncrements Contrasts{40, 40, 40, 40};

    Routes("Invert", [](TEffects& E, TBitmap* B) { return E.Invert(B, AllChannels); });
    Register("Invert/plain", [](benchmark::State& S) {
        Plain(S, [](uint8_t* P, size_t N) {
            for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>(255 - P[i]);
        });
    });

    Routes("Increase",
           [Up](TEffects& E, TBitmap* B) { return E.Increase(B, AllChannels, NoChannels, Up); });
    Register("Increase/plain", [](benchmark::State& S) {
        // One increment for every byte, saturating.
        const int32_t Increment = Opaque(7);
        Plain(S, [Increment](uint8_t* P, size_t N) {
            const int32_t Inc = Increment; // a local: the stores cannot alias it
            for (size_t i = 0; i < N; ++i) P[i] = static_cast<uint8_t>(std::min(P[i] + Inc, 255));
        });
    });

    Routes("Contrast",
           [Contrasts](TEffects& E, TBitmap* B) { return E.Contrast(B, AllChannels, Contrasts); });
    Register("Contrast/plain", [](benchmark::State& S) {
        const auto T = Table(Contrasted);
        Plain(S, [&T](uint8_t* P, size_t N) { LookUp(P, N, T); });
    });

    Routes("Posterize", [](TEffects& E, TBitmap* B) { return E.Posterize(B, AllChannels, 37); });
    Register("Posterize/plain", [](benchmark::State& S) {
        const auto T = Table(Posterized);
        Plain(S, [&T](uint8_t* P, size_t N) { LookUp(P, N, T); });
    });

    Routes("Saturation", [](TEffects& E, TBitmap* B) { return E.Saturation(B, AllChannels, 128); });
    Register("Saturation/plain", [](benchmark::State& S) {
        const int32_t Factor = Opaque(128);
        Plain(S, [Factor](uint8_t* P, size_t N) {
            const int32_t F = Factor;
            for (size_t i = 0; i < N; i += 4) {
                const int32_t M = (P[i] + P[i + 1] + P[i + 2] + P[i + 3]) / 4;
                for (size_t c = 0; c < 4; ++c)
                    P[i + c] = static_cast<uint8_t>(M + ((P[i + c] - M) * F) / 255);
            }
        });
    });

    Routes("Change", [](TEffects& E, TBitmap* B) {
        return E.Change(B, chRed, 100, 150, TPixel{1, 2, 3, 4}, ctEqual);
    });
    Register("Change/plain", [](benchmark::State& S) {
        const uint32_t Replacement = Opaque(0x04030201u);
        const uint8_t Min = Opaque(uint8_t(100)), Max = Opaque(uint8_t(150));
        Plain(S, [=](uint8_t* P, size_t N) {
            const uint32_t To = Replacement;
            const uint8_t Lo = Min, Hi = Max;
            for (size_t i = 0; i < N; i += 4)
                if (P[i + 2] >= Lo && P[i + 2] <= Hi) std::memcpy(P + i, &To, 4);
        });
    });

    Routes("Solorize", [](TEffects& E, TBitmap* B) { return E.Solorize(B, AllChannels, 127); });
    Routes("Fill", [](TEffects& E, TBitmap* B) {
        return E.Fill(B, TSelection{true, false, true, false}, TPixel{1, 2, 3, 4});
    });
    Routes("Noise", [](TEffects& E, TBitmap* B) { return E.Noise(B, AllChannels, 16); });
    Routes("ChangeRange", [](TEffects& E, TBitmap* B) {
        return E.ChangeRange(
            B, TPixel{50, 50, 50, 50}, TPixel{200, 200, 200, 200}, TPixel{1, 2, 3, 4},
            TChangeTypes{ctNotEqual, ctNotEqual, ctNotEqual, ctNotEqual}, ctNotEqual, false);
    });

#ifdef EFFECTS_HAVE_OPENCV
    Register("Invert/opencv",
             [](benchmark::State& S) { OpenCV(S, [](cv::Mat& M) { cv::bitwise_not(M, M); }); });
    Register("Increase/opencv", [Up](benchmark::State& S) {
        OpenCV(S, [Up](cv::Mat& M) { cv::add(M, cv::Scalar(Up[0], Up[1], Up[2], Up[3]), M); });
    });
    Register("Contrast/opencv", [](benchmark::State& S) {
        const auto T = Table(Contrasted);
        const cv::Mat Lut(1, 256, CV_8UC1, const_cast<uint8_t*>(T.data()));
        OpenCV(S, [&Lut](cv::Mat& M) { cv::LUT(M, Lut, M); });
    });
    Register("Posterize/opencv", [](benchmark::State& S) {
        const auto T = Table(Posterized);
        const cv::Mat Lut(1, 256, CV_8UC1, const_cast<uint8_t*>(T.data()));
        OpenCV(S, [&Lut](cv::Mat& M) { cv::LUT(M, Lut, M); });
    });
    Register("Change/opencv", [](benchmark::State& S) {
        cv::Mat Selected;
        OpenCV(S, [&Selected](cv::Mat& M) {
            cv::inRange(M, cv::Scalar(0, 0, 100, 0), cv::Scalar(255, 255, 150, 255), Selected);
            M.setTo(cv::Scalar(1, 2, 3, 4), Selected);
        });
    });
#endif
    return 0;
}();

} // namespace
