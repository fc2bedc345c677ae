// JPEG through the TurboJPEG API, which reports errors by return value (no longjmp), straight
// to and from the bitmap's BGRA rows.
#include <turbojpeg.h>

#include "io/internal/Codecs.h"
#include "io/internal/Limits.h"

namespace effects::io {

namespace {

class TJpegHandle {
public:
    explicit TJpegHandle(tjhandle Handle) : FHandle(Handle) {}
    ~TJpegHandle() {
        if (FHandle) tjDestroy(FHandle);
    }
    TJpegHandle(const TJpegHandle&) = delete;
    TJpegHandle& operator=(const TJpegHandle&) = delete;
    tjhandle Get() const { return FHandle; }
    std::string Error() const { return tjGetErrorStr2(FHandle); }

private:
    tjhandle FHandle;
};

const char* SubsamplingName(int Subsampling) {
    switch (Subsampling) {
    case TJSAMP_444:
        return "4:4:4";
    case TJSAMP_422:
        return "4:2:2";
    case TJSAMP_420:
        return "4:2:0";
    case TJSAMP_GRAY:
        return "gray";
    case TJSAMP_440:
        return "4:4:0";
    case TJSAMP_411:
        return "4:1:1";
    default:
        return "unknown subsampling";
    }
}

const char* ColorspaceName(int Colorspace) {
    switch (Colorspace) {
    case TJCS_RGB:
        return "RGB";
    case TJCS_YCbCr:
        return "YCbCr";
    case TJCS_GRAY:
        return "gray";
    case TJCS_CMYK:
        return "CMYK";
    case TJCS_YCCK:
        return "YCCK";
    default:
        return "unknown";
    }
}

// Walks the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC) from
// where the last call stopped, so the walk stays linear in the bytes however they arrive.
// Returns false when the input ends before one.
bool FindFrame(TInput& In, int64_t& Width, int64_t& Height) {
    size_t Pos = 2;
    for (;;) {
        std::span<const uint8_t> D = In.Peek(Pos + 9);
        if (D.size() < Pos + 9) return false;
        if (D[Pos] != 0xFF) return false;
        const uint8_t M = D[Pos + 1];
        if (M == 0xFF) {
            ++Pos; // fill byte
            continue;
        }
        if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC) {
            Height = D[Pos + 5] << 8 | D[Pos + 6];
            Width = D[Pos + 7] << 8 | D[Pos + 8];
            return true;
        }
        if (M == 0xD8 || (M >= 0xD0 && M <= 0xD7) || M == 0x01) {
            Pos += 2;
            continue;
        }
        Pos += 2 + size_t(D[Pos + 2] << 8 | D[Pos + 3]);
    }
}

} // namespace

void DecodeJpeg(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Path = In.Name();
    int64_t FrameWidth = 0, FrameHeight = 0;
    if (FindFrame(In, FrameWidth, FrameHeight)) {
        CheckPixelLimit(FrameWidth, FrameHeight, Job.Options.MaxPixels, Path);
        // Entropy-coded data can exceed the raw samples a little; progressive scans add
        // more. Eight bytes a pixel bounds any real file.
        In.Bound(In.Position() + 8 * (FrameWidth + 16) * (FrameHeight + 16) + StreamAllowance,
                 "more than a " + std::to_string(FrameWidth) + " x " + std::to_string(FrameHeight) +
                     " JPEG can hold");
    }
    const std::span<const uint8_t> Data = In.Rest();
    TJpegHandle H(tjInitDecompress());
    if (!H.Get()) throw EImageFile("cannot decode '" + Path + "': " + tjGetErrorStr2(nullptr));
    int Width = 0, Height = 0, Subsampling = 0, Colorspace = 0;
    if (tjDecompressHeader3(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()), &Width,
                            &Height, &Subsampling, &Colorspace) != 0)
        throw EImageFile("cannot decode JPEG '" + Path + "': " + H.Error());
    CheckPixelLimit(Width, Height, Job.Options.MaxPixels, Path);

    PrepareBitmap(Job.Bitmap, Width, Height);
    TBitmap* Bitmap = &Job.Bitmap;
    // A warning (such as a truncated file) stops the decoding: a half picture is no result.
    if (tjDecompress2(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()),
                      Bitmap->ScanLine(0), Width, static_cast<int>(Bitmap->Stride()), Height,
                      TJPF_BGRA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        throw EImageFile(
            "cannot decode JPEG '" + Path + "': " + H.Error() +
            (tjGetErrorCode(H.Get()) == TJERR_WARNING ? " (damaged or incomplete data)" : ""));

    TImageInfo& I = Job.Info;
    I.Format = TFileFormat::Jpeg;
    I.HasAlpha = false;
    I.Description =
        std::string("8-bit ") + ColorspaceName(Colorspace) + " " + SubsamplingName(Subsampling);
}

void EncodeJpeg(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Path,
                std::vector<uint8_t>& Out) {
    TJpegHandle H(tjInitCompress());
    if (!H.Get()) throw EImageFile("cannot encode '" + Path + "': " + tjGetErrorStr2(nullptr));
    const int Quality = Options.Quality;
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    // Full chroma resolution at high quality, as common tools do; 4:2:0 below.
    const int Subsampling = Gray ? TJSAMP_GRAY : (Quality >= 90 ? TJSAMP_444 : TJSAMP_420);
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    const int Rc = tjCompress2(
        H.Get(), Bitmap.ScanLine(0), Bitmap.Width(), static_cast<int>(Bitmap.Stride()),
        Bitmap.Height(), Gray ? TJPF_GRAY : TJPF_BGRX, &Buffer, &Size, Subsampling, Quality, 0);
    struct TFree {
        unsigned char* B;
        ~TFree() { tjFree(B); }
    } Free{Buffer};
    if (Rc != 0) throw EImageFile("cannot encode JPEG '" + Path + "': " + H.Error());
    Out.assign(Buffer, Buffer + Size);
}

} // namespace effects::io
