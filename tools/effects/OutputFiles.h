// Outputs are written to temporary files beside their targets and renamed into place only
// when every one of them is complete, so a failure never leaves a half file behind or
// clobbers a good one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TOutputFiles {
public:
    TOutputFiles() = default;
    ~TOutputFiles(); // removes whatever was staged and not committed
    TOutputFiles(const TOutputFiles&) = delete;
    TOutputFiles& operator=(const TOutputFiles&) = delete;

    // Creates a temporary file beside Path and lets Write fill it. "-" writes to stdout
    // at once. Throws TFailure naming Path.
    void Stage(const std::string& Path, const std::function<void(std::FILE*)>& Write);
    // Renames every staged file onto its target.
    void Commit();

private:
    struct TStaged {
        std::string Temp;
        std::string Target;
    };
    std::vector<TStaged> FStaged;
};

// Removes staged temporary files when the process is interrupted.
void InstallInterruptCleanup();
