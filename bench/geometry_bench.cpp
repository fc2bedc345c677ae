// The geometric and channel operations on a 4000 x 3000 picture, each beside its OpenCV
// counterpart on the same bytes (single thread) when OpenCV is present. Counter ns/px:
// nanoseconds per source pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "BenchPictures.h"
#include "effects/Effects.h"

#ifdef EFFECTS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Picture;
using benchpictures::RandomFill;
using benchpictures::Width;
// In radians. Both RotateCustom runs, RotationMatrix and RotatedBox take the turn from here, so
// the two libraries always turn by the same angle; RotationMatrix converts it to the degrees
// OpenCV expects.
constexpr long double Angle = std::numbers::pi_v<long double> / 6; // 30 degrees

// A quarter of the picture, inserted at its centre.
TBitmap& Small() {
    // Built on the first call and kept for the rest of the process. Its seed differs from that of
    // Picture(), so the inserted 2000 x 1500 pixels are not a repeat of the pixels they cover.
    static TBitmap* B = [] {
        auto* P = new TBitmap;
        RandomFill(*P, Width / 2, Height / 2, 777);
        return P;
    }();
    return *B;
}

// The library multiplies the value by the iterations, divides by the elapsed seconds and then
// inverts, which leaves seconds per value. Counting pixels in units of 1e-9 turns that into
// nanoseconds: 12,000,000 pixels in 24 ms give 0.012 / 0.024 = 0.5, inverted 2 ns/px.
void PerPixel(benchmark::State& State, double Pixels) {
    State.counters["ns/px"] = benchmark::Counter(
        Pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A descendant overrides nothing but takes the per-pixel route through the scans and steps.
class TSub : public TEffects {
public:
    using TEffects::TEffects;
};

// Each operation runs on TEffects itself (its row loops, "rows") and on a descendant ("scan").
std::unique_ptr<TEffects> Make(bool Scan) {
    // The TSub pointer converts to the base pointer type, so both routes are called through the
    // same static type and differ only in the object behind it.
    return Scan ? std::make_unique<TSub>(nullptr) : std::make_unique<TEffects>(nullptr);
}
std::string Routed(const std::string& Name, bool Scan) {
    return Name + (Scan ? "/scan" : "/rows");
}

using TRun = std::function<bool(TEffects&, TBitmap* Source, TBitmap* Target)>;

// Source and target outlive the iterations, so the target's memory is reused, as it would
// be by a caller that turns picture after picture.
void Register(const std::string& Name, TRun Operation, double Pixels = double(Width) * Height) {
    // Gives two benchmarks per operation, rows before scan. The bodies run long after this
    // function has returned, so they capture Operation, Pixels and Scan by value; a reference
    // would dangle.
    for (const bool Scan : {false, true})
        benchmark::RegisterBenchmark(Routed(Name, Scan).c_str(), [Operation, Pixels,
                                                                  Scan](benchmark::State& State) {
            const auto E = Make(Scan);
            TBitmap Target;
            for (auto _ : State) {
                // Using the result and clobbering memory make the compiler treat the target's
                // pixels as read, so it can't drop the work as dead.
                benchmark::DoNotOptimize(Operation(*E, &Picture(), &Target));
                benchmark::ClobberMemory();
            }
            PerPixel(State, Pixels);
        })->Unit(benchmark::kMillisecond);
}

// Not built on Register, because an insertion needs a target that already has pixels. The target
// is filled once, before timing, and not restored: from the second iteration on, the inserted area
// holds the result of the one before.
void RegisterInsert(const std::string& Name, bool Transparent) {
    for (const bool Scan : {false, true})
        benchmark::RegisterBenchmark(Routed(Name, Scan).c_str(), [Transparent,
                                                                  Scan](benchmark::State& State) {
            const auto E = Make(Scan);
            TBitmap Target;
            Target.Assign(&Picture());
            for (auto _ : State) {
                benchmark::DoNotOptimize(
                    E->Insert(&Small(), &Target, Width / 4, Height / 4, Transparent));
                benchmark::ClobberMemory();
            }
            // Only the inserted 2000 x 1500 = 3,000,000 pixels count. Dividing by the whole target
            // would make the cost look four times lower.
            PerPixel(State, double(Width / 2) * (Height / 2));
        })->Unit(benchmark::kMillisecond);
}

void RegisterSeparate() {
    for (const bool Scan : {false, true})
        benchmark::RegisterBenchmark(Routed("Separate4", Scan).c_str(), [Scan](benchmark::State&
                                                                                   State) {
            const auto E = Make(Scan);
            // Declared outside the loop, like Target in Register, so that later iterations find
            // bitmaps that already have the right size.
            TGrayBitmap B, G, R, A;
            for (auto _ : State) {
                benchmark::DoNotOptimize(E->Separate(&Picture(), TGrayBitmaps{&B, &G, &R, &A}));
                benchmark::ClobberMemory();
            }
            PerPixel(State, double(Width) * Height);
        })->Unit(benchmark::kMillisecond);
}

void RegisterAssemble() {
    for (const bool Scan : {false, true})
        benchmark::RegisterBenchmark(Routed("Assemble4", Scan).c_str(), [Scan](benchmark::State&
                                                                                   State) {
            const auto E = Make(Scan);
            TGrayBitmap B, G, R, A;
            // Fills the four planes once, outside the timed loop, so that only Assemble is
            // measured.
            E->Separate(&Picture(), TGrayBitmaps{&B, &G, &R, &A});
            TBitmap Target;
            for (auto _ : State) {
                benchmark::DoNotOptimize(E->Assemble(TGrayBitmaps{&B, &G, &R, &A}, &Target));
                benchmark::ClobberMemory();
            }
            PerPixel(State, double(Width) * Height);
        })->Unit(benchmark::kMillisecond);
}

#ifdef EFFECTS_HAVE_OPENCV

// The Mat is a header without ownership: nothing is copied, and the pixels stay valid because
// Picture() is never freed. A benchmark must not write into it, or all later ones would read a
// changed picture.
cv::Mat PictureMat() {
    // Wraps the same bytes; rows are 4 * Width bytes apart.
    return cv::Mat(Height, Width, CV_8UC4, Picture().ScanLine(0), Picture().Stride());
}

void RegisterCv(const std::string& Name, std::function<void(const cv::Mat&, cv::Mat&)> Run,
                double Pixels = double(Width) * Height) {
    benchmark::RegisterBenchmark(Name.c_str(), [Run, Pixels](benchmark::State& State) {
        // The thread count is a setting of the whole process, so each OpenCV benchmark sets it
        // itself and doesn't depend on which one ran before.
        cv::setNumThreads(1);
        const cv::Mat Source = PictureMat();
        // OpenCV keeps an output's memory when its size and type already fit, so only the first
        // iteration allocates, as with Target in Register.
        cv::Mat Target;
        for (auto _ : State) {
            Run(Source, Target);
            benchmark::DoNotOptimize(Target.data);
            benchmark::ClobberMemory();
        }
        PerPixel(State, Pixels);
    })->Unit(benchmark::kMillisecond);
}

// The affine map of RotateCustom into its bounding box: a counterclockwise turn about the
// source centre, moved so that it lands on the target centre.
cv::Mat RotationMatrix(tagSIZE Target) {
    // OpenCV takes degrees here, and a positive angle turns counterclockwise with the origin at
    // the top left.
    cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(Width / 2, Height / 2),
                                        static_cast<double>(Angle) * 180 / std::numbers::pi, 1.0);
    // Adds the distance between the two centres to the translation column. For a 4964 x 4598 box
    // that is 2482 - 2000 = 482 across and 2299 - 1500 = 799 down.
    M.at<double>(0, 2) += Target.cx / 2 - Width / 2;
    M.at<double>(1, 2) += Target.cy / 2 - Height / 2;
    return M;
}

// Width and height of the turned picture's bounding box. At 30 degrees: 3464.1 + 1500 gives 4964,
// and 2000 + 2598.1 gives 4598. Sine and cosine are used without absolute values, so Angle must
// stay between 0 and 90 degrees.
tagSIZE RotatedBox() {
    const double Rad = static_cast<double>(Angle);
    return tagSIZE{
        static_cast<int32_t>(std::lround(Width * std::cos(Rad) + Height * std::sin(Rad))),
        static_cast<int32_t>(std::lround(Width * std::sin(Rad) + Height * std::cos(Rad)))};
}

void RegisterCvSplit() {
    benchmark::RegisterBenchmark("cv::split 4", [](benchmark::State& State) {
        cv::setNumThreads(1);
        const cv::Mat Source = PictureMat();
        std::vector<cv::Mat> Planes;
        for (auto _ : State) {
            cv::split(Source, Planes);
            benchmark::DoNotOptimize(Planes[0].data);
            benchmark::ClobberMemory();
        }
        PerPixel(State, double(Width) * Height);
    })->Unit(benchmark::kMillisecond);
}

void RegisterCvMerge() {
    benchmark::RegisterBenchmark("cv::merge 4", [](benchmark::State& State) {
        cv::setNumThreads(1);
        std::vector<cv::Mat> Planes;
        // Splitting happens once before the loop; only the merge is timed.
        cv::split(PictureMat(), Planes);
        cv::Mat Target;
        for (auto _ : State) {
            cv::merge(Planes, Target);
            benchmark::DoNotOptimize(Target.data);
            benchmark::ClobberMemory();
        }
        PerPixel(State, double(Width) * Height);
    })->Unit(benchmark::kMillisecond);
}

#endif

// Each operation right beside its OpenCV counterpart, so that both run under the same load.
const int Registered = [] {
    // Runs during static initialisation, before main, so the benchmarks are known when the library
    // starts. Nothing here builds a picture; that happens inside the benchmark bodies.
    // Registration order is also the order of the report.
    Register("Rotate", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Rotate(S, T, nullptr); });
#ifdef EFFECTS_HAVE_OPENCV
    // Flip code 0 reverses the order of the rows; the positive code used for Mirror below reverses
    // the columns.
    RegisterCv("cv::flip rows (Rotate)", [](const cv::Mat& S, cv::Mat& T) { cv::flip(S, T, 0); });
#endif
    Register("RotateLeft",
             [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateLeft(S, T, nullptr); });
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCv("cv::rotate 90 CCW (RotateLeft)", [](const cv::Mat& S, cv::Mat& T) {
        cv::rotate(S, T, cv::ROTATE_90_COUNTERCLOCKWISE);
    });
#endif
    Register("RotateRight",
             [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateRight(S, T, nullptr); });
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCv("cv::rotate 90 CW (RotateRight)",
               [](const cv::Mat& S, cv::Mat& T) { cv::rotate(S, T, cv::ROTATE_90_CLOCKWISE); });
#endif
    Register("Mirror", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Mirror(S, T, nullptr); });
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCv("cv::flip columns (Mirror)",
               [](const cv::Mat& S, cv::Mat& T) { cv::flip(S, T, 1); });
#endif
    Register("RotateAndMirror",
             [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateAndMirror(S, T, nullptr); });
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCv("cv::rotate 180 (RotateAndMirror)",
               [](const cv::Mat& S, cv::Mat& T) { cv::rotate(S, T, cv::ROTATE_180); });
#endif
    Register("RotateCustom 30deg", [](TEffects& E, TBitmap* S, TBitmap* T) {
        return E.RotateCustom(S, T, Angle, nullptr);
    });
    // With a background every target pixel is defined, as warpAffine's constant border
    // defines them.
    Register("RotateCustom 30deg with background", [](TEffects& E, TBitmap* S, TBitmap* T) {
        TPixel Background{0, 0, 0, 0};
        return E.RotateCustom(S, T, Angle, &Background);
    });
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCv("cv::warpAffine nearest 30deg (RotateCustom)", [](const cv::Mat& S, cv::Mat& T) {
        // The box has 4964 x 4598 = 22,824,472 pixels, but ns/px still divides by the 12,000,000
        // source pixels.
        const tagSIZE Box = RotatedBox();
        // Without WARP_INVERSE_MAP the matrix is read as source to target, which is the direction
        // RotationMatrix builds; OpenCV inverts it itself.
        cv::warpAffine(S, T, RotationMatrix(Box), cv::Size(Box.cx, Box.cy), cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    });
#endif
    RegisterInsert("Insert opaque", false);
    RegisterInsert("Insert blended", true);
    RegisterSeparate();
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCvSplit();
#endif
    RegisterAssemble();
#ifdef EFFECTS_HAVE_OPENCV
    RegisterCvMerge();
#endif
    return 0;
}();

} // namespace
