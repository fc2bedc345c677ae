// Progress on standard error: files done of the total, megapixels per second and the time
// left for a batch; the stage (decode, operation, encode) for a single file. Shown when
// stderr is a terminal, or with --progress; never with --quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "CommandLine.h"

using namespace effects;

// --progress, --quiet.
TOptions ProgressOptions();

class TProgress {
public:
    // Files is the number of inputs, Bytes their total size (the weight of the estimate of
    // the time left).
    TProgress(const TArgs& Args, size_t Files, uint64_t Bytes);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    bool Shown() const { return FShown; }
    // One file's stage; shown only for a run of one file.
    void Stage(const char* Name);
    // A streamed file's rows written of its total; shown only for a run of one file.
    void Rows(int64_t Done, int64_t Total);
    // A file done (or failed): its input's size and its pixel count.
    void FileDone(uint64_t Bytes, uint64_t Pixels);
    // Clears the line.
    void Finish();

private:
    void Print(const std::string& Line); // with FLock held

    const std::string FCommand;
    const bool FShown;
    const size_t FFiles;
    const uint64_t FBytes;
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::mutex FLock;
    size_t FDone = 0;
    uint64_t FDoneBytes = 0, FPixels = 0;
    bool FPrinted = false;
    std::chrono::steady_clock::time_point FLastPrint{};
};
