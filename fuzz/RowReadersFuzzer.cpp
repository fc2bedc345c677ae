// The row readers against the whole decoders on arbitrary file contents: a file LoadImage
// reads is read by OpenRows, in bands of any height, on one thread or two, with the same
// size, pixels, alpha, description and notes; a file LoadImage refuses is refused too (when
// opened or when its rows are read), never read as a picture.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/ImageFile.h"
#include "io/RowStream.h"

using namespace effects;

namespace {

constexpr int64_t MaxPixels = 1 << 20;

void Check(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "row_readers: %s\n", What);
        std::abort();
    }
}

int File() {
    static const int Fd = [] {
        const int F = memfd_create("fuzz-rows", MFD_CLOEXEC);
        if (F < 0) std::abort();
        return F;
    }();
    return Fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2) return 0;
    // The first byte chooses the band height and the threads (a JPEG's restart groups are
    // decoded on two, else in turn); the rest is the file.
    const int32_t Band = 1 + Data[0] % 37;
    const int Threads = Data[0] & 0x80 ? 2 : 1;
    ++Data, --Size;
    TLoadOptions Options;
    Options.MaxPixels = MaxPixels;
    Options.Threads = 1;

    TBitmap Whole;
    TImageInfo WholeInfo;
    bool Loaded = true;
    try {
        WholeInfo = LoadImage(Data, Size, Whole, Options, "fuzz");
    } catch (const EImageFile&) {
        Loaded = false;
    }

    const int Fd = File();
    if (ftruncate(Fd, 0) != 0 || pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size) ||
        lseek(Fd, 0, SEEK_SET) != 0)
        std::abort();
    try {
        TLoadOptions Streamed = Options;
        Streamed.Threads = Threads;
        auto Reader = OpenRows(Fd, "fuzz", Streamed);
        const int32_t W = Reader->Width(), H = Reader->Height();
        Check(!Loaded || (W == Whole.Width() && H == Whole.Height()), "the size differs");
        std::vector<uint8_t> Rows(size_t(W) * 4 * size_t(Band));
        std::vector<uint8_t*> Pointers(static_cast<size_t>(Band));
        for (int32_t i = 0; i < Band; ++i) Pointers[size_t(i)] = Rows.data() + size_t(i) * W * 4;
        for (int32_t Y = 0; Y < H; Y += Band) {
            const int32_t N = std::min(Band, H - Y);
            Reader->Read(Pointers.data(), N);
            if (Loaded)
                for (int32_t i = 0; i < N; ++i)
                    Check(std::memcmp(Pointers[size_t(i)], Whole.ScanLine(Y + i), 4 * size_t(W)) ==
                              0,
                          "a pixel differs from LoadImage's");
        }
        Check(Loaded, "a file LoadImage refuses was read");
        const TImageInfo& Info = Reader->Info();
        Check(Info.Format == WholeInfo.Format && Info.HasAlpha == WholeInfo.HasAlpha,
              "the format or alpha differs");
        Check(Info.Description == WholeInfo.Description, "the description differs");
        Check(Info.Notes == WholeInfo.Notes, "the notes differ");
    } catch (const EImageFile&) {
        Check(!Loaded, "a file LoadImage reads was refused");
    }
    return 0;
}
