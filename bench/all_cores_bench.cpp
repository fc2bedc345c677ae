// Every row operation of TEffects that has an OpenCV counterpart, on all the cores the
// process may use (TEffects::Threads 0, the default), beside OpenCV with its own default
// threads (cv::setNumThreads never called), 4000 x 3000 BGRA. The OpenCV calls are those of
// bench/sizes_bench.cpp. Names: <operation>/<route>, the routes being rows (TEffects) and
// opencv. Wall-clock time. The JSON context names both thread counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "RowKernelChoice.h"
#include "effects/Effects.h"
#include "effects/internal/ThreadPool.h"

#ifdef EFFECTS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Picture;
using benchpictures::Width;

// Both RotateCustom routes take their angle from here, so they turn the picture by the same
// amount.
constexpr long double Angle = std::numbers::pi_v<long double> / 6; // 30 degrees

// Body is captured by value because the benchmark runs long after this call has returned. Real
// time is used because the calling thread's processor time would leave out the work of the other
// threads.
void Register(const std::string& Name, const std::function<void(benchmark::State&)>& Body) {
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [Body](benchmark::State& S) {
                                     benchrowkernels::Use();
                                     Body(S);
                                     // One iteration counts as 4000 x 3000 = 12,000,000 items, so
                                     // the reported rate is pixels per second. The cast comes
                                     // first to keep the whole product in 64 bits.
                                     S.SetItemsProcessed(static_cast<int64_t>(S.iterations()) *
                                                         Width * Height);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// In-place operations: every run starts from the picture (the copy is not timed), and one
// untimed call first puts in place what a first call allocates.
void InPlace(benchmark::State& State, const std::function<void(TBitmap&)>& Run) {
    TBitmap Work;
    Work.Assign(&Picture());
    const size_t Bytes = 4 * size_t(Width) * size_t(Height);
    Run(Work);
    for (auto _ : State) {
        State.PauseTiming();
        // A single copy of 48,000,000 bytes from row 0 relies on both bitmaps keeping their rows
        // top-down and adjacent, without padding. Without this reset a repeated Contrast would
        // drift towards 0 and 255, and Change would meet pixels it had already replaced.
        std::memcpy(Work.ScanLine(0), Picture().ScanLine(0), Bytes);
        State.ResumeTiming();
        Run(Work);
        benchmark::ClobberMemory();
    }
}

// Operations into a target that outlives the runs, as a caller's would.
void Into(benchmark::State& State, const std::function<void(TBitmap&, TBitmap&)>& Run) {
    TBitmap Target;
    // The untimed call sizes Target. Run gets the shared picture itself, not a copy, so it must
    // leave its first argument unchanged or every later benchmark would start from other data.
    Run(Picture(), Target);
    for (auto _ : State) {
        Run(Picture(), Target);
        benchmark::ClobberMemory();
    }
}

// The memory's limit on as many threads: the picture's bytes copied into another buffer in
// one band of rows per thread on the library's pool.
void Memcpy(benchmark::State& State) {
    TBitmap Target;
    Target.Assign(&Picture());
    const size_t Row = 4 * size_t(Width);
    // From is included and To is not, so a band of 750 rows copies 750 x 16,000 = 12,000,000 bytes
    // in one memcpy, which again needs adjacent rows.
    const std::function<void(int32_t, int32_t)> Band = [&](int32_t From, int32_t To) {
        std::memcpy(Target.ScanLine(From), Picture().ScanLine(From), size_t(To - From) * Row);
    };
    for (auto _ : State) {
        ThreadPool::Bands(0, Height, 1, Width, Band);
        benchmark::ClobberMemory();
    }
}

// One component serves all the rows benchmarks, so a property changed by one of them would stay
// changed for those that run after it.
TEffects& Component() {
    static TEffects E(nullptr); // Threads 0: every core of the affinity mask
    return E;
}

// Run is copied into the registered lambda, which outlives this call; the inner lambda may hold
// references, since InPlace finishes before they go out of scope.
void Rows(const std::string& Name, std::function<void(TEffects&, TBitmap&)> Run) {
    Register(Name + "/rows",
             [Run](benchmark::State& S) { InPlace(S, [&](TBitmap& B) { Run(Component(), B); }); });
}
void RowsInto(const std::string& Name, std::function<void(TEffects&, TBitmap&, TBitmap&)> Run) {
    Register(Name + "/rows", [Run](benchmark::State& S) {
        Into(S, [&](TBitmap& From, TBitmap& To) { Run(Component(), From, To); });
    });
}

#ifdef EFFECTS_HAVE_OPENCV
// The Mat is only a header over the bitmap's own pixels: writes through it land in B, and it is
// valid only while B keeps that buffer.
cv::Mat MatOf(TBitmap& B) {
    return cv::Mat(B.Height(), B.Width(), CV_8UC4, B.ScanLine(0), B.Stride());
}
// Run must keep the size and type of M. OpenCV would otherwise allocate a new buffer for it, and
// the result would no longer go into the bitmap.
void Cv(const std::string& Name, std::function<void(cv::Mat&)> Run) {
    Register(Name + "/opencv", [Run](benchmark::State& S) {
        InPlace(S, [&Run](TBitmap& B) {
            cv::Mat M = MatOf(B);
            Run(M);
        });
    });
}
// The first, untimed call allocates Target; later calls find the size and type they need and write
// into the same memory.
void CvInto(const std::string& Name, std::function<void(const cv::Mat&, cv::Mat&)> Run) {
    Register(Name + "/opencv", [Run](benchmark::State& S) {
        const cv::Mat Source = MatOf(Picture());
        cv::Mat Target;
        Run(Source, Target);
        for (auto _ : S) {
            Run(Source, Target);
            benchmark::DoNotOptimize(Target.data);
            benchmark::ClobberMemory();
        }
    });
}
// A one-channel table is applied by cv::LUT to all four channels alike. The index is wider than a
// byte because a uint8_t would wrap from 255 to 0 and never end the loop.
cv::Mat Lut(uint8_t (*F)(int32_t)) {
    cv::Mat T(1, 256, CV_8UC1);
    for (int32_t v = 0; v < 256; ++v) T.at<uint8_t>(0, v) = F(v);
    return T;
}
// Moves a value away from 127 by 40/255 of its distance, truncated towards zero: 200 gives 200 +
// 11 = 211, 27 gives 27 - 15 = 12, and 0 gives -19, clamped to 0.
uint8_t Contrasted(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v - ((127 - v) * 40) / 255, 0, 255));
}
// Rounds to the nearest multiple of 37, 18 being half of it: 18 gives 0 and 19 gives 37. From 241
// up the result is 7 x 37 = 259, hence the limit of 255.
uint8_t Posterized(int32_t v) {
    return static_cast<uint8_t>(std::min(255, ((v + 18) / 37) * 37));
}
#endif

// Initialising this constant registers everything before main starts. Record may end the program
// here if the requested row functions are unknown or cannot run. The picture is not made yet, as
// only the benchmark bodies ask for it.
const int Registered = [] {
    benchrowkernels::Record();
    benchmark::AddCustomContext("effects_threads", std::to_string(ThreadPool::ThreadsFor(0)));
#ifdef EFFECTS_HAVE_OPENCV
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    benchmark::AddCustomContext("opencv_version", CV_VERSION);
#endif

    Register("Picture's bytes/memcpy", Memcpy);
    Rows("Invert", [](TEffects& E, TBitmap& B) { E.Invert(&B, AllChannels); });
    Rows("Increase", [](TEffects& E, TBitmap& B) {
        E.Increase(&B, AllChannels, NoChannels, {7, -7, 13, -13});
    });
    Rows("Contrast", [](TEffects& E, TBitmap& B) {
        E.Contrast(&B, AllChannels, {40, 40, 40, 40});
    });
    Rows("Posterize", [](TEffects& E, TBitmap& B) { E.Posterize(&B, AllChannels, 37); });
    Rows("Change", [](TEffects& E, TBitmap& B) {
        E.Change(&B, chRed, 100, 150, TPixel{1, 2, 3, 4}, ctEqual);
    });
    RowsInto("Blur r5",
             [](TEffects& E, TBitmap& S, TBitmap& T) { E.Blur(&S, &T, AllChannels, 5); });
    RowsInto("Sharpen r5", [](TEffects& E, TBitmap& S, TBitmap& T) {
        E.Sharpen(&S, &T, AllChannels, 5, 10, 50, stBrightness);
    });
    Rows("Pixelate 16",
         [](TEffects& E, TBitmap& B) { E.Pixelate(&B, AllChannels, MakeSize(16, 16)); });
    RowsInto("Rotate", [](TEffects& E, TBitmap& S, TBitmap& T) { E.Rotate(&S, &T, nullptr); });
    RowsInto("Mirror", [](TEffects& E, TBitmap& S, TBitmap& T) { E.Mirror(&S, &T, nullptr); });
    RowsInto("RotateAndMirror",
             [](TEffects& E, TBitmap& S, TBitmap& T) { E.RotateAndMirror(&S, &T, nullptr); });
    RowsInto("RotateLeft",
             [](TEffects& E, TBitmap& S, TBitmap& T) { E.RotateLeft(&S, &T, nullptr); });
    RowsInto("RotateRight",
             [](TEffects& E, TBitmap& S, TBitmap& T) { E.RotateRight(&S, &T, nullptr); });
    RowsInto("RotateCustom 30", [](TEffects& E, TBitmap& S, TBitmap& T) {
        TPixel Background{0, 0, 0, 0};
        E.RotateCustom(&S, &T, Angle, &Background);
    });
    Register("Separate/rows", [](benchmark::State& S) {
        TGrayBitmap B, G, R, A;
        Component().Separate(&Picture(), TGrayBitmaps{&B, &G, &R, &A});
        for (auto _ : S) {
            Component().Separate(&Picture(), TGrayBitmaps{&B, &G, &R, &A});
            benchmark::ClobberMemory();
        }
    });
    // Separate runs once, untimed, only to fill the planes that Assemble reads.
    Register("Assemble/rows", [](benchmark::State& S) {
        TGrayBitmap B, G, R, A;
        Component().Separate(&Picture(), TGrayBitmaps{&B, &G, &R, &A});
        TBitmap Target;
        Component().Assemble(TGrayBitmaps{&B, &G, &R, &A}, &Target);
        for (auto _ : S) {
            Component().Assemble(TGrayBitmaps{&B, &G, &R, &A}, &Target);
            benchmark::ClobberMemory();
        }
    });

#ifdef EFFECTS_HAVE_OPENCV
    Cv("Invert", [](cv::Mat& M) { cv::bitwise_not(M, M); });
    // cv::add saturates 8-bit channels: 250 + 7 gives 255 and 3 - 7 gives 0.
    Cv("Increase", [](cv::Mat& M) { cv::add(M, cv::Scalar(7, -7, 13, -13), M); });
    Cv("Contrast", [T = Lut(Contrasted)](cv::Mat& M) { cv::LUT(M, T, M); });
    Cv("Posterize", [T = Lut(Posterized)](cv::Mat& M) { cv::LUT(M, T, M); });
    Cv("Change", [](cv::Mat& M) {
        // Static, so that the mask is allocated in the untimed first call and reused afterwards.
        static cv::Mat Selected;
        // Both limits are inclusive, and red is the third channel in BGRA order; the other
        // channels span 0 to 255, so red alone decides.
        cv::inRange(M, cv::Scalar(0, 0, 100, 0), cv::Scalar(255, 255, 150, 255), Selected);
        M.setTo(cv::Scalar(1, 2, 3, 4), Selected);
    });
    // A radius of 5 makes a window of 2 x 5 + 1 = 11 pixels a side.
    CvInto("Blur r5", [](const cv::Mat& S, cv::Mat& T) { cv::blur(S, T, cv::Size(11, 11)); });
    CvInto("Sharpen r5", [](const cv::Mat& S, cv::Mat& T) {
        static cv::Mat Mean;
        cv::blur(S, Mean, cv::Size(11, 11));
        // This equals S + 0.5 x (S - Mean): a value of 100 over a mean of 80 becomes 150 - 40 =
        // 110.
        cv::addWeighted(S, 1.5, Mean, -0.5, 0, T);
    });
    Cv("Pixelate 16", [](cv::Mat& M) {
        static cv::Mat Small;
        // Rounding up gives a small picture of 250 x 188, since 3000 / 16 is 187.5.
        cv::resize(M, Small, cv::Size((M.cols + 15) / 16, (M.rows + 15) / 16), 0, 0,
                   cv::INTER_AREA);
        cv::resize(Small, M, M.size(), 0, 0, cv::INTER_NEAREST);
    });
    // Flip code 0 reverses the order of the rows, and code 1 below reverses the pixels within each
    // row; the two together make the 180 degree turn of RotateAndMirror.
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
        // The size of the box around the turned picture: 3464.1 + 1500 gives 4964 wide, and 2000 +
        // 2598.1 gives 4598 high. The sums hold for angles from 0 to 90 degrees, where sine and
        // cosine are not negative.
        const int BW =
            static_cast<int>(std::lround(S.cols * std::cos(Rad) + S.rows * std::sin(Rad)));
        const int BH =
            static_cast<int>(std::lround(S.cols * std::sin(Rad) + S.rows * std::cos(Rad)));
        cv::Mat R = cv::getRotationMatrix2D(
            cv::Point2f(static_cast<float>(S.cols) / 2, static_cast<float>(S.rows) / 2),
            Rad * 180 / std::numbers::pi, 1.0);
        // The matrix turns about the source's centre and leaves it at (2000, 1500). Adding 482 and
        // 799 moves it to (2482, 2299), the centre of the larger target; without this the corners
        // would be cut off.
        R.at<double>(0, 2) += BW / 2 - S.cols / 2;
        R.at<double>(1, 2) += BH / 2 - S.rows / 2;
        cv::warpAffine(S, T, R, cv::Size(BW, BH), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                       cv::Scalar(0, 0, 0, 0));
    });
    // The results go into the static Planes, allocated by the untimed first call; the target that
    // CvInto offers stays empty.
    CvInto("Separate", [](const cv::Mat& S, cv::Mat&) {
        static std::vector<cv::Mat> Planes;
        cv::split(S, Planes);
    });
    Register("Assemble/opencv", [](benchmark::State& S) {
        std::vector<cv::Mat> Planes;
        cv::split(MatOf(Picture()), Planes);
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
