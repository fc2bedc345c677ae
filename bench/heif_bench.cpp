// HEIC and AVIF through Effects::io beside libheif called directly, on a 4000 x 3000 photo-like
// picture (smooth, a little noise): decoding from memory and encoding at the default quality,
// with the same settings and threads on both sides (x265: its pool on every core, one frame
// thread; aom: a thread per core, at most 16; AV1 decoded by libaom). The direct side decodes into
// libheif's own RGB picture and encodes from one it fills from the same BGRA rows; ours then has
// the copy into (or out of) the bitmap on top.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "io/ImageFile.h"
#include "io/internal/Parallel.h"

using namespace effects;

namespace {

using benchpictures::Photo;

// Times HEIC and AVIF work by two routes, the project's LoadImage and EncodeImage and libheif's
// own C calls. Four worker functions take the format as an argument, and thin functions fix it to
// Heic or Avif to give the registered benchmarks their names. The decoding workers share one
// cached file per format, made by EncodeImage, so both routes read the same bytes. The encoding
// workers both start from Photo(), and the direct one rebuilds its libheif picture inside the
// timed loop.
constexpr int32_t W = benchpictures::Width, H = benchpictures::Height;

TSaveOptions Options(TFileFormat Format) {
    TSaveOptions O;
    O.Format = Format;
    return O;
}

// Makes the file on first request and keeps it for the life of the program, so later benchmarks
// and repeated calls get the same bytes without encoding again.
const std::vector<uint8_t>& Encoded(TFileFormat Format) {
    static std::vector<uint8_t> Files[2];
    // The comparison serves as the index: Avif gives 1 and anything else gives 0, so a third
    // format would share the HEIC slot.
    std::vector<uint8_t>& F = Files[Format == TFileFormat::Avif];
    if (F.empty()) F = EncodeImage(Photo(), Options(Format));
    return F;
}

int Cores() {
    return static_cast<int>(effects::io::AvailableCores());
}

void DecodeOurs(benchmark::State& State, TFileFormat Format) {
    const std::vector<uint8_t>& F = Encoded(Format);
    TBitmap B;
    for (auto _ : State) {
        LoadImage(F.data(), F.size(), B);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
}

void DecodeDirect(benchmark::State& State, TFileFormat Format) {
    const std::vector<uint8_t>& F = Encoded(Format);
    for (auto _ : State) {
        heif_context* Ctx = heif_context_alloc();
        // The context only borrows these bytes, so they must outlive it; the static vector behind
        // F does.
        heif_context_read_from_memory_without_copy(Ctx, F.data(), F.size(), nullptr);
        heif_image_handle* Handle = nullptr;
        heif_context_get_primary_image_handle(Ctx, &Handle);
        heif_decoding_options* O = heif_decoding_options_alloc();
        O->decoder_id = Format == TFileFormat::Avif ? "aom" : nullptr; // as ours decodes AV1
        heif_image* Img = nullptr;
        heif_decode_image(Handle, &Img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, O);
        heif_decoding_options_free(O);
        int Stride;
        // Handing the plane pointer to the benchmark library keeps the result in use. Stride is
        // filled because the call demands it, and is not read.
        benchmark::DoNotOptimize(
            heif_image_get_plane_readonly(Img, heif_channel_interleaved, &Stride));
        heif_image_release(Img);
        heif_image_handle_release(Handle);
        heif_context_free(Ctx);
    }
}

void EncodeOurs(benchmark::State& State, TFileFormat Format) {
    const TSaveOptions O = Options(Format);
    for (auto _ : State) benchmark::DoNotOptimize(EncodeImage(Photo(), O).size());
}

void EncodeDirect(benchmark::State& State, TFileFormat Format) {
    const bool Avif = Format == TFileFormat::Avif;
    const TBitmap& B = Photo();
    for (auto _ : State) {
        heif_image* Img = nullptr;
        heif_image_create(W, H, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &Img);
        heif_image_add_plane(Img, heif_channel_interleaved, W, H, 8);
        int Stride;
        uint8_t* Plane = heif_image_get_plane(Img, heif_channel_interleaved, &Stride);
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* S = B.ScanLine(y);
            // Rows are found through Stride, not 3 * W, because libheif may pad each row of a
            // plane.
            uint8_t* D = Plane + size_t(Stride) * y;
            // Reorders BGRA to RGB and drops the fourth byte: source bytes 10, 20, 30, 255 become
            // 30, 20, 10.
            for (int32_t x = 0; x < W; ++x, S += 4, D += 3) D[0] = S[2], D[1] = S[1], D[2] = S[0];
        }
        heif_context* Ctx = heif_context_alloc();
        heif_encoder* E = nullptr;
        heif_context_get_encoder_for_format(
            Ctx, Avif ? heif_compression_AV1 : heif_compression_HEVC, &E);
        // The quality is read from a default TSaveOptions, the same value that Options leaves
        // untouched for our side, so a changed default moves both routes together.
        heif_encoder_set_lossy_quality(E, TSaveOptions().Quality);
        if (Avif) {
            heif_encoder_set_parameter_integer(E, "alpha-quality", TSaveOptions().Quality);
            // The clamp bounds the thread count at both ends: 1 core asks for 2 threads, 8 cores
            // for 8, and 32 cores for 16.
            heif_encoder_set_parameter_integer(E, "threads", std::clamp(Cores(), 2, 16));
        } else {
            // The x265: prefix makes libheif pass the rest of the name on to x265 as one of its
            // own options, with the value as text.
            heif_encoder_set_parameter(E, "x265:pools", std::to_string(Cores()).c_str());
            heif_encoder_set_parameter(E, "x265:frame-threads", "1");
        }
        heif_context_encode_image(Ctx, Img, E, nullptr, nullptr);
        std::vector<uint8_t> Out;
        // The callback captures nothing, since libheif wants a plain function pointer; the output
        // vector reaches it as To, the last argument of heif_context_write.
        heif_writer Writer{1, [](heif_context*, const void* Data, size_t Size, void* To) {
                               auto* V = static_cast<std::vector<uint8_t>*>(To);
                               // Appending, not assigning, keeps the file whole if it arrives in
                               // several pieces.
                               V->insert(V->end(), static_cast<const uint8_t*>(Data),
                                         static_cast<const uint8_t*>(Data) + Size);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(Ctx, &Writer, &Out);
        benchmark::DoNotOptimize(Out.size());
        heif_encoder_release(E);
        heif_context_free(Ctx);
        heif_image_release(Img);
    }
}

void HeicDecodeOurs(benchmark::State& S) {
    DecodeOurs(S, TFileFormat::Heic);
}
void HeicDecodeLibheif(benchmark::State& S) {
    DecodeDirect(S, TFileFormat::Heic);
}
void AvifDecodeOurs(benchmark::State& S) {
    DecodeOurs(S, TFileFormat::Avif);
}
void AvifDecodeLibheif(benchmark::State& S) {
    DecodeDirect(S, TFileFormat::Avif);
}
void HeicEncodeOurs(benchmark::State& S) {
    EncodeOurs(S, TFileFormat::Heic);
}
void HeicEncodeLibheif(benchmark::State& S) {
    EncodeDirect(S, TFileFormat::Heic);
}
void AvifEncodeOurs(benchmark::State& S) {
    EncodeOurs(S, TFileFormat::Avif);
}
void AvifEncodeLibheif(benchmark::State& S) {
    EncodeDirect(S, TFileFormat::Avif);
}

} // namespace

// Wall-clock time is measured because the codecs work on several threads, and the processor time
// of the calling thread would leave their share out.
BENCHMARK(HeicDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HeicDecodeLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AvifDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AvifDecodeLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HeicEncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HeicEncodeLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AvifEncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AvifEncodeLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
