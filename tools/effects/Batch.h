// The batch form of the one-image commands: INPUT... with -o PATTERN or --out-dir DIR,
// the files shared among -j workers, each output still all-or-nothing on its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Progress.h"

using namespace effects;

// -o/--output PATTERN, --out-dir DIR, -j/--jobs N, and the progress options.
TOptions BatchOptions();

// Whether the command line asks for the batch form.
bool IsBatch(const TArgs& Args);

// The workers of a batch run: -j, or one per core, and no more than there are inputs.
size_t BatchWorkers(const TArgs& Args);
// The cores one file may keep busy (an encoder's threads): all of them for one file; in a
// batch, a worker's share of -j (or of the cores), so that -j N keeps about N cores busy
// however few files there are.
unsigned CoresPerFile(const TArgs& Args);

// The output names of Inputs: PATTERN with %s replaced by each input's stem (%% is a
// percent sign), or DIR/ and the input's file name. Throws TUsageError for a pattern that
// names no writable format, for "-", when two inputs would share an output, when an
// output would overwrite another input or the mask (the result would then depend on the
// order), and when an output is its own input without --in-place.
std::vector<std::string> BatchOutputs(const TArgs& Args, const std::vector<std::string>& Inputs);

// Runs Each(input, output, progress), which returns the pixel count, for every input on -j workers.
// A failing file does not stop the others; at the end every failure is listed on stderr in input
// order and TFailure names how many failed.
using TBatchStep = std::function<uint64_t(const std::string& Input, const std::string& Output,
                                          TProgress& Progress)>;
void RunBatch(const TArgs& Args, const TBatchStep& Each);
