// JPEG XL through Effects::io beside libjxl called directly, on a 4000 x 3000 picture (smooth
// with a little noise, as photographs are): decoding from memory and encoding, lossy at
// distance 1 and lossless, both sides with the same settings and one thread per core. The
// direct calls get the samples libjxl wants (RGB) and give them back as libjxl writes them
// (RGBA); ours turn them to and from the bitmap's BGRA on the way. Effort 3, lossless
// effort 2: lossless effort 7 takes most of a minute at this size.
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <vector>

#include "BenchPictures.h"
#include "io/ImageFile.h"
#include "io/internal/Parallel.h"

using namespace effects;

namespace {

using benchpictures::Photo;

// Times JPEG XL decoding and encoding by LoadImage and EncodeImage against plain libjxl calls,
// with a flag choosing lossy or lossless. Options and DirectEncode take their effort from the same
// two constants, so the settings are changed in one place. Both decoders read the file that
// Encoded makes once per flag, and DirectEncode reads the converted samples that Rgb keeps. The
// benchmark functions fetch these before their loops, so that preparing them is not timed.
constexpr int32_t W = benchpictures::Width, H = benchpictures::Height;
constexpr int LossyEffort = 3, LosslessEffort = 2;

// The photo's samples as libjxl takes them.
const std::vector<uint8_t>& Rgb() {
    static const std::vector<uint8_t> V = [] {
        std::vector<uint8_t> Out(size_t(W) * H * 3);
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* S = Photo().ScanLine(y);
            uint8_t* D = Out.data() + size_t(y) * W * 3;
            // Swaps the first and third bytes and drops the fourth: 10, 20, 30, 255 becomes 30,
            // 20, 10.
            for (int32_t x = 0; x < W; ++x, S += 4, D += 3) D[0] = S[2], D[1] = S[1], D[2] = S[0];
        }
        return Out;
    }();
    return V;
}

TSaveOptions Options(bool Lossless) {
    TSaveOptions O;
    O.Format = TFileFormat::Jxl;
    O.Alpha = false;
    O.Lossless = Lossless;
    O.Effort = Lossless ? LosslessEffort : LossyEffort;
    return O;
}

const std::vector<uint8_t>& Encoded(bool Lossless) {
    // One slot for each flag value, filled on first use; both decoding routes then get the same
    // bytes.
    static std::vector<uint8_t> Files[2];
    if (Files[Lossless].empty()) Files[Lossless] = EncodeImage(Photo(), Options(Lossless));
    return Files[Lossless];
}

size_t Cores() {
    return effects::io::AvailableCores();
}

// libjxl's own encoding of Rgb() with the settings Options gives.
size_t DirectEncode(bool Lossless) {
    JxlEncoder* E = JxlEncoderCreate(nullptr);
    void* Runner = JxlThreadParallelRunnerCreate(nullptr, Cores());
    JxlEncoderSetParallelRunner(E, JxlThreadParallelRunner, Runner);
    JxlBasicInfo Basic;
    // Fills in the defaults first, so only the fields that differ are set below. Alpha stays
    // absent, which agrees with the three channels given later.
    JxlEncoderInitBasicInfo(&Basic);
    Basic.xsize = W;
    Basic.ysize = H;
    Basic.bits_per_sample = 8;
    Basic.num_color_channels = 3;
    // Lossless coding needs the original colour profile kept; otherwise libjxl converts the
    // samples to its own XYB colour space, which does not give the exact values back.
    Basic.uses_original_profile = Lossless;
    JxlEncoderSetBasicInfo(E, &Basic);
    JxlColorEncoding Srgb;
    JxlColorEncodingSetToSRGB(&Srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(E, &Srgb);
    // The settings object belongs to the encoder and goes away with it, so it has no release of
    // its own.
    JxlEncoderFrameSettings* S = JxlEncoderFrameSettingsCreate(E, nullptr);
    if (Lossless)
        JxlEncoderSetFrameLossless(S, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(S, 1.0f);
    JxlEncoderFrameSettingsSetOption(S, JXL_ENC_FRAME_SETTING_EFFORT,
                                     Lossless ? LosslessEffort : LossyEffort);
    const JxlPixelFormat F{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(S, &F, Rgb().data(), Rgb().size());
    // Says that no more frames will come; without it the encoder could not finish the file in the
    // loop below.
    JxlEncoderCloseInput(E);
    // Starts with 4 MiB, which the loop enlarges when the file turns out longer.
    std::vector<uint8_t> Out(size_t(1) << 22);
    size_t Done = 0;
    for (;;) {
        uint8_t* Next = Out.data() + Done;
        size_t Avail = Out.size() - Done;
        const JxlEncoderStatus St = JxlEncoderProcessOutput(E, &Next, &Avail);
        // The offset is taken before the resize, because growing the vector may move it and leave
        // Next pointing at the old memory.
        Done = static_cast<size_t>(Next - Out.data());
        if (St != JXL_ENC_NEED_MORE_OUTPUT) break;
        // Doubles the buffer, 4 MiB to 8 and then 16, while the Done bytes already written are
        // kept and the next pass continues behind them.
        Out.resize(2 * Out.size());
    }
    JxlThreadParallelRunnerDestroy(Runner);
    JxlEncoderDestroy(E);
    return Done;
}

// libjxl's own decoding of File into one RGBA buffer.
void DirectDecode(const std::vector<uint8_t>& File, std::vector<uint8_t>& Out) {
    JxlDecoder* D = JxlDecoderCreate(nullptr);
    void* Runner = JxlThreadParallelRunnerCreate(nullptr, Cores());
    JxlDecoderSetParallelRunner(D, JxlThreadParallelRunner, Runner);
    // Asks for the finished image alone, so the loop below has few stops: a request for the output
    // buffer, then the full image.
    JxlDecoderSubscribeEvents(D, JXL_DEC_FULL_IMAGE);
    // The decoder reads straight from File, which therefore has to stay unchanged until decoding
    // ends.
    JxlDecoderSetInput(D, File.data(), File.size());
    JxlDecoderCloseInput(D);
    const JxlPixelFormat F{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus St = JxlDecoderProcessInput(D);
        if (St == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // Out must already hold W * H * 4 bytes, which is 48,000,000 for this picture; its
            // size is passed so that libjxl can check it.
            JxlDecoderSetImageOutBuffer(D, &F, Out.data(), Out.size());
        } else if (St != JXL_DEC_BASIC_INFO) {
            // The full-image event ends the loop, and so does an error, so a failed decode cannot
            // spin here.
            break;
        }
    }
    JxlThreadParallelRunnerDestroy(Runner);
    JxlDecoderDestroy(D);
}

void DecodeOurs(benchmark::State& State, bool Lossless) {
    const std::vector<uint8_t>& File = Encoded(Lossless);
    TBitmap B;
    for (auto _ : State) {
        LoadImage(File.data(), File.size(), B);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    // Reports the file size beside the time, so that speed can be weighed against compression.
    State.counters["bytes"] = static_cast<double>(File.size());
}

void DecodeLibjxl(benchmark::State& State, bool Lossless) {
    const std::vector<uint8_t>& File = Encoded(Lossless);
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    for (auto _ : State) {
        DirectDecode(File, Out);
        benchmark::DoNotOptimize(Out.data());
    }
}

void EncodeOurs(benchmark::State& State, bool Lossless) {
    // Called once ahead of the loop so that whatever the first call has to prepare is not timed.
    Photo();
    size_t Size = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(Size = EncodeImage(Photo(), Options(Lossless)).size());
    State.counters["bytes"] = static_cast<double>(Size);
}

void EncodeLibjxl(benchmark::State& State, bool Lossless) {
    // Builds the RGB samples before timing starts; DirectEncode then finds them ready.
    Rgb();
    size_t Size = 0;
    for (auto _ : State) benchmark::DoNotOptimize(Size = DirectEncode(Lossless));
    State.counters["bytes"] = static_cast<double>(Size);
}

} // namespace

// The second argument becomes part of the reported name, as in DecodeOurs/lossy, and the third is
// passed on as the Lossless flag.
BENCHMARK_CAPTURE(DecodeOurs, lossy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeLibjxl, lossy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeOurs, lossless, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeLibjxl, lossless, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeOurs, lossy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeLibjxl, lossy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeOurs, lossless, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeLibjxl, lossless, true)->Unit(benchmark::kMillisecond)->UseRealTime();
