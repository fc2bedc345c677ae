// The page's operations: the tool's one-picture commands, run on a bitmap in memory with
// the options parsed by the tool's own parser (so the ranges, defaults and messages agree).
#pragma once

#include <string>

#include "CommandLine.h"
#include "effects/Effects.h"

using namespace effects;

// Applies Command to In; returns In (operations in place) or Out (operations that make a
// new picture). Throws TUsageError for a bad option, TFailure when the operation gives no
// result.
TBitmap* ApplyOperation(const std::string& Command, const TArgs& Args, TBitmap& In, TBitmap& Out);

// Whether ApplyOperation knows Command.
bool HasOperation(const std::string& Command);
