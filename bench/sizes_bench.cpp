// The row loops of TEffects beside their OpenCV counterparts (one thread) at three sizes:
// 1000 x 750 (in the caches), 4000 x 3000 and 8000 x 6000 (out of them), BGRA. Also the
// memory's own limit (a memcpy of the picture's bytes) and the pixel scan with an empty
// handler. Names: <operation>/<route>/<width>/<height>, the routes being
//   rows    TEffects itself;
//   opencv  OpenCV's function (when built with it);
//   memcpy  std::memcpy of the same bytes into another buffer.
// Each benchmark makes one untimed call first, so that the targets and work areas it
// allocates are in place, as for a caller that treats picture after picture. Compare ratios
// within one run: run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving, so that all routes share the machine's load.
// EFFECTS_BENCH_ROW_KERNELS picks the builds of the row functions (RowKernelChoice.h);
// bench/performance_tables.py makes docs/PERFORMANCE.md's tables of the JSON output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "BenchPictures.h"
#include "RowKernelChoice.h"
#include "effects/Effects.h"

#ifdef EFFECTS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace effects;

namespace {

constexpr std::pair<int32_t, int32_t> Sizes[] = {{1000, 750}, {4000, 3000}, {8000, 6000}};
constexpr long double Angle = std::numbers::pi_v<long double> / 6; // 30 degrees

// One random picture per size, made once.
TBitmap& Picture(int32_t W, int32_t H) {
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TBitmap>> Made;
    auto& B = Made[{W, H}];
    if (!B) {
        B = std::make_unique<TBitmap>();
        benchpictures::RandomFill(*B, W, H, 12345);
    }
    return *B;
}

void PerPixel(benchmark::State& State, double Pixels) {
    State.counters["ns/px"] = benchmark::Counter(
        Pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs Body(W, H, State) at every size under Name.
void AtSizes(const std::string& Name,
             const std::function<void(benchmark::State&, int32_t, int32_t)>& Body) {
    for (const auto& [W, H] : Sizes) {
        const std::string Full = Name + "/" + std::to_string(W) + "/" + std::to_string(H);
        benchmark::RegisterBenchmark(Full.c_str(),
                                     [Body, W = W, H = H](benchmark::State& S) {
                                         benchrowkernels::Use();
                                         Body(S, W, H);
                                         PerPixel(S, double(W) * H);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// In-place operations: every run starts from the picture (the copy is not timed).
using TInPlace = std::function<void(TBitmap&)>;
void InPlace(benchmark::State& State, int32_t W, int32_t H, const TInPlace& Run) {
    TBitmap Work;
    Work.Assign(&Picture(W, H));
    const size_t Bytes = 4 * size_t(W) * size_t(H);
    Run(Work); // once untimed: what the operation allocates on a first call is then in place
    for (auto _ : State) {
        State.PauseTiming();
        std::memcpy(Work.ScanLine(0), Picture(W, H).ScanLine(0), Bytes);
        State.ResumeTiming();
        Run(Work);
        benchmark::ClobberMemory();
    }
}

// Operations into a target that outlives the runs, as a caller's would.
using TInto = std::function<void(TBitmap& Source, TBitmap& Target)>;
void Into(benchmark::State& State, int32_t W, int32_t H, const TInto& Run) {
    TBitmap Target;
    Run(Picture(W, H), Target); // once untimed: the target is reused, as a caller's would be
    for (auto _ : State) {
        Run(Picture(W, H), Target);
        benchmark::ClobberMemory();
    }
}

void Rows(const std::string& Name, TInPlace Run) {
    AtSizes(Name + "/rows",
            [Run](benchmark::State& S, int32_t W, int32_t H) { InPlace(S, W, H, Run); });
}
void RowsInto(const std::string& Name, TInto Run) {
    AtSizes(Name + "/rows",
            [Run](benchmark::State& S, int32_t W, int32_t H) { Into(S, W, H, Run); });
}

#ifdef EFFECTS_HAVE_OPENCV
cv::Mat MatOf(TBitmap& B) {
    return cv::Mat(B.Height(), B.Width(), CV_8UC4, B.ScanLine(0), B.Stride());
}
void Cv(const std::string& Name, std::function<void(cv::Mat&)> Run) {
    AtSizes(Name + "/opencv", [Run](benchmark::State& S, int32_t W, int32_t H) {
        cv::setNumThreads(1);
        InPlace(S, W, H, [&Run](TBitmap& B) {
            cv::Mat M = MatOf(B);
            Run(M);
        });
    });
}
void CvInto(const std::string& Name, std::function<void(const cv::Mat&, cv::Mat&)> Run) {
    AtSizes(Name + "/opencv", [Run](benchmark::State& S, int32_t W, int32_t H) {
        cv::setNumThreads(1);
        const cv::Mat Source = MatOf(Picture(W, H));
        cv::Mat Target;
        Run(Source, Target);
        for (auto _ : S) {
            Run(Source, Target);
            benchmark::DoNotOptimize(Target.data);
            benchmark::ClobberMemory();
        }
    });
}
cv::Mat Lut(uint8_t (*F)(int32_t)) {
    cv::Mat T(1, 256, CV_8UC1);
    for (int32_t v = 0; v < 256; ++v) T.at<uint8_t>(0, v) = F(v);
    return T;
}
uint8_t Contrasted(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v - ((127 - v) * 40) / 255, 0, 255));
}
uint8_t Posterized(int32_t v) {
    return static_cast<uint8_t>(std::min(255, ((v + 18) / 37) * 37));
}
#endif

struct TEmptyHandler {
    void Handle(const TPixelRef&, int32_t&, int32_t&, void*, bool&) {}
};

const int Registered = [] {
    benchrowkernels::Record();
    // One component for all: each benchmark's untimed first call puts its own work areas
    // (Pixelate's map) at its size.
    static TEffects E(nullptr);

    AtSizes("Invert/memcpy", [](benchmark::State& S, int32_t W, int32_t H) {
        TBitmap Target;
        Target.Assign(&Picture(W, H));
        const size_t Bytes = 4 * size_t(W) * size_t(H);
        for (auto _ : S) {
            std::memcpy(Target.ScanLine(0), Picture(W, H).ScanLine(0), Bytes);
            benchmark::ClobberMemory();
        }
    });
    Rows("Invert", [](TBitmap& B) { E.Invert(&B, AllChannels); });
    Rows("Increase", [](TBitmap& B) { E.Increase(&B, AllChannels, NoChannels, {7, -7, 13, -13}); });
    Rows("Contrast", [](TBitmap& B) { E.Contrast(&B, AllChannels, {40, 40, 40, 40}); });
    Rows("Posterize", [](TBitmap& B) { E.Posterize(&B, AllChannels, 37); });
    Rows("Change", [](TBitmap& B) { E.Change(&B, chRed, 100, 150, TPixel{1, 2, 3, 4}, ctEqual); });
    RowsInto("Blur r5", [](TBitmap& S, TBitmap& T) { E.Blur(&S, &T, AllChannels, 5); });
    RowsInto("Sharpen r5", [](TBitmap& S, TBitmap& T) {
        E.Sharpen(&S, &T, AllChannels, 5, 10, 50, stBrightness);
    });
    Rows("Pixelate 16", [](TBitmap& B) { E.Pixelate(&B, AllChannels, MakeSize(16, 16)); });
    RowsInto("Rotate", [](TBitmap& S, TBitmap& T) { E.Rotate(&S, &T, nullptr); });
    RowsInto("Mirror", [](TBitmap& S, TBitmap& T) { E.Mirror(&S, &T, nullptr); });
    RowsInto("RotateAndMirror", [](TBitmap& S, TBitmap& T) { E.RotateAndMirror(&S, &T, nullptr); });
    RowsInto("RotateLeft", [](TBitmap& S, TBitmap& T) { E.RotateLeft(&S, &T, nullptr); });
    RowsInto("RotateRight", [](TBitmap& S, TBitmap& T) { E.RotateRight(&S, &T, nullptr); });
    RowsInto("RotateCustom 30", [](TBitmap& S, TBitmap& T) {
        TPixel Background{0, 0, 0, 0};
        E.RotateCustom(&S, &T, Angle, &Background);
    });
    AtSizes("Separate/rows", [](benchmark::State& S, int32_t W, int32_t H) {
        TGrayBitmap B, G, R, A;
        E.Separate(&Picture(W, H), TGrayBitmaps{&B, &G, &R, &A});
        for (auto _ : S) {
            E.Separate(&Picture(W, H), TGrayBitmaps{&B, &G, &R, &A});
            benchmark::ClobberMemory();
        }
    });
    AtSizes("Assemble/rows", [](benchmark::State& S, int32_t W, int32_t H) {
        TGrayBitmap B, G, R, A;
        E.Separate(&Picture(W, H), TGrayBitmaps{&B, &G, &R, &A});
        TBitmap Target;
        E.Assemble(TGrayBitmaps{&B, &G, &R, &A}, &Target);
        for (auto _ : S) {
            E.Assemble(TGrayBitmaps{&B, &G, &R, &A}, &Target);
            benchmark::ClobberMemory();
        }
    });
    AtSizes("Scan empty handler/scan", [](benchmark::State& S, int32_t W, int32_t H) {
        TEffects Scanner(nullptr);
        TEmptyHandler Handler;
        Scanner.OnScan(TScanEvent::Bind<&TEmptyHandler::Handle>(&Handler));
        for (auto _ : S)
            benchmark::DoNotOptimize(Scanner.ScanBitmap(&Picture(W, H), nullptr, nullptr));
    });

#ifdef EFFECTS_HAVE_OPENCV
    Cv("Invert", [](cv::Mat& M) { cv::bitwise_not(M, M); });
    Cv("Increase", [](cv::Mat& M) { cv::add(M, cv::Scalar(7, -7, 13, -13), M); });
    Cv("Contrast", [T = Lut(Contrasted)](cv::Mat& M) { cv::LUT(M, T, M); });
    Cv("Posterize", [T = Lut(Posterized)](cv::Mat& M) { cv::LUT(M, T, M); });
    Cv("Change", [](cv::Mat& M) {
        static cv::Mat Selected;
        cv::inRange(M, cv::Scalar(0, 0, 100, 0), cv::Scalar(255, 255, 150, 255), Selected);
        M.setTo(cv::Scalar(1, 2, 3, 4), Selected);
    });
    // BORDER_DEFAULT reflects where ours clips; the same work away from the borders.
    CvInto("Blur r5", [](const cv::Mat& S, cv::Mat& T) { cv::blur(S, T, cv::Size(11, 11)); });
    // An unsharp mask over the same window: the box mean, then the source pushed away from it.
    CvInto("Sharpen r5", [](const cv::Mat& S, cv::Mat& T) {
        static cv::Mat Mean;
        cv::blur(S, Mean, cv::Size(11, 11));
        cv::addWeighted(S, 1.5, Mean, -0.5, 0, T);
    });
    // The usual mosaic: down by area, up by nearest (its edge cells are not ours).
    Cv("Pixelate 16", [](cv::Mat& M) {
        static cv::Mat Small;
        cv::resize(M, Small, cv::Size((M.cols + 15) / 16, (M.rows + 15) / 16), 0, 0,
                   cv::INTER_AREA);
        cv::resize(Small, M, M.size(), 0, 0, cv::INTER_NEAREST);
    });
    CvInto("Rotate", [](const cv::Mat& S, cv::Mat& T) { cv::flip(S, T, 0); });
    CvInto("Mirror", [](const cv::Mat& S, cv::Mat& T) { cv::flip(S, T, 1); });
    CvInto("RotateAndMirror",
           [](const cv::Mat& S, cv::Mat& T) { cv::rotate(S, T, cv::ROTATE_180); });
    CvInto("RotateLeft",
           [](const cv::Mat& S, cv::Mat& T) { cv::rotate(S, T, cv::ROTATE_90_COUNTERCLOCKWISE); });
    CvInto("RotateRight",
           [](const cv::Mat& S, cv::Mat& T) { cv::rotate(S, T, cv::ROTATE_90_CLOCKWISE); });
    CvInto("RotateCustom 30", [](const cv::Mat& S, cv::Mat& T) {
        const double Rad = static_cast<double>(Angle);
        const int BW =
            static_cast<int>(std::lround(S.cols * std::cos(Rad) + S.rows * std::sin(Rad)));
        const int BH =
            static_cast<int>(std::lround(S.cols * std::sin(Rad) + S.rows * std::cos(Rad)));
        cv::Mat R = cv::getRotationMatrix2D(
            cv::Point2f(static_cast<float>(S.cols) / 2, static_cast<float>(S.rows) / 2),
            Rad * 180 / std::numbers::pi, 1.0);
        R.at<double>(0, 2) += BW / 2 - S.cols / 2;
        R.at<double>(1, 2) += BH / 2 - S.rows / 2;
        cv::warpAffine(S, T, R, cv::Size(BW, BH), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                       cv::Scalar(0, 0, 0, 0));
    });
    CvInto("Separate", [](const cv::Mat& S, cv::Mat&) {
        static std::vector<cv::Mat> Planes;
        cv::split(S, Planes);
    });
    AtSizes("Assemble/opencv", [](benchmark::State& S, int32_t W, int32_t H) {
        cv::setNumThreads(1);
        std::vector<cv::Mat> Planes;
        cv::split(MatOf(Picture(W, H)), Planes);
        cv::Mat Target;
        cv::merge(Planes, Target);
        for (auto _ : S) {
            cv::merge(Planes, Target);
            benchmark::DoNotOptimize(Target.data);
            benchmark::ClobberMemory();
        }
    });
#endif
    return 0;
}();

} // namespace
