// The tool's side of image files: inputs through Effects::io with the tool's limits and
// messages, "-" for standard input, and the output format a name asks for.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "io/ImageFile.h"

using namespace effects;

// A decoded input: what was found, and the pixels (always pf32bit).
struct TImage : TImageInfo {
    std::unique_ptr<TBitmap> Bitmap;
};

// The reading limits --max-pixels and --max-input-bytes ask for: by default none but
// --max-memory's, and for a picture read whole (not Streamed) the largest a bitmap holds.
TLoadOptions LoadOptionsOf(const TArgs& Args, bool Streamed = false);
// --max-memory, or half the physical memory.
int64_t MemoryLimitOf(const TArgs& Args);
// Throws TFailure when a run on Path (Width x Height) would hold more than --max-memory
// Bytes; How says what would hold them ("reading it whole").
void CheckMemory(const TArgs& Args, const std::string& Path, int64_t Width, int64_t Height,
                 int64_t Bytes, const char* How);

// Reads Path ("-" is standard input); throws TFailure with a line for the user, also when
// memory runs out ("'x.tif': out of memory for its W x H pixels ...").
TImage LoadPicture(const std::string& Path, const TLoadOptions& Options);
// Inside a catch block: the exception reading Path (Width x Height, when known) raised, as
// the TFailure the tool reports; anything else rethrown as it is.
[[noreturn]] void ReadFailure(const std::string& Path, int64_t Width = 0, int64_t Height = 0);
// "'Path': out of memory", with the picture's size when it is known (Width > 0).
std::string OutOfMemory(const std::string& Path, int64_t Width = 0, int64_t Height = 0);
// Whether the bitmap's error is its allocation failing.
bool IsOutOfMemory(const EInvalidGraphicOperation& E);

// The extensions of the formats we write, as --format takes them.
std::vector<std::string> OutputFormatNames();
// ".png, .jpg, ... or .jxl": every extension of a written format.
std::string OutputExtensions();
// The format of an output: its extension, or --format for "-" (standard output). Throws
// TUsageError when there is none we write.
TFileFormat OutputFormat(const std::string& Path, const TArgs& Args);

// Writes Size bytes or throws TFailure naming Path.
void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path);
