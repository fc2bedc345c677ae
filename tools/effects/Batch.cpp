/*
 * Derives one output path per input from a pattern or a directory, then runs a caller's step over
 * the pairs on several threads. BatchOutputs settles every name and refuses clashes before
 * RunBatch starts a worker, so a usage error found there leaves all the files unprocessed. The
 * workers share an atomic index and the progress object. Each failure goes into the slot of its
 * own input, and the slots are read only after the threads have joined.
 */
#include "Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "OptionChecks.h"
#include "OutputFiles.h"
#include "Pictures.h"
#include "io/internal/Parallel.h"

using namespace effects;

TOptions BatchOptions() {
    TOption Output{"output", TValueType::Text, "PATTERN",
                   "batch form: name each output from its input, %s standing for the input's "
                   "name without directory and extension (out/%s.webp); -o for short"};
    TOption Dir{"out-dir", TValueType::Text, "DIR",
                "batch form: write each output into DIR under its input's file name"};
    TOption Jobs{"jobs", TValueType::Int, "N",
                 "batch form: files worked on at once; -j for short (default: the number of "
                 "cores the process may use)"};
    Jobs.Min = 1;
    Jobs.Max = 1024;
    TOptions All{Output, Dir, Jobs};
    for (TOption& O : ProgressOptions()) All.push_back(std::move(O));
    return All;
}

// Either naming option selects the batch form; -j alone does not. A command that does not declare
// output never has one, whatever else it declares.
bool IsBatch(const TArgs& Args) {
    return Args.Declares("output") && (Args.Given("output") || Args.Given("out-dir"));
}

namespace {

std::string FileName(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string Stem(const std::string& Path) {
    const std::string Name = FileName(Path);
    const size_t Dot = Name.find_last_of('.');
    return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

// Each % is consumed together with the character after it, so %%s gives a literal %s and not the
// stem. A % at the very end has no follower and is copied. For a/cat.png, out/%s.webp becomes
// out/cat.webp.
std::string Expand(const std::string& Pattern, const std::string& Input) {
    std::string Out;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] != '%' || i + 1 == Pattern.size()) {
            Out += Pattern[i];
            continue;
        }
        const char Next = Pattern[++i];
        if (Next == 's')
            Out += Stem(Input);
        else if (Next == '%')
            Out += '%';
        else
            throw TUsageError("-o " + Pattern + ": only %s (the input's name) and %% may follow %");
    }
    return Out;
}

// One spelling per file, so that a/../b.png and b.png meet.
std::string Normal(const std::string& Path) {
    // weakly_canonical resolves the part of the path that exists and tidies the rest as text, so
    // an output not yet created gets a spelling too. On an error it returns an empty path, and the
    // name is then used as given.
    std::error_code Ignored;
    const std::filesystem::path P = std::filesystem::weakly_canonical(Path, Ignored);
    return P.empty() ? Path : P.string();
}

// Zero for a missing file or one that is not regular. The size only weighs the progress, so
// nothing is reported here.
uint64_t SizeOf(const std::string& Path) {
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) ? static_cast<uint64_t>(St.st_size)
                                                               : 0;
}

} // namespace

// The result runs parallel to Inputs: RunBatch pairs the two by index. Clashes among the outputs
// are found while they are named; the comparison with inputs and mask needs the complete input
// maps and follows in a second pass.
std::vector<std::string> BatchOutputs(const TArgs& Args, const std::vector<std::string>& Inputs) {
    if (Args.Given("output") && Args.Given("out-dir"))
        throw TUsageError("give either -o PATTERN or --out-dir DIR, not both");
    if (Inputs.empty())
        throw TUsageError("missing file names: usage: effects " + Args.Command() +
                          " [OPTIONS] INPUT... (-o PATTERN | --out-dir DIR)");
    const bool ByPattern = Args.Given("output");
    const std::string Pattern = ByPattern ? Args.Text("output") : Args.Text("out-dir");
    if (Pattern.empty() || Pattern == "-")
        throw TUsageError(std::string(ByPattern ? "-o" : "--out-dir") +
                          " needs a file name: the batch form does not write to standard output");
    std::vector<std::string> Outputs;
    std::map<std::string, size_t> Taken; // normalised output -> input index
    for (size_t i = 0; i < Inputs.size(); ++i) {
        if (Inputs[i] == "-")
            throw TUsageError("the batch form reads files, not standard input ('-')");
        // The check above has ruled out an empty Pattern, which back() needs. With --out-dir out,
        // a/cat.png becomes out/cat.png, keeping its extension.
        std::string Out =
            ByPattern ? Expand(Pattern, Inputs[i])
                      : (Pattern.back() == '/' ? Pattern : Pattern + "/") + FileName(Inputs[i]);
        CheckOutputOptions(Args, OutputFormat(Out, Args), Out);
        // emplace leaves an existing entry alone, so on a clash It->second is the earlier input.
        // For out/%s.webp, a/cat.png and b/cat.png meet at out/cat.webp.
        const auto [It, New] = Taken.emplace(Normal(Out), i);
        if (!New)
            throw TUsageError("'" + Inputs[It->second] + "' and '" + Inputs[i] +
                              "' would both be written to '" + Out + "'" +
                              (ByPattern && Pattern.find("%s") == std::string::npos
                                   ? " (put %s in the pattern)"
                                   : ""));
        Outputs.push_back(std::move(Out));
    }
    // An output that is another file's input, or the mask every file reads, would make the
    // result depend on the order, --in-place or not; an output that is its own input
    // replaces the original, which only --in-place asks for.
    const bool InPlace = Args.Flag("in-place");
    // Device and inode recognise a file under another name, such as a hard link. The first input
    // keeps the entry, so if two inputs are links to one file, writing the second in place is
    // refused as overwriting the first.
    std::map<std::pair<dev_t, ino_t>, size_t> ById;
    std::map<std::string, size_t> ByPath;
    for (size_t i = 0; i < Inputs.size(); ++i) {
        const TFileIdentity Id(Inputs[i]);
        if (Id.Exists) ById.emplace(std::pair(Id.Device, Id.Inode), i);
        ByPath.emplace(Id.Resolved, i);
    }
    const std::optional<TFileIdentity> Mask =
        Args.Declares("mask") && Args.Given("mask")
            ? std::optional<TFileIdentity>(std::in_place, Args.Text("mask"))
            : std::nullopt;
    for (size_t i = 0; i < Outputs.size(); ++i) {
        const TFileIdentity Out(Outputs[i]);
        if (Mask && Out.SameAs(*Mask))
            throw TUsageError("the output of '" + Inputs[i] + "' would overwrite the mask '" +
                              Args.Text("mask") + "'");
        auto It = Out.Exists ? ById.find(std::pair(Out.Device, Out.Inode)) : ById.end();
        // One past the last index stands for no input.
        const size_t None = Inputs.size();
        size_t Read = It != ById.end() ? It->second : None;
        if (Read == None) {
            // An output without a match by inode, for instance because it does not exist yet, may
            // still resolve to the path of an input.
            const auto P = ByPath.find(Out.Resolved);
            if (P != ByPath.end()) Read = P->second;
        }
        if (Read == None) continue;
        // This test comes before the --in-place one, so the flag can permit only a file replacing
        // itself.
        if (Read != i)
            throw TUsageError("the output of '" + Inputs[i] + "' would overwrite input '" +
                              Inputs[Read] + "'");
        if (!InPlace)
            throw TUsageError("output '" + Outputs[i] + "' would replace input '" + Inputs[i] +
                              "'" + (ByPattern ? "" : " (--out-dir is the inputs' own folder)") +
                              "; give --in-place to replace the originals");
    }
    for (const std::string& Out : Outputs) TOutputFiles::Check(Out);
    return Outputs;
}

namespace {

unsigned Cores() {
    return effects::io::AvailableCores();
}

// -j, or one per core: the cores a batch run keeps busy.
size_t BatchCores(const TArgs& Args) {
    return Args.Given("jobs") ? static_cast<size_t>(Args.Int("jobs")) : Cores();
}

} // namespace

size_t BatchWorkers(const TArgs& Args) {
    // The outer max gives one worker even without inputs, and keeps the division in CoresPerFile
    // away from zero.
    return std::max<size_t>(1, std::min(Args.Positionals().size(), BatchCores(Args)));
}

unsigned CoresPerFile(const TArgs& Args) {
    if (!IsBatch(Args)) return Cores();
    // The division rounds down: -j 8 with 3 files gives 3 workers of 2 cores each, and -j 2 with
    // 10 files gives 2 workers of 1.
    return static_cast<unsigned>(std::max<size_t>(1, BatchCores(Args) / BatchWorkers(Args)));
}

void RunBatch(const TArgs& Args, const TBatchStep& Each) {
    const std::vector<std::string>& Inputs = Args.Positionals();
    const std::vector<std::string> Outputs = BatchOutputs(Args, Inputs);
    const size_t Jobs = BatchWorkers(Args);
    std::vector<uint64_t> Sizes;
    uint64_t Total = 0;
    for (const std::string& In : Inputs) Total += Sizes.emplace_back(SizeOf(In));

    TProgress Progress(Args, Inputs.size(), Total);
    // Sized before the threads start and never resized, so workers write different elements
    // without a lock. An empty string means success.
    std::vector<std::string> Failures(Inputs.size());
    std::atomic<size_t> Next{0};
    const auto Work = [&] {
        // fetch_add hands out each index once. A worker takes the next file when it is free, so a
        // slow file does not hold up the rest.
        for (size_t i; (i = Next.fetch_add(1)) < Inputs.size();) {
            uint64_t Pixels = 0;
            // An exception leaving a thread's function would end the whole process through
            // std::terminate, so failures become text here.
            try {
                Pixels = Each(Inputs[i], Outputs[i], Progress);
            } catch (const TFailure& E) {
                Failures[i] = E.what();
            } catch (const TUsageError& E) {
                Failures[i] = E.what();
            } catch (const Exception& E) {
                Failures[i] = E.Message();
            } catch (const std::bad_alloc&) {
                // bad_alloc derives from std::exception and must be caught before it to get this
                // message.
                Failures[i] = "out of memory";
            } catch (const std::exception& E) {
                Failures[i] = E.what();
            }
            // Reached after a failure too, with zero pixels, so the sizes reported still add up to
            // Total.
            Progress.FileDone(Sizes[i], Pixels);
        }
    };
    std::vector<std::thread> Workers;
    // Counts from 1 because the calling thread works as well: four jobs start three threads.
    for (size_t w = 1; w < Jobs; ++w) Workers.emplace_back(Work);
    Work();
    for (std::thread& T : Workers) T.join();
    Progress.Finish();

    size_t Failed = 0;
    std::string Names;
    for (size_t i = 0; i < Inputs.size(); ++i) {
        if (Failures[i].empty()) continue;
        std::fprintf(stderr, "effects: %s: %s: %s\n", Args.Command().c_str(), Inputs[i].c_str(),
                     Failures[i].c_str());
        // Failed is still zero for the first name, which therefore gets no comma.
        Names += (Failed++ ? ", " : "") + Inputs[i];
    }
    if (Failed > 0)
        throw TFailure(std::to_string(Failed) + " of " + std::to_string(Inputs.size()) +
                       " files failed: " + Names);
}
