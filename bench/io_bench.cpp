// Effects::io beside the codec libraries called directly, on a 4000 x 3000 picture: decoding
// from memory into 32-bit BGRA rows and encoding them, format by format. The picture is
// smooth with a little noise, as photographs are (random bytes would make every codec
// pathological). Both sides decode the same bytes and encode with the same settings.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchPictures.h"
#include "image/MemoryStream.h"
#include "io/ImageFile.h"

using namespace effects;

namespace {

using benchpictures::Photo;

// Times LoadImage and EncodeImage against a counterpart for PNG, JPEG, WebP, TIFF, BMP and, for
// decoding alone, GIF. Ours and OursEncode hold the timed loops of the library side, while small
// functions named for a format choose the file and options. Input files come from Encoded, GifFile
// or a static local, which keep what they made, and they are fetched before the timed loop so that
// making them is not measured. The TIFF and GIF counterparts read through TMem, a cursor over
// memory that the codec hands back to the callbacks, and TIFF writes through it too.
constexpr int32_t W = benchpictures::Width, H = benchpictures::Height;

TSaveOptions Options(TFileFormat Format) {
    TSaveOptions O;
    O.Format = Format;
    // Alpha is off by default here, so a benchmark that wants it has to switch it on itself, as
    // the PNG encoders do.
    O.Alpha = false;
    return O;
}

const std::vector<uint8_t>& Encoded(TFileFormat Format, bool Lossless = false) {
    static std::vector<uint8_t> Files[2][6];
    // The enum value is the second index, so only formats whose value is below 6 may be asked for.
    // Lossless picks the first index, which keeps the two WebP files apart.
    std::vector<uint8_t>& F = Files[Lossless][static_cast<int>(Format)];
    // An empty vector marks a file not made yet. The returned reference stays good because the
    // table is static and never resized.
    if (F.empty()) {
        TSaveOptions O = Options(Format);
        O.Lossless = Lossless;
        F = EncodeImage(Photo(), O);
    }
    return F;
}

// A 32-bit GIF is no GIF: a 256-colour quantisation of the photo, made once by giflib.
const std::vector<uint8_t>& GifFile() {
    static std::vector<uint8_t> F = [] {
        std::vector<GifByteType> Indices(size_t(W) * H);
        ColorMapObject* Map = GifMakeMapObject(256, nullptr);
        // The palette reads its index as three bits of red, three of green and two of blue, spread
        // to nearly the full range by 36 and 85. Index 47 is 001 011 11, which gives red 36, green
        // 108 and blue 255.
        for (int i = 0; i < 256; ++i)
            Map->Colors[i] = {static_cast<GifByteType>((i >> 5) * 36),
                              static_cast<GifByteType>(((i >> 2) & 7) * 36),
                              static_cast<GifByteType>((i & 3) * 85)};
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* Row = Photo().ScanLine(y);
            // Packs the top bits of a BGRA pixel in the palette's layout. Blue 200, green 100, red
            // 50 give 1 << 5 | 3 << 2 | 3, which is 47.
            for (int32_t x = 0; x < W; ++x)
                Indices[size_t(y) * W + x] = static_cast<GifByteType>(
                    (Row[4 * x + 2] >> 5) << 5 | (Row[4 * x + 1] >> 5) << 2 | Row[4 * x] >> 6);
        }
        std::vector<uint8_t> Out;
        int Error;
        GifFileType* G = EGifOpen(
            &Out,
            [](GifFileType* Gif, const GifByteType* Data, int Size) {
                auto* V = static_cast<std::vector<uint8_t>*>(Gif->UserData);
                // giflib delivers the file in many small writes, so each one is appended to Out,
                // which EGifOpen stored as UserData.
                V->insert(V->end(), Data, Data + Size);
                // The full count has to be returned, as giflib takes a different number for a
                // failed write.
                return Size;
            },
            &Error);
        EGifPutScreenDesc(G, W, H, 8, 0, Map);
        // The null map makes the image use the global palette set with the screen, and false means
        // not interlaced, so the lines below go in from top to bottom.
        EGifPutImageDesc(G, 0, 0, W, H, false, nullptr);
        for (int32_t y = 0; y < H; ++y) EGifPutLine(G, Indices.data() + size_t(y) * W, W);
        // Closing writes the end of the file through the callback, so Out is complete only after
        // this and must still be alive here.
        EGifCloseFile(G, &Error);
        GifFreeMapObject(Map);
        return Out;
    }();
    return F;
}

// One bitmap is loaded again in every pass, and touching its first row keeps the result in use.
// Default options apply when the caller gives none.
void Ours(benchmark::State& State, const std::vector<uint8_t>& File, const TLoadOptions& O = {}) {
    TBitmap B;
    for (auto _ : State) {
        LoadImage(File.data(), File.size(), B, O);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
}

// Only the size is kept from each pass, so the timing covers building the encoded vector and
// releasing it.
void OursEncode(benchmark::State& State, TSaveOptions O) {
    for (auto _ : State) benchmark::DoNotOptimize(EncodeImage(Photo(), O).size());
}

// --- PNG: libpng's simplified API, BGRA from memory and to memory.
void PngDecodeOurs(benchmark::State& S) {
    Ours(S, Encoded(TFileFormat::Png));
}
void PngDecodeLibpng(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::Png);
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    for (auto _ : State) {
        png_image I{};
        // The simplified API checks the version, and expects the rest of the structure zeroed,
        // before it accepts the image.
        I.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&I, F.data(), F.size());
        // The format is set between the two calls because the first one fills in the file's own
        // format, and the second converts to whatever stands here.
        I.format = PNG_FORMAT_BGRA;
        // A row stride of 0 means tightly packed rows, which is what Out was sized for.
        png_image_finish_read(&I, nullptr, Out.data(), 0, nullptr);
        benchmark::DoNotOptimize(Out.data());
    }
}
// With alpha, as the simplified API writes a BGRA source; on all cores, and on one as
// libpng compresses.
void PngEncodeOurs(benchmark::State& S) {
    TSaveOptions O = Options(TFileFormat::Png);
    O.Alpha = true;
    OursEncode(S, O);
}
void PngEncodeOursOneThread(benchmark::State& S) {
    TSaveOptions O = Options(TFileFormat::Png);
    O.Alpha = true;
    // This is the sole difference from PngEncodeOurs, so the two figures show what the extra
    // threads bring.
    O.Threads = 1;
    OursEncode(S, O);
}
void PngEncodeLibpng(benchmark::State& State) {
    for (auto _ : State) {
        png_image I{};
        I.version = PNG_IMAGE_VERSION;
        I.width = W;
        I.height = H;
        I.format = PNG_FORMAT_BGRA;
        png_alloc_size_t Size = 0;
        // This is a macro that takes the structure itself, not its address, and stores in Size the
        // bytes needed for the buffer. Stride 0 relies on the photo's rows lying one after another
        // from row 0.
        png_image_write_get_memory_size(I, Size, 0, Photo().ScanLine(0), 0, nullptr);
        std::vector<uint8_t> Out(Size);
        png_image_write_to_memory(&I, Out.data(), &Size, 0, Photo().ScanLine(0), 0, nullptr);
        benchmark::DoNotOptimize(Size);
    }
}

// --- JPEG: TurboJPEG.
// Our files have restart markers between strips: decoded in groups of them at the threads
// the argument gives (0: one per core), 4:4:4 at quality 90 and 4:2:0 at quality 75.
void JpegDecodeOurs(benchmark::State& S) {
    TLoadOptions O;
    // The value comes from Arg at the registration below: 1 for a single thread, 0 for one per
    // core.
    O.Threads = static_cast<int>(S.range(0));
    Ours(S, Encoded(TFileFormat::Jpeg), O);
}
void JpegDecodeOurs420(benchmark::State& S) {
    // Kept in a static because the function runs again for each thread argument and while the
    // benchmark library settles its iteration count. Encoded has no slot for this quality.
    static const std::vector<uint8_t> F = [] {
        TSaveOptions O = Options(TFileFormat::Jpeg);
        O.Quality = 75;
        return EncodeImage(Photo(), O);
    }();
    TLoadOptions O;
    O.Threads = static_cast<int>(S.range(0));
    Ours(S, F, O);
}
void JpegDecodeTurbo(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::Jpeg);
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    tjhandle T = tjInitDecompress();
    for (auto _ : State) {
        // The pitch of 4 * W bytes matches Out's packed rows, and TJPF_BGRA has the fourth byte
        // filled with 255.
        tjDecompress2(T, F.data(), F.size(), Out.data(), W, 4 * W, H, TJPF_BGRA, 0);
        benchmark::DoNotOptimize(Out.data());
    }
    tjDestroy(T);
}
// At the threads the argument gives (0: one per core); the file is the same.
void JpegEncodeOurs(benchmark::State& S) {
    TSaveOptions O = Options(TFileFormat::Jpeg);
    O.Threads = static_cast<int>(S.range(0));
    OursEncode(S, O);
}
void JpegEncodeTurbo(benchmark::State& State) {
    tjhandle T = tjInitCompress();
    for (auto _ : State) {
        // A null buffer makes TurboJPEG allocate one of the right size, so it is reset in each
        // pass and given back with tjFree.
        unsigned char* Buf = nullptr;
        unsigned long Size = 0;
        // BGRX tells the codec to ignore the fourth byte, since JPEG has no alpha.
        tjCompress2(T, Photo().ScanLine(0), W, 4 * W, H, TJPF_BGRX, &Buf, &Size, TJSAMP_444, 90, 0);
        benchmark::DoNotOptimize(Size);
        tjFree(Buf);
    }
    tjDestroy(T);
}

// --- WebP: libwebp's one-call API.
// At the threads the argument gives (0: one per core); the pixels are the same.
void WebPDecodeOurs(benchmark::State& S) {
    TLoadOptions O;
    O.Threads = static_cast<int>(S.range(0));
    Ours(S, Encoded(TFileFormat::WebP), O);
}
void WebPDecodeLibwebp(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::WebP);
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    for (auto _ : State)
        benchmark::DoNotOptimize(
            WebPDecodeBGRAInto(F.data(), F.size(), Out.data(), Out.size(), 4 * W));
}
// At the threads the argument gives (0: one per core); the file is the same.
void WebPEncodeOurs(benchmark::State& S) {
    TSaveOptions O = Options(TFileFormat::WebP);
    O.Threads = static_cast<int>(S.range(0));
    OursEncode(S, O);
}
void WebPEncodeLibwebp(benchmark::State& State) {
    for (auto _ : State) {
        // libwebp allocates the output and returns its size; the memory belongs to the caller and
        // has to go back through WebPFree.
        uint8_t* Out = nullptr;
        benchmark::DoNotOptimize(WebPEncodeBGRA(Photo().ScanLine(0), W, H, 4 * W, 90, &Out));
        WebPFree(Out);
    }
}
void WebPLosslessDecodeOurs(benchmark::State& S) {
    Ours(S, Encoded(TFileFormat::WebP, true));
}
void WebPLosslessDecodeLibwebp(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::WebP, true);
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    for (auto _ : State)
        benchmark::DoNotOptimize(
            WebPDecodeBGRAInto(F.data(), F.size(), Out.data(), Out.size(), 4 * W));
}

// --- TIFF (LZW with predictor, RGB): libtiff over a memory file, scanline by scanline.
struct TMem {
    // Borrowed bytes to read from; null when the structure is used for writing.
    const uint8_t* D;
    size_t Size, Pos;
    // The growing output file, or null when reading, which is how MemMap tells the two uses apart.
    std::vector<uint8_t>* Out;
};
tmsize_t MemRead(thandle_t Handle, void* B, tmsize_t N) {
    auto* M = static_cast<TMem*>(Handle);
    // The inner min keeps the unsigned subtraction from wrapping when a seek has gone past the
    // end. With Size 100 and N 20, Pos 90 gives 10 bytes and Pos 120 gives 0.
    const size_t K = std::min<size_t>(size_t(N), M->Size - std::min(M->Pos, M->Size));
    std::memcpy(B, M->D + M->Pos, K);
    M->Pos += K;
    return tmsize_t(K);
}
tmsize_t MemWrite(thandle_t Handle, void* B, tmsize_t N) {
    auto* M = static_cast<TMem*>(Handle);
    // Grows the file only when the write passes its end. With 100 bytes held, 8 at position 98
    // make it 106, while 4 at position 4 overwrite in place, as libtiff does when it goes back to
    // fill in an offset.
    if (M->Pos + size_t(N) > M->Out->size()) M->Out->resize(M->Pos + size_t(N));
    std::memcpy(M->Out->data() + M->Pos, B, size_t(N));
    M->Pos += size_t(N);
    // Size has to follow the vector, because MemSize and seeks from the end read it.
    M->Size = M->Out->size();
    return N;
}
toff_t MemSeek(thandle_t Handle, toff_t O, int Whence) {
    auto* M = static_cast<TMem*>(Handle);
    // O is unsigned, so a backward move arrives as a huge number and the addition wraps round to
    // the right place: Pos 100 with -4 gives 96.
    M->Pos = Whence == SEEK_SET ? O : Whence == SEEK_CUR ? M->Pos + O : M->Size + O;
    return M->Pos;
}
// Nothing is released here, because the TMem lives on the caller's stack and its bytes belong to
// someone else.
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t Handle) {
    return static_cast<TMem*>(Handle)->Size;
}
int MemMap(thandle_t Handle, void** B, toff_t* S) {
    auto* M = static_cast<TMem*>(Handle);
    // Returning 0 says that no mapping is available; a buffer being written may move whenever it
    // grows.
    if (M->Out) return 0;
    *B = const_cast<uint8_t*>(M->D);
    *S = M->Size;
    return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

void TiffDecodeOurs(benchmark::State& S) {
    Ours(S, Encoded(TFileFormat::Tiff));
}
void TiffDecodeLibtiff(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::Tiff);
    std::vector<uint8_t> Out(size_t(W) * H * 3);
    for (auto _ : State) {
        TMem M{F.data(), F.size(), 0, nullptr};
        // The m in the mode turns memory mapping off, so the file's bytes are fetched through
        // MemRead. The name "m" serves only for libtiff's messages.
        TIFF* T = TIFFClientOpen("m", "rm", &M, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                 MemMap, MemUnmap);
        // Rows are read in rising order, as compressed strips can only be unpacked from their
        // start onwards.
        for (int32_t y = 0; y < H; ++y) TIFFReadScanline(T, Out.data() + size_t(y) * W * 3, y, 0);
        TIFFClose(T);
        benchmark::DoNotOptimize(Out.data());
    }
}
void TiffEncodeOurs(benchmark::State& S) {
    OursEncode(S, Options(TFileFormat::Tiff));
}
void TiffEncodeLibtiff(benchmark::State& State) {
    // The photo is turned to RGB once, ahead of the loop, so this cost stays out of libtiff's
    // time. Channel c comes from byte 2 - c of the pixel, so 0 picks red.
    std::vector<uint8_t> Rgb(size_t(W) * H * 3);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                Rgb[(size_t(y) * W + x) * 3 + c] = Photo().ScanLine(y)[4 * x + 2 - c];
    for (auto _ : State) {
        std::vector<uint8_t> Out;
        TMem M{nullptr, 0, 0, &Out};
        TIFF* T = TIFFClientOpen("m", "w", &M, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                 MemMap, MemUnmap);
        TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
        TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
        TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor tag belongs to the LZW codec, so libtiff knows it only once the
        // compression has been set.
        TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // The default strip height is worked out from the length of a row, so the width and sample
        // tags have to be in place first.
        TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(T, 0));
        for (int32_t y = 0; y < H; ++y) TIFFWriteScanline(T, Rgb.data() + size_t(y) * W * 3, y, 0);
        // Closing flushes the last strip and writes the directory, so the output size means
        // something only afterwards.
        TIFFClose(T);
        benchmark::DoNotOptimize(Out.size());
    }
}

// --- GIF: giflib's whole-file reader (indices only) beside ours (to BGRA).
void GifDecodeOurs(benchmark::State& S) {
    Ours(S, GifFile());
}
void GifDecodeGiflib(benchmark::State& State) {
    const auto& F = GifFile();
    for (auto _ : State) {
        TMem M{F.data(), F.size(), 0, nullptr};
        int Error;
        GifFileType* G = DGifOpen(
            &M,
            [](GifFileType* Gif, GifByteType* B, int N) {
                // Reuses the TIFF read callback: giflib also takes a short count as the end of its
                // data.
                return static_cast<int>(MemRead(Gif->UserData, B, N));
            },
            &Error);
        DGifSlurp(G);
        // Has to come before the close, which frees the saved images.
        benchmark::DoNotOptimize(G->SavedImages[0].RasterBits);
        DGifCloseFile(G, &Error);
    }
}

// --- BMP: the surface's own reader, through a stream.
void BmpDecodeOurs(benchmark::State& S) {
    Ours(S, Encoded(TFileFormat::Bmp));
}
void BmpDecodeSurface(benchmark::State& State) {
    const auto& F = Encoded(TFileFormat::Bmp);
    for (auto _ : State) {
        TMemoryStream Stream;
        Stream.Write(F.data(), static_cast<int64_t>(F.size()));
        // Writing leaves the position at the end, so it is rewound for LoadFromStream to find the
        // file from its start.
        Stream.Position(0);
        TBitmap B;
        B.LoadFromStream(&Stream);
        B.PixelFormat(pf32bit); // the same job: 32-bit pixels
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
}
void BmpEncodeOurs(benchmark::State& S) {
    OursEncode(S, Options(TFileFormat::Bmp));
}
void BmpEncodeSurface(benchmark::State& State) {
    for (auto _ : State) {
        // The same job: a 24-bit BMP of the 32-bit picture.
        TBitmap Opaque;
        // Works on a copy because setting PixelFormat changes the bitmap itself, and the photo is
        // shared by the other benchmarks.
        Opaque.Assign(&Photo());
        Opaque.PixelFormat(pf24bit);
        TMemoryStream Stream;
        Opaque.SaveToStream(&Stream);
        benchmark::DoNotOptimize(Stream.Size());
    }
}

} // namespace

// Registers two benchmarks one after the other so that their figures stand together in the report.
// The macro brings its own semicolons, so its uses have none.
#define PAIR(A, B)                                                                                 \
    BENCHMARK(A)->Unit(benchmark::kMillisecond)->UseRealTime();                                    \
    BENCHMARK(B)->Unit(benchmark::kMillisecond)->UseRealTime();
PAIR(PngDecodeOurs, PngDecodeLibpng)
PAIR(PngEncodeOurs, PngEncodeLibpng)
BENCHMARK(PngEncodeOursOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registers the function twice, first with one thread and then with one per core.
BENCHMARK(JpegDecodeOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegDecodeTurbo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegDecodeOurs420)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegEncodeOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegEncodeTurbo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPDecodeOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPDecodeLibwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPEncodeOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPEncodeLibwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
PAIR(WebPLosslessDecodeOurs, WebPLosslessDecodeLibwebp)
PAIR(TiffDecodeOurs, TiffDecodeLibtiff)
PAIR(TiffEncodeOurs, TiffEncodeLibtiff)
PAIR(GifDecodeOurs, GifDecodeGiflib)
PAIR(BmpDecodeOurs, BmpDecodeSurface)
PAIR(BmpEncodeOurs, BmpEncodeSurface)
