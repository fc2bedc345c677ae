// The formats' streaming readers and writers behind OpenRows and CreateRows, one file
// each; a format or an input without one is read or written whole (io/RowStream.cpp).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "io/RowStream.h"
#include "io/internal/Input.h"

namespace effects::io {

// An opened input: its bytes, and the descriptor they come from (-1: memory), which the
// source closes when it opened it.
struct TRowSource {
    TRowSource(int AFd, bool AOwned, const std::string& Name, int64_t MaxBytes);
    ~TRowSource();
    TRowSource(const TRowSource&) = delete;
    TRowSource& operator=(const TRowSource&) = delete;

    int Fd;
    bool Owned;    // opened by OpenRows(Path): closed with the source
    bool Seekable; // a regular file: a reader may pread() anywhere in it
    int64_t Start; // where the input starts in it (pread offsets are from the file's start)
    TInput In;     // at the file's start until a reader takes it
};

// Each streaming reader either takes Source (it reads the header from Source->In, calls
// Check before any pixel memory, and returns itself), or returns nullptr having only peeked
// at the input (TInput::Peek), so that the input can still be decoded whole.
std::unique_ptr<TRowReader> StreamPng(std::unique_ptr<TRowSource>& Source,
                                      const TLoadOptions& Options, const TRowHeaderCheck& Check);
std::unique_ptr<TRowReader> StreamJpeg(std::unique_ptr<TRowSource>& Source,
                                       const TLoadOptions& Options, const TRowHeaderCheck& Check);
std::unique_ptr<TRowReader> StreamTiff(std::unique_ptr<TRowSource>& Source,
                                       const TLoadOptions& Options, const TRowHeaderCheck& Check);
std::unique_ptr<TRowReader> StreamBmp(std::unique_ptr<TRowSource>& Source,
                                      const TLoadOptions& Options, const TRowHeaderCheck& Check);

// Each streaming writer returns nullptr when it cannot write these options (or this
// picture) row by row with the bytes EncodeImage gives; the picture is then encoded whole.
std::unique_ptr<TRowWriter> StreamPngWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                            bool Gray, const TSaveOptions& Options,
                                            const std::string& Name);
std::unique_ptr<TRowWriter> StreamJpegWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                             bool Gray, const TSaveOptions& Options,
                                             const std::string& Name);
std::unique_ptr<TRowWriter> StreamTiffWriter(std::FILE* Out, int32_t Width, int32_t Height,
                                             bool Gray, const TSaveOptions& Options,
                                             const std::string& Name);

// The bytes of a picture of Width x Height pixels of Bytes each, saturated.
int64_t PictureBytes(int64_t Width, int64_t Height, int64_t Bytes = 4);

} // namespace effects::io
