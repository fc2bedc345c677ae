/*
 * Keeps one status line on stderr up to date while files are worked on. Whether to show it is
 * settled once, at construction, so the reporting methods return at once when it is off. Stage and
 * Rows report on a run of one file, while FileDone counts finished files; they hold FLock over the
 * counters and the printing, so several threads may report. Finish ends the line and also runs
 * from the destructor.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

using namespace effects;

TOptions ProgressOptions() {
    return {{"progress", TValueType::Flag, "",
             "show progress on stderr even when it is not a terminal"},
            {"quiet", TValueType::Flag, "", "show no progress, even on a terminal"}};
}

namespace {

// --quiet wins over --progress, and a command that does not declare the options shows nothing.
bool WantProgress(const TArgs& Args) {
    if (!Args.Declares("progress")) return false;
    if (Args.Flag("quiet")) return false;
    return Args.Flag("progress") || isatty(STDERR_FILENO) == 1;
}

double Seconds(std::chrono::steady_clock::duration D) {
    return std::chrono::duration<double>(D).count();
}

} // namespace

TProgress::TProgress(const TArgs& Args, size_t Files, uint64_t Bytes)
    : FCommand(Args.Command()), FShown(WantProgress(Args)), FFiles(Files), FBytes(Bytes) {}

TProgress::~TProgress() {
    Finish();
}

void TProgress::Print(const std::string& Line) {
    // Carriage return and erase-line: one line that keeps being rewritten.
    std::fprintf(stderr, "\r\033[K%s", Line.c_str());
    std::fflush(stderr);
    FPrinted = true;
}

// Leaves FLastPrint alone, so a stage line does not hold back the next one from Rows.
void TProgress::Stage(const char* Name) {
    if (!FShown || FFiles != 1) return;
    const std::lock_guard<std::mutex> Hold(FLock);
    char Line[160];
    std::snprintf(Line, sizeof Line, "%s: %s... (%.1f s)", FCommand.c_str(), Name,
                  Seconds(std::chrono::steady_clock::now() - FStart));
    Print(Line);
}

void TProgress::Rows(int64_t Done, int64_t Total) {
    if (!FShown || FFiles != 1 || Total <= 0) return;
    const std::lock_guard<std::mutex> Hold(FLock);
    const auto Now = std::chrono::steady_clock::now();
    // The first line and the last one (Done == Total) get past this limit of one per 100 ms.
    if (Done < Total && FPrinted && Now - FLastPrint < std::chrono::milliseconds(100)) return;
    FLastPrint = Now;
    const double Elapsed = Seconds(Now - FStart);
    const double Share = static_cast<double>(Done) / static_cast<double>(Total);
    // Assumes a steady pace: 250 of 1000 rows after 30 s give 30 * 0.75 / 0.25 = 90 s left.
    const double Left = Share > 0 ? Elapsed * (1 - Share) / Share : 0;
    char Line[200];
    std::snprintf(Line, sizeof Line, "%s: %lld/%lld rows, %.0f s left", FCommand.c_str(),
                  static_cast<long long>(Done), static_cast<long long>(Total), Left);
    Print(Line);
}

void TProgress::FileDone(uint64_t Bytes, uint64_t Pixels) {
    if (!FShown) return;
    const std::lock_guard<std::mutex> Hold(FLock);
    // Counted before the time check below, so files whose line is skipped still show in the next
    // one.
    ++FDone;
    FDoneBytes += Bytes;
    FPixels += Pixels;
    const auto Now = std::chrono::steady_clock::now();
    // A few lines a second at most, and always the last one.
    if (FDone < FFiles && FPrinted && Now - FLastPrint < std::chrono::milliseconds(100)) return;
    FLastPrint = Now;
    const double Elapsed = Seconds(Now - FStart);
    const double Rate = Elapsed > 0 ? static_cast<double>(FPixels) / 1e6 / Elapsed : 0;
    // The time left from the share of input bytes done (files differ in size).
    const double Share = FBytes > 0 ? static_cast<double>(FDoneBytes) / static_cast<double>(FBytes)
                                    : static_cast<double>(FDone) / static_cast<double>(FFiles);
    const double Left = Share > 0 ? Elapsed * (1 - Share) / Share : 0;
    char Line[200];
    std::snprintf(Line, sizeof Line, "%s: %zu/%zu files, %.1f MP/s, %.0f s left", FCommand.c_str(),
                  FDone, FFiles, Rate, Left);
    Print(Line);
}

void TProgress::Finish() {
    if (!FShown) return;
    const std::lock_guard<std::mutex> Hold(FLock);
    // A batch's last line stays as its summary; a single file's stage goes.
    if (FPrinted) std::fputs(FFiles > 1 ? "\n" : "\r\033[K", stderr);
    // Makes a second Finish, such as the destructor's, print nothing.
    FPrinted = false;
}
