// A picture streamed through an operation that runs on bands of rows: rows are decoded on a
// thread of their own as the bands need them, each band runs through the operation with the
// rows of context it reads, and finished rows go to the encoder, so that a run holds a few
// bands of memory rather than the picture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Progress.h"
#include "Registry.h"
#include "io/RowStream.h"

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

// The reading options of a streamed input.
TLoadOptions StreamLoadOptions(const TArgs& Args);
// Opens Input a band at a time when it is worth it (Once: it cannot be read twice, and is
// taken whatever it holds) and its run's memory, its reader's and Need(Width, Height)
// besides, is within --max-memory; nullptr, having read its header only, for the whole
// route. Throws TFailure as the whole route's reading does.
std::unique_ptr<TRowReader> OpenStreamed(const TArgs& Args, const std::string& Input, bool Once,
                                         const std::function<int64_t(int32_t, int32_t)>& Need);

// What a writer of Path (Width x Height, gray or not) holds, from one made on a scratch file that
// has written nothing yet.
class TSession;
int64_t WriterMemory(TSession& S, const std::string& Path, int32_t Width, int32_t Height,
                     bool Gray);

// Pictures of more bytes of pixels than this are streamed (when they can be).
constexpr int64_t StreamFrom = int64_t(64) << 20;
