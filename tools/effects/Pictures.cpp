/*
 * Turns the command line's arguments into reading limits, decodes a picture under them and settles
 * the format of an output. The options from LoadOptionsOf go into LoadPicture, whose failures pass
 * through ReadFailure: those it recognises become a TFailure, the others go on unchanged. The
 * output side asks the library which formats it can write, so the names in its messages follow
 * that list. Nothing is kept between calls.
 */
#include "Pictures.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

using namespace effects;

namespace {

// When sysconf cannot tell (it gives -1), 4 GiB is assumed, which makes MemoryLimitOf's default 2
// GiB.
int64_t PhysicalMemory() {
    const long Pages = sysconf(_SC_PHYS_PAGES), Size = sysconf(_SC_PAGESIZE);
    return Pages > 0 && Size > 0 ? int64_t(Pages) * Size : int64_t(1) << 32;
}

} // namespace

int64_t MemoryLimitOf(const TArgs& Args) {
    if (Args.Declares("max-memory") && Args.Given("max-memory")) return Args.Int("max-memory");
    return PhysicalMemory() / 2;
}

TLoadOptions LoadOptionsOf(const TArgs& Args, bool Streamed) {
    TLoadOptions Options;
    // A value given above Held is lowered to it without an error, so a picture read whole never
    // gets a limit beyond MaxMaxPixels.
    const int64_t Held = Streamed ? INT64_MAX : MaxMaxPixels;
    Options.MaxPixels = Args.Given("max-pixels") ? std::min(Args.Int("max-pixels"), Held) : Held;
    Options.MaxInputBytes =
        Args.Given("max-input-bytes") ? Args.Int("max-input-bytes") : MemoryLimitOf(Args);
    Options.AutoOrient = Args.Flag("auto-orient");
    return Options;
}

void CheckMemory(const TArgs& Args, const std::string& Path, int64_t Width, int64_t Height,
                 int64_t Bytes, const char* How) {
    const int64_t Limit = MemoryLimitOf(Args);
    if (Bytes <= Limit) return;
    // Rounds up to whole MiB: 1048577 bytes print as 2.
    const auto MiB = [](int64_t B) { return std::to_string((B + (1 << 20) - 1) >> 20); };
    throw TFailure("'" + Path + "' is " + std::to_string(Width) + " x " + std::to_string(Height) +
                   " pixels: " + How + " would hold " + MiB(Bytes) + " MiB, more than " +
                   MiB(Limit) + " MiB (see --max-memory)");
}

// Rests on the wording: rfind from position 0 matches only at the start of the message. Should
// that text change, ReadFailure would rethrow the error instead of reporting the picture's size.
bool IsOutOfMemory(const EInvalidGraphicOperation& E) {
    // The bitmap's allocation failure; the class also covers bad sizes and rows.
    return E.Message().rfind("Out of memory", 0) == 0;
}

std::string OutOfMemory(const std::string& Path, int64_t Width, int64_t Height) {
    std::string Message = "'" + Path + "': out of memory";
    if (Width > 0 && Height > 0)
        Message += " for its " + std::to_string(Width) + " x " + std::to_string(Height) +
                   " pixels (" + std::to_string((Width * Height * 4 + (1 << 20) - 1) >> 20) +
                   " MiB; see --max-memory)";
    return Message;
}

TImage LoadPicture(const std::string& Path, const TLoadOptions& Options) {
    TImage Image;
    Image.Bitmap = std::make_unique<TBitmap>();
    // The size the header declared, for the message should its pixels not fit in memory.
    int64_t Width = 0, Height = 0;
    TLoadOptions Own = Options;
    Own.Allocate = [&](TBitmap& B, int32_t W, int32_t H) {
        // Noted before the caller's Allocate runs, since that call may be the one that throws.
        Width = W;
        Height = H;
        if (Options.Allocate) Options.Allocate(B, W, H);
    };
    try {
        // Assigns only the TImageInfo part, so the Bitmap being filled stays in place.
        static_cast<TImageInfo&>(Image) =
            Path == "-" ? LoadImage(STDIN_FILENO, "standard input", *Image.Bitmap, Own)
                        : LoadImage(Path, *Image.Bitmap, Own);
    } catch (...) {
        ReadFailure(Path, Width, Height);
    }
    return Image;
}

void ReadFailure(const std::string& Path, int64_t Width, int64_t Height) {
    try {
        // Raises the exception in flight again to sort it by type; outside a catch block this
        // would end the program.
        throw;
    } catch (const EImageLimit& E) {
        throw TFailure(E.Message() + (E.Limit() == EImageLimit::MaxPixels
                                          ? " (see --max-pixels)"
                                          : " (see --max-input-bytes)"));
    } catch (const EImageFile& E) {
        throw TFailure(E.Message());
    } catch (const EInvalidGraphicOperation& E) {
        if (!IsOutOfMemory(E)) throw;
        throw TFailure(OutOfMemory(Path == "-" ? "standard input" : Path, Width, Height));
    } catch (const std::bad_alloc&) {
        throw TFailure(OutOfMemory(Path == "-" ? "standard input" : Path, Width, Height));
    }
}

// The order counts: OutputFormat indexes this list with what Choice returns, so --format has to
// declare its names in the same order.
std::vector<std::string> OutputFormatNames() {
    std::vector<std::string> Names;
    for (TFileFormat F : AllFormats())
        if (CanWrite(F)) Names.push_back(FormatExtensions(F).front());
    return Names;
}

std::string OutputExtensions() {
    std::vector<std::string> All;
    for (TFileFormat F : AllFormats())
        if (CanWrite(F))
            for (const std::string& X : FormatExtensions(F)) All.push_back("." + X);
    std::string S;
    // Three extensions join as ".a, .b or .c"; a single one gets no separator, as i == 0 is tested
    // first.
    for (size_t i = 0; i < All.size(); ++i)
        S += (i == 0 ? "" : i + 1 == All.size() ? " or " : ", ") + All[i];
    return S;
}

TFileFormat OutputFormat(const std::string& Path, const TArgs& Args) {
    std::optional<TFileFormat> Format;
    if (Path == "-") {
        if (!Args.Declares("format") || !Args.Given("format"))
            throw TUsageError("output '-' (standard output) needs --format");
        // Appended rather than "." + Text(): GCC 12 at -O3 sees a bogus overlap in the
        // insert that operator+(const char*, string&&) does (-Wrestrict, GCC bug 105329).
        // Choice checks the name against the declared ones: an unknown one had no format.
        std::string Extension = ".";
        Extension += OutputFormatNames()[Args.Choice("format")];
        Format = FormatFromExtension(Extension);
    } else {
        Format = FormatFromExtension(Path);
        const std::string Names = "name it " + OutputExtensions();
        if (!Format) throw TUsageError("cannot tell the format of output '" + Path + "': " + Names);
        if (!CanWrite(*Format))
            throw TUsageError("cannot write output '" + Path + "': " + FormatName(*Format) +
                              " is read only; " + Names);
    }
    // For "-" this relies on FormatFromExtension knowing each name OutputFormatNames gives.
    return *Format;
}

void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path) {
    // A full count means the stream took the bytes; those still buffered can fail later, when it
    // is flushed or closed.
    if (Size > 0 && std::fwrite(Data, 1, Size, Out) != Size)
        throw TFailure("cannot write '" + Path + "': " + std::strerror(errno));
}
