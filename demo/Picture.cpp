#include "Picture.h"

#include <SDL.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

namespace {
class TDecompressor {
public:
    TDecompressor() : FHandle(tjInitDecompress()) {}
    ~TDecompressor() {
        if (FHandle) tjDestroy(FHandle);
    }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
    tjhandle Handle() const { return FHandle; }

private:
    tjhandle FHandle;
};

std::vector<unsigned char> ReadFile(const std::string& FileName) {
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return {};
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The largest picture we decode: one that a bitmap could hold.
bool SizeFits(int W, int H) {
    return W > 0 && H > 0 && int64_t(W) * H * 4 <= TBitmap::MaxPixelBytes;
}

SDL_Surface* DecodeJpeg(const std::vector<unsigned char>& Bytes) {
    if (Bytes.empty()) return nullptr;
    TDecompressor Decompressor;
    if (!Decompressor.Handle()) return nullptr;
    int W = 0, H = 0, Subsampling = 0, ColourSpace = 0;
    if (tjDecompressHeader3(Decompressor.Handle(), Bytes.data(),
                            static_cast<unsigned long>(Bytes.size()), &W, &H, &Subsampling,
                            &ColourSpace) != 0 ||
        !SizeFits(W, H))
        return nullptr;
    SDL_Surface* Surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_BGRA32);
    if (!Surface) return nullptr;
    // Default flags: the accurate integer transform and smooth chroma upsampling. A
    // progressive file with hundreds of scans is refused rather than decoded for minutes.
    if (tjDecompress2(Decompressor.Handle(), Bytes.data(), static_cast<unsigned long>(Bytes.size()),
                      static_cast<unsigned char*>(Surface->pixels), W, Surface->pitch, H, TJPF_BGRA,
                      TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(Decompressor.Handle()) != TJERR_WARNING) {
        // A warning (say, a truncated file) still leaves a picture; an error does not.
        SDL_FreeSurface(Surface);
        return nullptr;
    }
    return Surface;
}
} // namespace

TPicture::TPicture(const std::string& FileName) : FSurface(DecodeJpeg(ReadFile(FileName))) {}

TPicture::TPicture(std::shared_ptr<TStreamAdapter> Stream) {
    if (!Stream) return;
    // The saver leaves the stream at the end of what it wrote.
    Stream->Seek(0, soBeginning);
    SDL_RWops* Source = Stream->OpenRead();
    if (!Source) return;
    SDL_Surface* Loaded = SDL_LoadBMP_RW(Source, 1);
    if (!Loaded) return;
    if (SizeFits(Loaded->w, Loaded->h))
        FSurface = SDL_ConvertSurfaceFormat(Loaded, SDL_PIXELFORMAT_BGRA32, 0);
    SDL_FreeSurface(Loaded);
}

TPicture::~TPicture() {
    SDL_FreeSurface(FSurface);
}

int32_t TPicture::Width() const {
    return FSurface ? FSurface->w : 0;
}

int32_t TPicture::Height() const {
    return FSurface ? FSurface->h : 0;
}
