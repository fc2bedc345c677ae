#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "CommandLine.h"

using namespace effects;

namespace {

// The temporary files alive right now, for the signal handler (no allocation there).
constexpr int MaxTemps = 8;
char GTemps[MaxTemps][4096];
volatile std::sig_atomic_t GTempUsed[MaxTemps];

int Register(const std::string& Temp) {
    for (int i = 0; i < MaxTemps; ++i)
        if (!GTempUsed[i] && Temp.size() < sizeof GTemps[i]) {
            std::memcpy(GTemps[i], Temp.c_str(), Temp.size() + 1);
            GTempUsed[i] = 1;
            return i;
        }
    return -1;
}

void Unregister(const std::string& Temp) {
    for (int i = 0; i < MaxTemps; ++i)
        if (GTempUsed[i] && Temp == GTemps[i]) GTempUsed[i] = 0;
}

void OnInterrupt(int Signal) {
    for (int i = 0; i < MaxTemps; ++i)
        if (GTempUsed[i]) unlink(GTemps[i]);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

std::string TempNameFor(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    const std::string Dir = Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
    const std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    return Dir + "." + Base + ".tmp-XXXXXX";
}

mode_t CreationMode() {
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

} // namespace

void InstallInterruptCleanup() {
    for (const int S : {SIGINT, SIGTERM, SIGHUP}) std::signal(S, OnInterrupt);
}

TOutputFiles::~TOutputFiles() {
    for (const auto& S : FStaged) {
        unlink(S.Temp.c_str());
        Unregister(S.Temp);
    }
}

void TOutputFiles::Stage(const std::string& Path, const std::function<void(std::FILE*)>& Write) {
    if (Path == "-") {
        Write(stdout);
        if (std::fflush(stdout) != 0)
            throw TFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
        return;
    }
    std::string Temp = TempNameFor(Path);
    const int Fd = mkstemp(Temp.data());
    if (Fd < 0) throw TFailure("cannot create output '" + Path + "': " + std::strerror(errno));
    FStaged.push_back({Temp, Path});
    Register(Temp);
    fchmod(Fd, CreationMode());
    std::FILE* F = fdopen(Fd, "wb");
    if (!F) {
        close(Fd);
        throw TFailure("cannot create output '" + Path + "': " + std::strerror(errno));
    }
    try {
        Write(F);
    } catch (...) {
        std::fclose(F);
        throw;
    }
    const bool Ok = std::fflush(F) == 0 && !std::ferror(F) && fsync(fileno(F)) == 0;
    const int Err = errno;
    if (std::fclose(F) != 0 || !Ok)
        throw TFailure("cannot write '" + Path + "': " + std::strerror(Ok ? errno : Err));
}

void TOutputFiles::Commit() {
    while (!FStaged.empty()) {
        const TStaged S = FStaged.front();
        if (std::rename(S.Temp.c_str(), S.Target.c_str()) != 0)
            throw TFailure("cannot write '" + S.Target + "': " + std::strerror(errno));
        Unregister(S.Temp);
        FStaged.erase(FStaged.begin());
    }
}
