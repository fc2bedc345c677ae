// effects-docs: writes docs/effects.1 and the generated blocks of docs/cli.md from the
// command table, or with --check says which of them no longer match it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Docs.h"

namespace {

const char* const Usage = "usage: effects-docs [--check] (man PATH | cli-md PATH)...\n";

// Gives false both when Path cannot be opened, leaving Text as it was, and when reading breaks off
// midway. Opening in binary keeps the bytes as they are, so that main compares exactly what is on
// disk. An empty file puts S in its fail state, not In, and so reads as an empty text and true.
bool Read(const std::string& Path, std::string& Text) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return false;
    std::ostringstream S;
    S << In.rdbuf();
    Text = S.str();
    return !In.bad();
}

// Written beside Path and renamed over it, so that a reader (or an interrupted run) never
// finds half a file; the file keeps its permissions.
void WriteAtomically(const std::string& Path, const std::string& Text) {
    // mkstemp overwrites the six X's in place, so Temporary holds the real name afterwards. The
    // same directory means the same file system, which rename needs to replace Path in one step.
    std::string Temporary = Path + ".XXXXXX";
    const int Fd = mkstemp(Temporary.data());
    if (Fd < 0)
        throw std::runtime_error(std::string("cannot write beside it: ") + std::strerror(errno));
    // The descriptor only served to reserve the name; the stream below opens the file again by
    // that name.
    close(Fd);
    struct stat Old {};
    // mkstemp makes files that only their owner can read, so the mode has to be set in either
    // case: the old file's twelve permission bits, or 0644 for a new file.
    const mode_t Mode = stat(Path.c_str(), &Old) == 0 ? Old.st_mode & 07777 : 0644;
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    Out << Text;
    Out.close();
    // Out is tested after close, so a failure of the last flush counts too. chmod comes before
    // rename, or the file would stand under Path for a moment with mkstemp's mode.
    if (!Out || chmod(Temporary.c_str(), Mode) != 0 ||
        std::rename(Temporary.c_str(), Path.c_str()) != 0) {
        // Taken before unlink, which may set errno itself.
        const std::string Message = std::strerror(errno);
        unlink(Temporary.c_str());
        throw std::runtime_error("cannot write it: " + Message);
    }
}

std::string Shortened(const std::string& Line) {
    return Line.size() > 100 ? Line.substr(0, 100) + "..." : Line;
}

// "" when Current is Wanted, else where they first part.
std::string FirstDifference(const std::string& Wanted, const std::string& Current) {
    if (Wanted == Current) return "";
    std::istringstream W(Wanted), C(Current);
    std::string A, B;
    for (size_t Line = 1;; ++Line) {
        const bool HasA = static_cast<bool>(std::getline(W, A));
        const bool HasB = static_cast<bool>(std::getline(C, B));
        if (HasA && HasB && A == B) continue;
        // Appended: GCC 12 at -O3 sees a bogus overlap in "'" + string&& (-Wrestrict, bug
        // 105329).
        const auto Quoted = [](const std::string& Text) {
            std::string Q = "'";
            Q += Shortened(Text);
            Q += "'";
            return Q;
        };
        std::string Out = "line " + std::to_string(Line) + " should be ";
        Out += HasA ? Quoted(A) : "the end of the file";
        Out += " but is ";
        Out += HasB ? Quoted(B) : "the end of the file";
        return Out;
    }
}

} // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    bool Check = false;
    std::vector<std::pair<std::string, std::string>> Jobs;
    // --check may stand anywhere and holds for all jobs. A kind takes the next word as its path
    // whatever it is, so "man --check" names a file called --check.
    for (size_t i = 0; i < Args.size(); ++i) {
        if (Args[i] == "--check") {
            Check = true;
        } else if ((Args[i] == "man" || Args[i] == "cli-md") && i + 1 < Args.size()) {
            Jobs.emplace_back(Args[i], Args[i + 1]);
            ++i;
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (Jobs.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    int Status = 0;
    for (const auto& [Kind, Path] : Jobs) {
        // One try for each job: a failure sets the status to 1 and the remaining files are still
        // handled.
        try {
            std::string Current;
            const bool Exists = Read(Path, Current);
            // The man page is made from nothing, so its file may be missing; the Markdown is
            // rewritten from its current text and has to be readable.
            if (Kind == "cli-md" && !Exists) throw std::runtime_error("cannot read it");
            const std::string Wanted = Kind == "man" ? ManPage() : RewriteMarkdown(Current);
            if (Check) {
                const std::string Difference =
                    Exists ? FirstDifference(Wanted, Current) : "it cannot be read";
                if (!Difference.empty()) {
                    std::fprintf(stderr,
                                 "effects-docs: %s is not what the operation registry makes of "
                                 "it: %s. Run 'make docs' and commit the result.\n",
                                 Path.c_str(), Difference.c_str());
                    Status = 1;
                }
            } else if (!Exists || Wanted != Current) {
                // Reached only when the file is missing or differs, so one that is up to date
                // keeps its modification time.
                WriteAtomically(Path, Wanted);
            }
        } catch (const std::exception& E) {
            std::fprintf(stderr, "effects-docs: %s: %s\n", Path.c_str(), E.what());
            Status = 1;
        }
    }
    return Status;
}
