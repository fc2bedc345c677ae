// effects: applies the operations of the effects component to image files.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "OutputFiles.h"
#include "Overview.h"
#include "image/SysUtils.h"

using namespace effects;

#ifndef EFFECTS_VERSION
#define EFFECTS_VERSION "unknown"
#endif

namespace {

void PrintOverview(std::FILE* Out) {
    std::fputs(Overview().c_str(), Out);
}

// Names have to match exactly. The pointer leads into the list of AllCommands, and nullptr means
// there is no such operation.
const TCommand* Find(const std::string& Name) {
    for (const TCommand& C : AllCommands())
        if (C.Name == Name) return &C;
    return nullptr;
}

// Returns the status it was given, so that callers can report and leave in one statement. An empty
// message prints nothing, but the status still counts.
int Fail(const std::string& Command, const std::string& Message, int Status) {
    if (!Message.empty())
        std::fprintf(stderr, "effects: %s%s\n", Command.empty() ? "" : (Command + ": ").c_str(),
                     Message.c_str());
    return Status;
}

} // namespace

int main(int Argc, char** Argv) {
    const std::vector<std::string> Args(Argv + 1, Argv + Argc);
    // No arguments is a usage error, so the overview goes to standard error; asked for by --help,
    // it goes to standard output with status 0.
    if (Args.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    const std::string& First = Args[0];
    // Only a bare "help" is answered here. With a word after it, it goes on below, where Args[1]
    // is therefore sure to exist.
    if (First == "--help" || First == "-h" || (First == "help" && Args.size() == 1)) {
        PrintOverview(stdout);
        return 0;
    }
    if (First == "--version") {
        std::printf("effects %s\n", EFFECTS_VERSION);
        return 0;
    }
    const bool HelpFor = First == "help";
    const std::string Name = HelpFor ? Args[1] : First;
    const TCommand* Command = Find(Name);
    if (!Command) {
        std::vector<std::string> Names;
        for (const TCommand& C : AllCommands()) Names.push_back(C.Name);
        const std::string Near = Closest(Name, Names);
        return Fail("",
                    "unknown operation '" + Name + "'" +
                        (Near.empty() ? "" : "; did you mean '" + Near + "'?") +
                        " (see 'effects --help')",
                    2);
    }

    InstallInterruptCleanup();
    try {
        // For "help blur" the words passed on begin with "blur" itself. It ends up as a file name
        // that is never used, because help returns before Run.
        TArgs Parsed(Command->Name, Command->Options,
                     std::vector<std::string>(Args.begin() + 1, Args.end()));
        // Comes before Check, so that help can be had without the required options. The
        // constructor has already run, though: an unknown option is an error even beside --help.
        if (HelpFor || Parsed.HelpRequested()) {
            std::fputs(
                FormatHelp(Command->Name, Command->Synopsis, Command->Summary, Command->Options)
                    .c_str(),
                stdout);
            return 0;
        }
        // Every value is read once before the first file is.
        Parsed.Check();
        Command->Run(Parsed);
        return 0;
    } catch (const TUsageError& E) {
        // Also catches usage errors that Run throws, so those end with status 2 as well.
        return Fail(Name, E.what(), 2);
    } catch (const TFailure& E) {
        return Fail(Name, E.what(), 1);
    } catch (const Exception& E) {
        return Fail(Name, E.Message(), 1);
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, which would otherwise take it with a
        // less plain message.
        return Fail(Name, "out of memory", 1);
    } catch (const std::exception& E) {
        return Fail(Name, E.what(), 1);
    }
}
