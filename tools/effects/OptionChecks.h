// Output options that cannot apply to the output format chosen: a usage error, not silence.
#pragma once

#include <string>

#include "CommandLine.h"
#include "io/ImageFile.h"

using namespace effects;

// Throws TUsageError naming the first option given on the command line that the output
// Path in Format would ignore (--compression for a JPEG, --output-alpha keep for a JPEG, ...).
void CheckOutputOptions(const TArgs& Args, TFileFormat Format, const std::string& Path);
