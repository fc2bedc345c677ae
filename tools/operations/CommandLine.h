// Option tables, the parser of one command line and typed access to the parsed values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/EffectsTypes.h"

using namespace effects;

// A mistake in the command line: exit status 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Anything else that stops a run (files, decoding, the library): exit status 1.
class TFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The front ends that offer an argument or an operation, as bits.
enum TFrontEnd : uint8_t { feTool = 1, fePython = 2, feWeb = 4 };
constexpr uint8_t AllFrontEnds = feTool | fePython | feWeb;

// How option names read in messages: the tool's and the page's --name, Python's name.
enum class TNaming { Dashes, Python };

enum class TValueType {
    Flag,             // --name, and --no-name when Negatable
    Int,              // decimal integer within Min..Max
    Real,             // decimal number within Min..Max
    Pixel,            // 8 hex digits, bytes in the order blue, green, red, alpha
    Channels,         // letters out of b, g, r, a
    Choice,           // one of Choices
    Text,             // anything (file names)
    PerChannelInt,    // N for every channel, or b=N,g=N,...
    PerChannelChoice, // CHOICE for every channel, or b=CHOICE,...
    Size,             // N (square) or WxH, each within Min..Max
};

struct TOption {
    TOption(std::string AName, TValueType AType, std::string AMetavar, std::string AHelp,
            std::string ADefault = "")
        : Name(std::move(AName)), Type(AType), Metavar(std::move(AMetavar)), Help(std::move(AHelp)),
          Default(std::move(ADefault)) {}

    std::string Name; // without the leading dashes
    TValueType Type = TValueType::Flag;
    std::string Metavar;
    std::string Help;
    std::string Default; // in the option's own syntax; empty when there is none
    int64_t Min = 0;
    int64_t Max = 0;
    std::vector<std::string> Choices;
    // Int: a word taken besides the numbers, read as -1 (export's "all").
    std::string Word;
    bool Negatable = false;
    bool Required = false;
    uint8_t FrontEnds = AllFrontEnds;
    // A per-channel value may name only the channels this channel option selects: a value
    // for any other would never be read.
    std::string SelectedBy;
    // Taken by position, after the picture, where a front end takes arguments in order
    // (Python); by name everywhere else.
    bool Positional = false;
};

using TOptions = std::vector<TOption>;

// Per-channel values in channel order blue, green, red, alpha, and which were named.
template <class T> struct TPerChannel {
    std::array<T, 4> Values{};
    TSelection Named = NoChannels;
};

class TArgs {
public:
    // Parses Argv against Options; throws TUsageError naming the offending option.
    TArgs(std::string Command, const TOptions& Options, const std::vector<std::string>& Argv);
    // Values already split by name, each in its option's own syntax (Python's keywords); a
    // name Options does not declare is refused.
    TArgs(std::string Command, const TOptions& Options,
          const std::map<std::string, std::string>& Values, TNaming Naming);

    const std::string& Command() const { return FCommand; }
    bool HelpRequested() const { return FHelp; }
    const std::vector<std::string>& Positionals() const { return FPositionals; }
    // Throws unless there are between Min and Max positionals; Usage names them.
    void ExpectPositionals(size_t Min, size_t Max, const std::string& Usage) const;

    bool Given(const std::string& Name) const { return FValues.count(Name) != 0; }
    bool Declares(const std::string& Name) const;
    bool Flag(const std::string& Name) const;
    int64_t Int(const std::string& Name) const;
    long double Real(const std::string& Name) const;
    TPixel Pixel(const std::string& Name) const;
    TSelection Channels(const std::string& Name) const;
    size_t Choice(const std::string& Name) const;
    std::string Text(const std::string& Name) const;
    TPerChannel<int64_t> PerChannelInt(const std::string& Name) const;
    TPerChannel<size_t> PerChannelChoice(const std::string& Name) const;
    tagSIZE Size(const std::string& Name) const;

    // The value as given, or the default; throws for a required option that is missing.
    std::string Raw(const std::string& Name) const;
    // The option as messages name it: "--name", or Python's "name".
    std::string Display(const std::string& Name) const;
    // Reads every declared value that is given or has a default, so that any mistake is
    // reported before a file is read or a picture changed.
    void Check() const;

private:
    const TOption& Declaration(const std::string& Name) const;
    void CheckSelected(const TOption& Option, const TSelection& Named) const;
    std::string ItemName(const std::string& Name, int Channel) const;

    std::string FCommand;
    const TOptions* FOptions;
    std::map<std::string, std::string> FValues;
    std::vector<std::string> FPositionals;
    bool FHelp = false;
    TNaming FNaming = TNaming::Dashes;
};

// Name in Python's spelling: '_' for '-'.
std::string PythonName(const std::string& Name);
// The value type's name as the front ends describe options: "int", "per-channel-int", ...
const char* ValueTypeName(TValueType Type);

// The candidate closest to Name within a small edit distance, or "" when none is close.
std::string Closest(const std::string& Name, const std::vector<std::string>& Candidates);

// An option as the help texts say it (--help, the man page, the docs' tables), in the pieces
// each lays out its own way, so that all of them say the same.
struct TOptionText {
    std::string Flag;                 // "--name", or "--[no-]name" for a negatable flag
    std::string Metavar;              // empty for a flag
    std::string Range;                // "1..5" for the numbers and sizes, else empty
    std::vector<std::string> Choices; // of a choice, else empty
    bool Required = false;
    std::string Default; // as given, "on" or "off" for a flag; empty when none is said
    std::string Help;

    std::string Head() const; // "--name METAVAR"
    // "range 1..5; default: 1", as --help brackets it after the help; empty when there is
    // nothing to say.
    std::string Notes() const;
    std::string Description() const; // the help, then the notes in brackets
    bool operator==(const TOptionText&) const = default;
};
TOptionText DescribeOption(const TOption& Option);

// The help text of one command: synopsis, summary and every option with default and range.
std::string FormatHelp(const std::string& Command, const std::string& Synopsis,
                       const std::string& Summary, const TOptions& Options);
