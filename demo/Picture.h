// A decoded picture in 32-bit BGRA: from a JPEG file, or from a BMP image in a stream.
// A picture that cannot be read is empty (0 x 0); nothing is raised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "StreamAdapter.h"

using namespace effects;

struct SDL_Surface;

class TPicture {
public:
    // Decodes a JPEG file; a relative name is taken from the current directory.
    explicit TPicture(const std::string& FileName);
    // Decodes the BMP image that the stream holds, from its beginning. The adapter is let
    // go once the picture is decoded, so the stream may be freed before the picture.
    explicit TPicture(std::shared_ptr<TStreamAdapter> Stream);
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    // The pixels, in SDL_PIXELFORMAT_BGRA32; null for an empty picture.
    SDL_Surface* Surface() const { return FSurface; }

private:
    SDL_Surface* FSurface = nullptr;
};
