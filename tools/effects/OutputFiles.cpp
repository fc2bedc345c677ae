#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "CommandLine.h"

using namespace effects;

namespace {

// The temporary files alive right now, for the signal handler (no allocation there). The
// batch form's workers stage at the same time: one slot each, and more to spare.
constexpr int MaxTemps = 256;
char GTemps[MaxTemps][4096];
volatile std::sig_atomic_t GTempUsed[MaxTemps];

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Workers register and unregister at once; the signal handler only reads.
std::mutex GTempsLock;

int Register(const std::string& Temp) {
    const std::lock_guard<std::mutex> Hold(GTempsLock);
    for (int i = 0; i < MaxTemps; ++i)
        if (!GTempUsed[i] && Temp.size() < sizeof GTemps[i]) {
            std::memcpy(GTemps[i], Temp.c_str(), Temp.size() + 1);
            GTempUsed[i] = 1;
            return i;
        }
    return -1;
}

void Unregister(const std::string& Temp) {
    const std::lock_guard<std::mutex> Hold(GTempsLock);
    for (int i = 0; i < MaxTemps; ++i)
        if (GTempUsed[i] && Temp == GTemps[i]) GTempUsed[i] = 0;
}

void OnInterrupt(int Signal) {
    for (int i = 0; i < MaxTemps; ++i)
        if (GTempUsed[i]) unlink(GTemps[i]);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

// Holds the cleanup signals back while outputs are being renamed: an interrupt then comes
// before the first rename or after the last, never between them.
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t Set;
        sigemptyset(&Set);
        for (const int S : CleanupSignals) sigaddset(&Set, S);
        sigprocmask(SIG_BLOCK, &Set, &FOld);
    }
    ~TSignalsHeld() { sigprocmask(SIG_SETMASK, &FOld, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t FOld;
};

std::string Quoted(const std::string& Path) {
    return "'" + Path + "'";
}

[[noreturn]] void CannotWrite(const std::string& Shown, const std::string& Why) {
    throw TFailure("cannot write " + Quoted(Shown) + ": " + Why);
}

std::string DirectoryOf(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
}

// The file Path names once symbolic links in its last component are followed, as the
// kernel follows them in the directories: writing through a link replaces its target.
// A link to nothing names the file it would point to, which is then created.
std::string FollowLinks(const std::string& Path) {
    std::string P = Path;
    for (int Hops = 0;; ++Hops) {
        struct stat St;
        if (lstat(P.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return P;
        if (Hops == 40) CannotWrite(Path, std::strerror(ELOOP));
        char Link[4096];
        const ssize_t N = readlink(P.c_str(), Link, sizeof Link);
        if (N < 0) CannotWrite(Path, std::strerror(errno));
        if (static_cast<size_t>(N) == sizeof Link) CannotWrite(Path, std::strerror(ENAMETOOLONG));
        const std::string To(Link, static_cast<size_t>(N));
        P = To[0] == '/' ? To : DirectoryOf(P) + To;
    }
}

// Only a regular file may be replaced: renaming over a device or a FIFO would remove the
// node instead of writing to it, and a directory is never anybody's output.
void CheckReplaceable(const std::string& Target, const std::string& Shown) {
    struct stat St;
    if (lstat(Target.c_str(), &St) != 0) return;
    if (S_ISDIR(St.st_mode)) CannotWrite(Shown, "it is a directory");
    if (!S_ISREG(St.st_mode))
        CannotWrite(Shown, "it is not a regular file (write to standard output with '-')");
}

[[noreturn]] void CannotCreate(const std::string& Shown, const std::string& Why) {
    throw TFailure("cannot create output " + Quoted(Shown) + ": " + Why);
}

// The temporary file is made in the target's folder: it must be there, be a folder and
// take new files, which is known before anything is read.
void CheckFolder(const std::string& Target, const std::string& Shown) {
    const std::string Dir = DirectoryOf(Target);
    const std::string Folder = Dir.empty() ? "." : Dir;
    struct stat St;
    if (stat(Folder.c_str(), &St) != 0) {
        const int Err = errno;
        CannotCreate(Shown, Err == ENOENT ? "folder " + Quoted(Folder) + " does not exist"
                            : Err == ENOTDIR
                                ? Quoted(Folder) + " is not a folder"
                                : "folder " + Quoted(Folder) + ": " + std::strerror(Err));
    }
    if (!S_ISDIR(St.st_mode)) CannotCreate(Shown, Quoted(Folder) + " is not a folder");
    if (access(Folder.c_str(), W_OK | X_OK) != 0)
        CannotCreate(Shown, "folder " + Quoted(Folder) + " is not writable (" +
                                std::strerror(errno) + ")");
}

mode_t CreationMode() {
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

// A short name, whatever the length of the target's: the target may already be as long
// as a name can be.
std::string TempNameFor(const std::string& Target) {
    return DirectoryOf(Target) + ".effects-XXXXXX";
}

bool Exchange(const std::string& A, const std::string& B) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, A.c_str(), AT_FDCWD, B.c_str(), RENAME_EXCHANGE) == 0;
#else
    errno = EINVAL;
    return false;
#endif
}

} // namespace

void InstallInterruptCleanup() {
    for (const int S : CleanupSignals) std::signal(S, OnInterrupt);
}

TOutputFiles::~TOutputFiles() {
    // Only what is still staged goes: after a failed commit, an exchanged file that could
    // not be put back keeps the old contents under its temporary name.
    for (const auto& S : FStaged) {
        if (S.Done == TDone::Nothing) unlink(S.Temp.c_str());
        Unregister(S.Temp);
    }
}

void TOutputFiles::Check(const std::string& Path) {
    if (Path == "-") return;
    const std::string Target = FollowLinks(Path);
    CheckReplaceable(Target, Path);
    CheckFolder(Target, Path);
}

TFileIdentity::TFileIdentity(const std::string& Path) {
    struct stat St;
    if (stat(Path.c_str(), &St) == 0) {
        Exists = true;
        Device = St.st_dev;
        Inode = St.st_ino;
    }
    std::error_code Ignored;
    Resolved = std::filesystem::weakly_canonical(Path, Ignored).string();
    if (Resolved.empty()) Resolved = Path;
}

bool TFileIdentity::SameAs(const TFileIdentity& Other) const {
    if (Exists && Other.Exists) return Device == Other.Device && Inode == Other.Inode;
    return Resolved == Other.Resolved;
}

void CheckInputsKept(const std::vector<std::string>& Outputs,
                     const std::vector<std::string>& Inputs, bool InPlace) {
    if (InPlace) return;
    std::vector<TFileIdentity> Read;
    for (const std::string& In : Inputs)
        if (In != "-") Read.emplace_back(In);
    for (const std::string& Out : Outputs) {
        if (Out == "-") continue;
        const TFileIdentity Written(Out);
        for (size_t i = 0, r = 0; i < Inputs.size(); ++i) {
            if (Inputs[i] == "-") continue;
            if (Written.SameAs(Read[r++]))
                throw TUsageError("output " + Quoted(Out) + " would replace input " +
                                  Quoted(Inputs[i]) + "; give --in-place to replace it");
        }
    }
}

void TOutputFiles::Stage(const std::string& Path, const std::function<void(std::FILE*)>& Write) {
    if (Path == "-") {
        Write(stdout);
        if (std::fflush(stdout) != 0)
            throw TFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
        return;
    }
    const std::string Target = FollowLinks(Path);
    CheckReplaceable(Target, Path);
    std::string Temp = TempNameFor(Target);
    const int Fd = mkstemp(Temp.data());
    if (Fd < 0)
        throw TFailure("cannot create output " + Quoted(Path) + ": " + std::strerror(errno));
    FStaged.push_back({Temp, Target, Path});
    Register(Temp);
    // A file that is replaced keeps its permissions (and its owner where we may set it),
    // as it would if it were overwritten in place; a new one gets the usual ones.
    struct stat Old;
    if (stat(Target.c_str(), &Old) == 0) {
        fchmod(Fd, Old.st_mode & 0777);
        if (fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
            // Not ours to give away: the file is then the writer's, as a new one would be.
        }
    } else {
        fchmod(Fd, CreationMode());
    }
    std::FILE* F = fdopen(Fd, "wb");
    if (!F) {
        close(Fd);
        throw TFailure("cannot create output " + Quoted(Path) + ": " + std::strerror(errno));
    }
    try {
        Write(F);
    } catch (...) {
        std::fclose(F);
        throw;
    }
    const bool Ok = std::fflush(F) == 0 && !std::ferror(F) && fsync(fileno(F)) == 0;
    const int Err = errno;
    if (std::fclose(F) != 0 || !Ok) CannotWrite(Path, std::strerror(Ok ? errno : Err));
}

void TOutputFiles::Install(TStaged& S) {
    struct stat St;
    if (lstat(S.Target.c_str(), &St) != 0) {
        if (std::rename(S.Temp.c_str(), S.Target.c_str()) != 0)
            CannotWrite(S.Shown, std::strerror(errno));
        S.Done = TDone::Created;
        return;
    }
    // Exchanging keeps the old file under the temporary name until every output is in
    // place, so that a later failure can put it back.
    if (Exchange(S.Temp, S.Target)) {
        S.Done = TDone::Swapped;
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        CannotWrite(S.Shown, std::strerror(errno));
    // A file system without exchange (NFS, some FUSE ones): a plain rename, final at once.
    if (std::rename(S.Temp.c_str(), S.Target.c_str()) != 0)
        CannotWrite(S.Shown, std::strerror(errno));
    S.Done = TDone::Replaced;
}

std::string TOutputFiles::Rollback(size_t Count) {
    std::string Lost;
    for (size_t i = Count; i-- > 0;) {
        TStaged& S = FStaged[i];
        bool Back = false;
        if (S.Done == TDone::Swapped)
            Back = Exchange(S.Temp, S.Target);
        else if (S.Done == TDone::Created)
            Back = std::rename(S.Target.c_str(), S.Temp.c_str()) == 0;
        if (Back) {
            S.Done = TDone::Nothing;
            continue;
        }
        Lost += (Lost.empty() ? "" : ", ") + Quoted(S.Shown);
        if (S.Done == TDone::Swapped) {
            Lost += " (the old file is " + Quoted(S.Temp) + ")";
            Unregister(S.Temp);
        }
    }
    return Lost.empty() ? "; no output was changed" : "; could not be put back: " + Lost;
}

void TOutputFiles::Commit() {
    const TSignalsHeld Held;
    // Again, just before: a directory put in a target's place since it was staged would be
    // exchanged with the output.
    for (const TStaged& S : FStaged) CheckReplaceable(S.Target, S.Shown);
    for (size_t i = 0; i < FStaged.size(); ++i) {
        try {
            Install(FStaged[i]);
        } catch (const TFailure& E) {
            throw TFailure(E.what() + Rollback(i));
        }
    }
    // Every output is in place; the temporary names of exchanged ones hold the old files.
    for (const TStaged& S : FStaged) {
        if (S.Done == TDone::Swapped) unlink(S.Temp.c_str());
        Unregister(S.Temp);
    }
    FStaged.clear();
}
