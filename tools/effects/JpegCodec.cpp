// JPEG through the TurboJPEG API, which reports errors by return value (no longjmp), straight
// to and from the bitmap's BGRA rows.
#include <turbojpeg.h>

#include "CommandLine.h"
#include "ImageFile.h"

using namespace effects;

namespace {

// Owns one TurboJPEG handle and destroys it on every way out, including a throw. Copying is
// deleted because two owners would destroy the same handle twice.
class TJpegHandle {
public:
    explicit TJpegHandle(tjhandle Handle) : FHandle(Handle) {}
    ~TJpegHandle() {
        if (FHandle) tjDestroy(FHandle);
    }
    TJpegHandle(const TJpegHandle&) = delete;
    TJpegHandle& operator=(const TJpegHandle&) = delete;
    tjhandle Get() const { return FHandle; }
    // Copies the library's text into a string, so the message outlives the handle when the
    // exception unwinds past it.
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

} // namespace

// Reads the header first, then decodes the whole picture in one call into a new bitmap. Image is
// filled in only after that call succeeds, so a decoding failure leaves it as it was.
void DecodeJpeg(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
                TImage& Image) {
    TJpegHandle H(tjInitDecompress());
    if (!H.Get()) throw TFailure("cannot decode '" + Path + "': " + tjGetErrorStr2(nullptr));
    int Width = 0, Height = 0, Subsampling = 0, Colorspace = 0;
    if (tjDecompressHeader3(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()), &Width,
                            &Height, &Subsampling, &Colorspace) != 0)
        throw TFailure("cannot decode JPEG '" + Path + "': " + H.Error());
    CheckPixelLimit(Width, Height, MaxPixels, Path);

    // Four bytes a pixel match the TJPF_BGRA layout asked for below, where the library sets the
    // fourth byte to 255, so MakeOpaque is not needed. TJFLAG_LIMITSCANS fails a progressive file
    // with an excessive number of scans, which could take very long to decode for its size.
    auto Bitmap = std::make_unique<TBitmap>();
    Bitmap->PixelFormat(pf32bit);
    Bitmap->SetSize(Width, Height);
    // A warning (such as a truncated file) stops the decoding: a half picture is no result.
    if (tjDecompress2(H.Get(), Data.data(), static_cast<unsigned long>(Data.size()),
                      Bitmap->ScanLine(0), Width, static_cast<int>(Bitmap->Stride()), Height,
                      TJPF_BGRA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        throw TFailure(
            "cannot decode JPEG '" + Path + "': " + H.Error() +
            (tjGetErrorCode(H.Get()) == TJERR_WARNING ? " (damaged or incomplete data)" : ""));

    Image.Bitmap = std::move(Bitmap);
    Image.Format = TFileFormat::Jpeg;
    Image.HasAlpha = false;
    Image.Description =
        std::string("8-bit ") + ColorspaceName(Colorspace) + " " + SubsamplingName(Subsampling);
}

void EncodeJpeg(const TBitmap& Bitmap, int Quality, std::FILE* Out, const std::string& Path) {
    TJpegHandle H(tjInitCompress());
    if (!H.Get()) throw TFailure("cannot encode '" + Path + "': " + tjGetErrorStr2(nullptr));
    // The bytes of an 8-bit bitmap go to the encoder as gray levels and its palette is not
    // consulted, hence the need for the gray ramp. For color, quality 90 gives 4:4:4 and 89 gives
    // 4:2:0.
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    // Full chroma resolution at high quality, as common tools do; 4:2:0 below.
    const int Subsampling = Gray ? TJSAMP_GRAY : (Quality >= 90 ? TJSAMP_444 : TJSAMP_420);
    // A null buffer lets tjCompress2 allocate one and grow it as needed. TJPF_BGRX makes it skip
    // the fourth byte, so alpha is dropped, not blended.
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    const int Rc = tjCompress2(
        H.Get(), Bitmap.ScanLine(0), Bitmap.Width(), static_cast<int>(Bitmap.Stride()),
        Bitmap.Height(), Gray ? TJPF_GRAY : TJPF_BGRX, &Buffer, &Size, Subsampling, Quality, 0);
    // Declared after the call because it copies the pointer the call has stored. It frees the
    // buffer whether compression fails, WriteAll throws or all goes well, and memory from the
    // library must go back through tjFree.
    struct TFree {
        unsigned char* B;
        ~TFree() { tjFree(B); }
    } Free{Buffer};
    if (Rc != 0) throw TFailure("cannot encode JPEG '" + Path + "': " + H.Error());
    WriteAll(Out, Buffer, Size, Path);
}
