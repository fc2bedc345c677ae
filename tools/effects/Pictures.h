// The tool's side of image files: inputs through Effects::io with the tool's limits and
// messages, "-" for standard input, and the output format a name asks for.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "io/ImageFile.h"

using namespace effects;

// A decoded input: what was found, and the pixels (always pf32bit).
struct TImage : TImageInfo {
    std::unique_ptr<TBitmap> Bitmap;
};

// The reading limits --max-pixels and --max-input-bytes ask for.
TLoadOptions LoadOptionsOf(const TArgs& Args);

// Reads Path ("-" is standard input); throws TFailure with a line for the user.
TImage LoadPicture(const std::string& Path, const TLoadOptions& Options);

// The format of an output name; throws TUsageError when the name has no extension we write.
TFileFormat OutputFormat(const std::string& Path);

// Writes Size bytes or throws TFailure naming Path.
void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path);
