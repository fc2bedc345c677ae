// Presents a memory stream to a decoder that reads SDL's stream type. Share it by
// reference counting (std::shared_ptr); with soReference it never frees the stream.
#pragma once

#include <cstdint>

#include "image/MemoryStream.h"

using namespace effects;

struct SDL_RWops;

enum TStreamOwnership : uint8_t { soReference, soOwned };

class TStreamAdapter {
public:
    TStreamAdapter(TMemoryStream* Stream, TStreamOwnership Ownership);
    ~TStreamAdapter();
    TStreamAdapter(const TStreamAdapter&) = delete;
    TStreamAdapter& operator=(const TStreamAdapter&) = delete;

    TMemoryStream* Stream() const { return FStream; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) { return FStream->Seek(Offset, Origin); }
    // A read-only view of the stream's bytes from its position to its end, for the caller
    // to close. It stays valid while the stream is neither written nor freed.
    SDL_RWops* OpenRead() const;

private:
    TMemoryStream* FStream;
    TStreamOwnership FOwnership;
};
