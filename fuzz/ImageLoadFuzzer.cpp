// The tool's image loading (format sniffing, the size check from the header, the BMP, PNG
// and JPEG decoders) on arbitrary file contents. A file either loads into a pf32bit bitmap
// of the size it declares, within the pixel limit, or is refused with TFailure. Small
// pictures then go through the PNG writer and reader unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ImageFile.h"
#include "image/SysUtils.h"

using namespace effects;

namespace {

// About one megapixel: enough for every layout, small enough that the decoders stay fast.
constexpr int64_t MaxPixels = 1 << 20;

// The input goes through the tool's own file reading, by a path to an in-memory file.
int File() {
    static const int Fd = [] {
        const int F = memfd_create("fuzz-image", MFD_CLOEXEC);
        if (F < 0) std::abort();
        return F;
    }();
    return Fd;
}

void Check(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "image_load: %s\n", What);
        std::abort();
    }
}

// The PNG writer and reader keep every byte of a picture, alpha included.
void RoundTrip(const TBitmap& B) {
    try {
        char* Buffer = nullptr;
        size_t Length = 0;
        std::FILE* Out = open_memstream(&Buffer, &Length);
        if (!Out) std::abort();
        EncodeImage(B, TFileFormat::Png, TEncodeOptions{}, Out, "round trip");
        std::fclose(Out);
        const std::vector<uint8_t> Png(Buffer, Buffer + Length);
        std::free(Buffer);
        TImage Back;
        DecodePng(Png, "round trip", MaxPixels, Back);
        Check(Back.Bitmap->Width() == B.Width() && Back.Bitmap->Height() == B.Height(),
              "the PNG round trip changed the size");
        for (int32_t y = 0; y < B.Height(); ++y)
            Check(std::memcmp(Back.Bitmap->ScanLine(y), B.ScanLine(y),
                              4 * static_cast<size_t>(B.Width())) == 0,
                  "the PNG round trip changed a pixel");
    } catch (const TFailure& E) {
        std::fprintf(stderr, "image_load: the PNG round trip failed: %s\n", E.what());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const int Fd = File();
    if (ftruncate(Fd, 0) != 0) std::abort();
    if (Size > 0 && pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size)) std::abort();
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    try {
        const TImage Image = LoadImage(Path, MaxPixels);
        const TBitmap& B = *Image.Bitmap;
        Check(B.PixelFormat() == pf32bit, "a loaded image is not pf32bit");
        Check(!B.Empty(), "a loaded image is empty");
        Check(int64_t(B.Width()) * B.Height() <= MaxPixels, "a loaded image exceeds the limit");
        // Every byte of every row is there to be read.
        unsigned Sum = 0;
        for (int32_t y = 0; y < B.Height(); ++y) {
            const uint8_t* Row = B.ScanLine(y);
            for (int32_t x = 0; x < 4 * B.Width(); ++x) Sum += Row[x];
        }
        if (!Image.HasAlpha)
            for (int32_t y = 0; y < B.Height(); ++y)
                for (int32_t x = 0; x < B.Width(); ++x)
                    Check(B.ScanLine(y)[4 * x + 3] == 0xFF, "an image without alpha is not opaque");
        (void)Sum;
        // Small pictures go through the PNG writer and back: the same pixels, alpha included.
        if (int64_t(B.Width()) * B.Height() <= 4096) RoundTrip(B);
    } catch (const TFailure&) {
        // Refused: the message names the file; nothing else to check.
    } catch (const Exception&) {
        // The surface's own errors (such as memory running out): the tool reports them too.
    }
    return 0;
}
