// Outputs are written to temporary files beside their targets and renamed into place only
// when every one of them is complete, so a failure never leaves a half file behind or
// clobbers a good one. A target that is a symbolic link is written through: the file it
// points to is replaced, the link stays.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A file as the safety checks compare them: its device and inode when it exists (hard
// links and other spellings meet there), and its path with links and ".." resolved.
struct TFileIdentity {
    explicit TFileIdentity(const std::string& Path);
    bool SameAs(const TFileIdentity& Other) const;

    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Resolved;
};

// Refuses (TUsageError) a run whose output would replace one of its inputs, unless InPlace
// (--in-place): the original would be gone. "-" is neither compared nor refused.
void CheckInputsKept(const std::vector<std::string>& Outputs,
                     const std::vector<std::string>& Inputs, bool InPlace);

class TOutputFiles {
public:
    TOutputFiles() = default;
    ~TOutputFiles(); // removes whatever was staged and not committed
    TOutputFiles(const TOutputFiles&) = delete;
    TOutputFiles& operator=(const TOutputFiles&) = delete;

    // Refuses (TFailure) an output that could never be written: a directory, a device or
    // FIFO, a loop of symbolic links, a folder that is missing, not a folder or not
    // writable. Stage checks the same; this lets a command refuse before it reads anything.
    static void Check(const std::string& Path);
    // Creates a temporary file beside the file Path names (following symbolic links) and
    // lets Write fill it. "-" writes to stdout at once. Throws TFailure naming Path.
    void Stage(const std::string& Path, const std::function<void(std::FILE*)>& Write);
    // Renames every staged file onto its target. Should one rename fail, the targets
    // already replaced get their old files back and new ones go again, so the outputs are
    // as they were before the run; then throws TFailure.
    void Commit();

private:
    enum class TDone {
        Nothing,  // still staged
        Created,  // the target did not exist; the temporary name is gone
        Swapped,  // exchanged with the old target, which now has the temporary name
        Replaced, // renamed over the old target, which is lost
    };
    struct TStaged {
        std::string Temp;   // the temporary file
        std::string Target; // the file to replace, symbolic links followed
        std::string Shown;  // the name the user gave
        TDone Done = TDone::Nothing;
    };
    void Install(TStaged& S);
    std::string Rollback(size_t Count);
    std::vector<TStaged> FStaged;
};

// Removes staged temporary files when the process is interrupted.
void InstallInterruptCleanup();
