// The neighbourhood filters on a 4000 x 3000 picture, all four channels, next to OpenCV's
// single-threaded equivalents when OpenCV is there.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchPictures.h"
#include "RowKernelChoice.h"
#include "effects/Effects.h"

#ifdef EFFECTS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Width;

void Picture(TBitmap& B) {
    benchpictures::RandomFill(B, Width, Height, 1);
}

// A descendant overrides nothing but takes the per-pixel route through the scans and steps;
// each filter runs on it ("scan") and on TEffects itself (its row loops).
class TSub : public TEffects {
public:
    using TEffects::TEffects;
};

void Pixels(benchmark::State& State) {
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Width * Height);
}

template <class TE> void BM_Blur(benchmark::State& State) {
    TE E(nullptr);
    TBitmap S, T;
    Picture(S);
    const auto R = static_cast<TRadius>(State.range(0));
    for (auto _ : State) benchmark::DoNotOptimize(E.Blur(&S, &T, AllChannels, R));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_Blur, TEffects)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Blur, TSub)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// A mask of marker pixels in every other 8 x 8 block: the row loops run for masked calls
// too, merging results and source bytes under the mask.
void CheckerMask(TEffects& E) {
    TBitmap* M = E.MaskBitmap();
    M->PixelFormat(pf32bit);
    M->SetSize(Width, Height);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            const uint8_t V = ((x / 8 + y / 8) & 1) ? 0xFF : 0;
            for (int c = 0; c < 4; ++c) M->ScanLine(y)[4 * x + c] = V;
        }
    E.Masked(true);
}

template <class TE> void BM_BlurMasked(benchmark::State& State) {
    TE E(nullptr);
    CheckerMask(E);
    TBitmap S, T;
    Picture(S);
    for (auto _ : State) benchmark::DoNotOptimize(E.Blur(&S, &T, AllChannels, 5));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_BlurMasked, TEffects)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BlurMasked, TSub)->Unit(benchmark::kMillisecond);

// The copy of the source into the target that Blur and Sharpen start with, for scale. A
// reused target of the right size is not copied into by the row loops, which write every
// byte (as OpenCV writes its preallocated output), so this is not part of their times.
void BM_AssignOnly(benchmark::State& State) {
    TBitmap S, T;
    Picture(S);
    for (auto _ : State) {
        T.Assign(&S);
        benchmark::DoNotOptimize(T.ScanLine(0));
    }
    Pixels(State);
}
BENCHMARK(BM_AssignOnly)->Unit(benchmark::kMillisecond);

template <class TE> void BM_Sharpen(benchmark::State& State) {
    benchrowkernels::Use();
    TE E(nullptr);
    TBitmap S, T;
    Picture(S);
    const auto R = static_cast<TRadius>(State.range(0));
    for (auto _ : State)
        benchmark::DoNotOptimize(E.Sharpen(&S, &T, AllChannels, R, 10, 50, stBrightness));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_Sharpen, TEffects)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sharpen, TSub)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
// The contrast push: one table for both sides of the band.
template <class TE> void BM_SharpenContrast(benchmark::State& State) {
    benchrowkernels::Use();
    TE E(nullptr);
    TBitmap S, T;
    Picture(S);
    const auto R = static_cast<TRadius>(State.range(0));
    for (auto _ : State)
        benchmark::DoNotOptimize(E.Sharpen(&S, &T, AllChannels, R, 10, 50, stContrast));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_SharpenContrast, TEffects)->Arg(5)->Unit(benchmark::kMillisecond);

template <class TE> void BM_Pixelate16(benchmark::State& State) {
    TE E(nullptr);
    TBitmap B;
    Picture(B);
    for (auto _ : State) benchmark::DoNotOptimize(E.Pixelate(&B, AllChannels, MakeSize(16, 16)));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_Pixelate16, TEffects)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Pixelate16, TSub)->Unit(benchmark::kMillisecond);

template <class TE> void BM_Pixelate16Masked(benchmark::State& State) {
    TE E(nullptr);
    CheckerMask(E);
    TBitmap B;
    Picture(B);
    for (auto _ : State) benchmark::DoNotOptimize(E.Pixelate(&B, AllChannels, MakeSize(16, 16)));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_Pixelate16Masked, TEffects)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Pixelate16Masked, TSub)->Unit(benchmark::kMillisecond);

template <class TE> void BM_RoughBlur16R5(benchmark::State& State) {
    TE E(nullptr);
    TBitmap B;
    Picture(B);
    for (auto _ : State)
        benchmark::DoNotOptimize(E.RoughBlur(&B, AllChannels, MakeSize(16, 16), 5, false));
    Pixels(State);
}
BENCHMARK_TEMPLATE(BM_RoughBlur16R5, TEffects)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RoughBlur16R5, TSub)->Unit(benchmark::kMillisecond);

#ifdef EFFECTS_HAVE_OPENCV
cv::Mat CvPicture() {
    cv::setNumThreads(1);
    cv::Mat M(Height, Width, CV_8UC4);
    cv::randu(M, cv::Scalar::all(0), cv::Scalar::all(256));
    return M;
}

void BM_CvBlur11(benchmark::State& State) {
    const cv::Mat S = CvPicture();
    cv::Mat T;
    for (auto _ : State) {
        cv::blur(S, T, cv::Size(11, 11));
        benchmark::DoNotOptimize(T.data);
    }
    Pixels(State);
}
BENCHMARK(BM_CvBlur11)->Unit(benchmark::kMillisecond);

// The usual mosaic: shrink by area averaging, grow back by repeating pixels.
void BM_CvMosaic16(benchmark::State& State) {
    const cv::Mat S = CvPicture();
    cv::Mat Small, T;
    for (auto _ : State) {
        cv::resize(S, Small, cv::Size((Width + 15) / 16, (Height + 15) / 16), 0, 0, cv::INTER_AREA);
        cv::resize(Small, T, S.size(), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(T.data);
    }
    Pixels(State);
}
BENCHMARK(BM_CvMosaic16)->Unit(benchmark::kMillisecond);
#endif

} // namespace
