// A picture streamed through an operation that runs on bands of rows: rows are decoded on a
// thread of their own as the bands need them, each band runs through the operation with the
// rows of context it reads, and finished rows go to the encoder, so that a run holds a few
// bands of memory rather than the picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Progress.h"
#include "Registry.h"

// Streams Input through Operation into Output when the operation bands and the picture is
// worth it (more than StreamFrom bytes of pixels, or standard input); returns the picture's
// pixel count, or nullopt having read nothing but the header, for the whole-picture route.
// Throws TFailure as the whole route does; the output is staged and complete or absent.
std::optional<uint64_t> StreamImageFile(const TArgs& Args, const TOperation& Operation,
                                        const std::string& Why, const std::string& Input,
                                        const std::string& Output, TProgress& Progress);

// separate's and assemble's streamed runs (without a mask): false, having read nothing but
// headers, for the whole-picture route. Files are the channel files, named for the
// selected channels.
bool StreamSeparate(const TArgs& Args, const TOperation& Operation, const std::string& Input,
                    const std::array<std::string, 4>& Files);
bool StreamAssemble(const TArgs& Args, const TOperation& Operation,
                    const std::array<std::string, 4>& Files, const std::string& Output);

// What a writer of Path (Width x Height, gray or not) holds, from one made on /dev/null that
// has written nothing yet.
class TSession;
int64_t WriterMemory(TSession& S, const std::string& Path, int32_t Width, int32_t Height,
                     bool Gray);

// Pictures of more bytes of pixels than this are streamed (when they can be).
constexpr int64_t StreamFrom = int64_t(64) << 20;
