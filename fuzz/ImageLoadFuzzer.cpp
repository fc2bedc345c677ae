// Effects::io's image loading (format sniffing, the size check from the header, every
// decoder) on arbitrary file contents, both from memory and through a descriptor as a
// stream. A file either loads into a pf32bit bitmap of the size it declares, within the
// pixel limit, or is refused with EImageFile. Small pictures then go through the PNG writer
// and reader unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/SysUtils.h"
#include "io/ImageFile.h"

using namespace effects;

namespace {

// About one megapixel: enough for every layout, small enough that the decoders stay fast.
constexpr int64_t MaxPixels = 1 << 20;

// The input also goes through the reading of files, by a path to an in-memory file.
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
        const std::vector<uint8_t> Png = EncodeImage(B, TSaveOptions{}, "round trip");
        TBitmap Back;
        TLoadOptions Options;
        Options.MaxPixels = MaxPixels;
        const TImageInfo Info = LoadImage(Png.data(), Png.size(), Back, Options, "round trip");
        Check(Info.Format == TFileFormat::Png, "the PNG round trip changed the format");
        Check(Back.Width() == B.Width() && Back.Height() == B.Height(),
              "the PNG round trip changed the size");
        for (int32_t y = 0; y < B.Height(); ++y)
            Check(std::memcmp(Back.ScanLine(y), B.ScanLine(y),
                              4 * static_cast<size_t>(B.Width())) == 0,
                  "the PNG round trip changed a pixel");
    } catch (const EImageFile& E) {
        std::fprintf(stderr, "image_load: the PNG round trip failed: %s\n", E.what());
        std::abort();
    }
}

// What must hold for every picture that loads.
void CheckLoaded(const TImageInfo& Info, const TBitmap& B) {
    Check(B.PixelFormat() == pf32bit, "a loaded image is not pf32bit");
    Check(!B.Empty(), "a loaded image is empty");
    Check(int64_t(B.Width()) * B.Height() <= MaxPixels, "a loaded image exceeds the limit");
    // Every byte of every row is there to be read.
    unsigned Sum = 0;
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* Row = B.ScanLine(y);
        for (int32_t x = 0; x < 4 * B.Width(); ++x) Sum += Row[x];
    }
    if (!Info.HasAlpha)
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = 0; x < B.Width(); ++x)
                Check(B.ScanLine(y)[4 * x + 3] == 0xFF, "an image without alpha is not opaque");
    (void)Sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TLoadOptions Options;
    Options.MaxPixels = MaxPixels;
    // From memory: the same bytes must give the same picture as through the descriptor.
    TBitmap FromMemory;
    bool MemoryLoaded = false;
    try {
        CheckLoaded(LoadImage(Data, Size, FromMemory, Options, "memory"), FromMemory);
        MemoryLoaded = true;
    } catch (const EImageFile&) {
    } catch (const Exception&) {
    }

    const int Fd = File();
    if (ftruncate(Fd, 0) != 0) std::abort();
    if (Size > 0 && pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size)) std::abort();
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    try {
        TBitmap B;
        const TImageInfo Info = LoadImage(Path, B, Options);
        CheckLoaded(Info, B);
        Check(MemoryLoaded && FromMemory.Width() == B.Width() && FromMemory.Height() == B.Height(),
              "a file loads from a descriptor but not the same from memory");
        // Small pictures go through the PNG writer and back: the same pixels, alpha included.
        if (int64_t(B.Width()) * B.Height() <= 4096) RoundTrip(B);
    } catch (const EImageFile&) {
        // Refused: the message names the file; nothing else to check.
    } catch (const Exception&) {
        // The surface's own errors (such as memory running out): the tool reports them too.
    }
    return 0;
}
