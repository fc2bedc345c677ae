#include "StreamAdapter.h"

#include <SDL.h>

#include <algorithm>

using namespace effects;

TStreamAdapter::TStreamAdapter(TMemoryStream* Stream, TStreamOwnership Ownership)
    : FStream(Stream), FOwnership(Ownership) {}

TStreamAdapter::~TStreamAdapter() {
    if (FOwnership == soOwned) delete FStream;
}

SDL_RWops* TStreamAdapter::OpenRead() const {
    const int64_t Start = std::min(FStream->Position(), FStream->Size());
    const int64_t Count = FStream->Size() - Start;
    // SDL takes an int count; a stream beyond that is not a picture we could show.
    if (Count > INT32_MAX) return nullptr;
    const auto* Bytes = static_cast<const uint8_t*>(FStream->Memory());
    static const uint8_t NoBytes = 0;
    return SDL_RWFromConstMem(Bytes ? Bytes + Start : &NoBytes, static_cast<int>(Count));
}
