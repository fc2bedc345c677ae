/*
 * Turns the arguments of an operation into typed values and writes the help that describes them.
 * Both constructors of TArgs fill one map of texts by option name, from command-line words or from
 * ready pairs, without converting anything. The typed getters parse a text anew at each call, with
 * the limits from the option list; TArgs holds that list by pointer, so it has to outlive the
 * object. Check runs the getters ahead of the work, so that a bad value fails early.
 * DescribeOption draws on the same declarations, and FormatHelp prints what it returns.
 */
#include "CommandLine.h"

#include <algorithm>
#include <sstream>

#include "Values.h"

using namespace effects;

TArgs::TArgs(std::string Command, const TOptions& Options, const std::vector<std::string>& Argv)
    : FCommand(std::move(Command)), FOptions(&Options) {
    // Returns a pointer into Options, or nullptr for a name that is not declared.
    const auto Find = [&](const std::string& Name) -> const TOption* {
        for (const auto& O : Options)
            if (O.Name == Name) return &O;
        return nullptr;
    };
    bool OnlyPositionals = false;
    for (size_t i = 0; i < Argv.size(); ++i) {
        std::string A = Argv[i];
        // A lone "-" and an empty word count as file names, and so does everything after "--",
        // even words that begin with a dash.
        if (OnlyPositionals || A.size() < 2 || A[0] != '-') {
            FPositionals.push_back(A);
            continue;
        }
        if (A == "--") {
            OnlyPositionals = true;
            continue;
        }
        if (A == "-h" || A == "--help") {
            FHelp = true;
            continue;
        }
        // The batch form's two short options, as other image tools spell them.
        if (A == "-o" && Find("output"))
            A = "--output";
        else if (A.rfind("-j", 0) == 0 && Find("jobs"))
            A = A.size() == 2 ? "--jobs" : "--jobs=" + A.substr(2);
        // By now -o and -j have become long options where the command declares them (-j4 is
        // --jobs=4), so a single dash that is left is unknown. A has at least two characters here,
        // so A[1] exists.
        if (A[1] != '-')
            throw TUsageError("unknown option '" + A + "' (see 'effects " + FCommand + " --help')");
        // Split at the first '=' only, since values may contain more: --increment=b=10,g=-5 gives
        // the name increment and the value b=10,g=-5.
        std::string Name = A.substr(2), Value;
        const size_t Eq = Name.find('=');
        const bool Inline = Eq != std::string::npos;
        if (Inline) {
            Value = Name.substr(Eq + 1);
            Name.resize(Eq);
        }
        // The full name is tried first, so an option whose own name begins with "no-" is not
        // mistaken for a negation.
        const TOption* S = Find(Name);
        bool Negated = false;
        if (!S && Name.rfind("no-", 0) == 0) {
            S = Find(Name.substr(3));
            // An option that cannot be negated is treated as unknown, so --no-NAME gets the same
            // error as a misspelling.
            if (S && !S->Negatable) S = nullptr;
            Negated = S != nullptr;
        }
        if (!S) {
            std::vector<std::string> Names;
            for (const auto& O : Options) Names.push_back(O.Name);
            const std::string Near = Closest(Name, Names);
            throw TUsageError("unknown option '--" + Name + "'" +
                              (Near.empty() ? "" : "; did you mean '--" + Near + "'?") +
                              " (see 'effects " + FCommand + " --help')");
        }
        if (S->Type == TValueType::Flag) {
            // A flag is stored as "1" or "0" under its declared name, so --alpha and --no-alpha
            // write the same entry and the later one wins.
            if (Inline) throw TUsageError("--" + Name + " takes no value");
            // One character, not a literal: GCC 12 at -O3 warns wrongly (-Wrestrict) on
            // assigning a literal here.
            FValues[S->Name] = std::string(1, Negated ? '0' : '1');
            continue;
        }
        if (!Inline) {
            if (i + 1 >= Argv.size())
                throw TUsageError("--" + Name + " needs a value (" + S->Metavar + ")");
            // Takes the next word whatever it looks like, so that a negative number works:
            // --increment -20.
            Value = Argv[++i];
        }
        // An option given twice keeps its last value.
        FValues[S->Name] = Value;
    }
}

// For callers that already have names and values. It leaves the file names empty and sets no help
// request; Naming decides how messages spell the options.
TArgs::TArgs(std::string Command, const TOptions& Options,
             const std::map<std::string, std::string>& Values, TNaming Naming)
    : FCommand(std::move(Command)), FOptions(&Options), FNaming(Naming) {
    for (const auto& [Name, Value] : Values) {
        // As in the other constructor, only declared names get into FValues.
        if (!Declares(Name)) throw TUsageError("unknown argument " + Display(Name));
        FValues[Name] = Value;
    }
}

std::string TArgs::Display(const std::string& Name) const {
    return FNaming == TNaming::Python ? PythonName(Name) : "--" + Name;
}

// Calls each getter for its exceptions alone and drops the result.
void TArgs::Check() const {
    for (const TOption& O : *FOptions) {
        // Nothing to parse: the option was not given and has no default, or is plain text. Other
        // defaults do go through the parser below, so a bad default in a declaration shows up here
        // too.
        if (!Given(O.Name) && (O.Default.empty() || O.Type == TValueType::Text)) {
            // Called for the error it throws when a required option is missing.
            if (O.Required) Raw(O.Name);
            continue;
        }
        switch (O.Type) {
        case TValueType::Flag:
        case TValueType::Text:
            break;
        case TValueType::Int:
            Int(O.Name);
            break;
        case TValueType::Real:
            Real(O.Name);
            break;
        case TValueType::Pixel:
            Pixel(O.Name);
            break;
        case TValueType::Channels:
            Channels(O.Name);
            break;
        case TValueType::Choice:
            Choice(O.Name);
            break;
        case TValueType::PerChannelInt:
            PerChannelInt(O.Name);
            break;
        case TValueType::PerChannelChoice:
            PerChannelChoice(O.Name);
            break;
        case TValueType::Size:
            Size(O.Name);
            break;
        }
    }
}

const char* ValueTypeName(TValueType Type) {
    switch (Type) {
    case TValueType::Flag:
        return "flag";
    case TValueType::Int:
        return "int";
    case TValueType::Real:
        return "real";
    case TValueType::Pixel:
        return "pixel";
    case TValueType::Channels:
        return "channels";
    case TValueType::Choice:
        return "choice";
    case TValueType::Text:
        return "text";
    case TValueType::PerChannelInt:
        return "per-channel-int";
    case TValueType::PerChannelChoice:
        return "per-channel-choice";
    case TValueType::Size:
        return "size";
    }
    return "text";
}

// Turns ignore-borders into ignore_borders, since a Python name cannot contain a dash.
std::string PythonName(const std::string& Name) {
    std::string Out = Name;
    for (char& C : Out)
        if (C == '-') C = '_';
    return Out;
}

// Both bounds are inclusive. Usage is the part of the synopsis after [OPTIONS], quoted in the
// message.
void TArgs::ExpectPositionals(size_t Min, size_t Max, const std::string& Usage) const {
    const size_t N = FPositionals.size();
    if (N < Min || N > Max)
        throw TUsageError(std::string(N < Min ? "missing file names" : "too many file names") +
                          ": usage: effects " + FCommand + " [OPTIONS] " + Usage);
}

bool TArgs::Declares(const std::string& Name) const {
    for (const auto& O : *FOptions)
        if (O.Name == Name) return true;
    return false;
}

// A logic_error rather than a usage error: the code asked for an option the command does not
// declare, which no user input can cause or cure.
const TOption& TArgs::Declaration(const std::string& Name) const {
    for (const auto& O : *FOptions)
        if (O.Name == Name) return O;
    throw std::logic_error("option --" + Name + " is not declared for " + FCommand);
}

// A given value comes first, even an empty one as from --name=; then a missing required option
// throws; only then does the default apply.
std::string TArgs::Raw(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    const auto It = FValues.find(Name);
    if (It != FValues.end()) return It->second;
    if (S.Required)
        throw TUsageError(FNaming == TNaming::Python
                              ? Display(Name) + " is required"
                              : "--" + Name + " " + S.Metavar + " is required");
    return S.Default;
}

// Only "1" is true; "0" from a negated flag and an empty default both give false.
bool TArgs::Flag(const std::string& Name) const {
    const std::string V = Raw(Name);
    return V == "1";
}

int64_t TArgs::Int(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    const std::string Text = Raw(Name);
    // The option's special word comes back as -1 without passing the range check, so callers of
    // such an option have to look for -1 before using the number.
    if (!S.Word.empty() && Text == S.Word) return -1;
    return ParseInt(Display(Name), Text, S.Min, S.Max);
}

long double TArgs::Real(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    return ParseReal(Display(Name), Raw(Name), static_cast<long double>(S.Min),
                     static_cast<long double>(S.Max));
}

TPixel TArgs::Pixel(const std::string& Name) const {
    return ParsePixel(Display(Name), Raw(Name));
}

TSelection TArgs::Channels(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    // The last argument is true only for an option that may be left out and whose default is
    // "none", such as ignore-borders.
    return ParseChannels(Display(Name), Raw(Name), !S.Required && S.Default == "none");
}

size_t TArgs::Choice(const std::string& Name) const {
    // Returns the position in Choices, not the word, so reordering a declaration changes what
    // callers get.
    return ParseChoice(Display(Name), Raw(Name), Declaration(Name).Choices);
}

std::string TArgs::Text(const std::string& Name) const {
    return Raw(Name);
}

TPerChannel<int64_t> TArgs::PerChannelInt(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    const std::string What = Display(Name);
    TPerChannel<int64_t> R;
    // The callback fills R.Values item by item, each checked against the option's range, while the
    // returned selection says which channels were named.
    R.Named = ParsePerChannel(What, Raw(Name), [&](int C, const std::string& V) {
        R.Values[C] = ParseInt(ItemName(Name, C), V, S.Min, S.Max);
    });
    CheckSelected(S, R.Named);
    return R;
}

// With b=300,g=1 the error names the option followed by (b); with a single 300 there is no one
// channel to blame, so the option's name stands alone.
std::string TArgs::ItemName(const std::string& Name, int Channel) const {
    // One value for all channels is named as the option; a list names the item's channel.
    if (Raw(Name).find_first_of(",=") == std::string::npos) return Display(Name);
    return Display(Name) + " (" + ChannelLetter(Channel) + ")";
}

void TArgs::CheckSelected(const TOption& S, const TSelection& Named) const {
    // Only values with '=' name their channels. One value for all, or four in a row, may cover
    // channels that are not selected without being an error.
    if (S.SelectedBy.empty() || Raw(S.Name).find('=') == std::string::npos) return;
    const TSelection Selection = Channels(S.SelectedBy);
    for (int c = 0; c < 4; ++c)
        if (Named[c] && !Selection[c])
            throw TUsageError(Display(S.Name) + " names channel " + ChannelLetter(c) + ", which " +
                              Display(S.SelectedBy) + " does not select");
}

TPerChannel<size_t> TArgs::PerChannelChoice(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    const std::string What = Display(Name);
    TPerChannel<size_t> R;
    R.Named = ParsePerChannel(What, Raw(Name), [&](int C, const std::string& V) {
        R.Values[C] = ParseChoice(ItemName(Name, C), V, S.Choices);
    });
    CheckSelected(S, R.Named);
    return R;
}

tagSIZE TArgs::Size(const std::string& Name) const {
    const TOption& S = Declaration(Name);
    return ParseSize(Display(Name), Raw(Name), S.Min, S.Max);
}

// Counts the insertions, deletions and replacements that turn Name into each candidate, and
// returns the nearest, or "" when none is within two edits. Between equals the earlier candidate
// stays.
std::string Closest(const std::string& Name, const std::vector<std::string>& Candidates) {
    std::string Best;
    size_t BestDistance = 3; // farther than two edits is no longer a typo
    for (const auto& C : Candidates) {
        // Row[j] is the distance from the part of Name read so far to the first j letters of C.
        // Before any letter is read, that is j insertions.
        std::vector<size_t> Row(C.size() + 1);
        for (size_t j = 0; j <= C.size(); ++j) Row[j] = j;
        for (size_t i = 1; i <= Name.size(); ++i) {
            // Holds the previous row's value for j - 1, which the single row has overwritten by
            // the time it is needed.
            size_t Diagonal = Row[0];
            Row[0] = i;
            for (size_t j = 1; j <= C.size(); ++j) {
                const size_t Up = Row[j];
                // The least of dropping a letter of Name, adding one of C, or matching the two,
                // which costs 1 when they differ. "blr" against "blur" comes to 1.
                Row[j] = std::min(
                    {Row[j] + 1, Row[j - 1] + 1, Diagonal + (Name[i - 1] == C[j - 1] ? 0 : 1)});
                Diagonal = Up;
            }
        }
        if (Row[C.size()] < BestDistance) {
            BestDistance = Row[C.size()];
            Best = C;
        }
    }
    return Best;
}

TOptionText DescribeOption(const TOption& O) {
    TOptionText T;
    T.Flag = (O.Type == TValueType::Flag && O.Negatable ? "--[no-]" : "--") + O.Name;
    // An empty Metavar is how Head and the man page recognise a flag.
    if (O.Type != TValueType::Flag) T.Metavar = O.Metavar;
    switch (O.Type) {
    case TValueType::Int:
    case TValueType::PerChannelInt:
    case TValueType::Size:
    case TValueType::Real:
        // Printed from the same Min and Max that the getters check against, so the text and the
        // check cannot drift apart.
        T.Range = std::to_string(O.Min) + ".." + std::to_string(O.Max);
        break;
    case TValueType::Choice:
    case TValueType::PerChannelChoice:
        T.Choices = O.Choices;
        break;
    default:
        break;
    }
    T.Required = O.Required;
    // A required option's default is never used. A flag says "off" only where --no-name
    // exists to say it.
    if (!O.Required && O.Type == TValueType::Flag)
        T.Default = O.Default == "1" ? "on" : (O.Negatable ? "off" : "");
    else if (!O.Required)
        T.Default = O.Default;
    T.Help = O.Help;
    return T;
}

std::string TOptionText::Head() const {
    return Metavar.empty() ? Flag : Flag + " " + Metavar;
}

// For ByteOption("min", ...) with the default "0" this gives "range 0..255; default: 0". Required
// and a default exclude each other.
std::string TOptionText::Notes() const {
    std::string Notes;
    const auto Add = [&](const std::string& N) { Notes += (Notes.empty() ? "" : "; ") + N; };
    if (!Range.empty()) Add("range " + Range);
    if (!Choices.empty()) {
        std::string List;
        for (const std::string& C : Choices) List += (List.empty() ? "" : ", ") + C;
        Add("one of " + List);
    }
    if (Required)
        Add("required");
    else if (!Default.empty())
        Add("default: " + Default);
    return Notes;
}

std::string TOptionText::Description() const {
    const std::string N = Notes();
    return N.empty() ? Help : Help + " [" + N + "]";
}

namespace {

// Breaks Text into lines of at most Width characters, each prefixed by Indent.
std::string Wrap(const std::string& Text, size_t Indent, size_t Width) {
    // Reading by words turns line breaks and runs of spaces in Text into single spaces. Indent
    // counts towards Width: with 6 and 92, a line holds 86 characters of text. A longer word gets
    // a line to itself, uncut.
    std::istringstream In(Text);
    std::string Word, Line, Out;
    while (In >> Word) {
        if (!Line.empty() && Indent + Line.size() + 1 + Word.size() > Width) {
            Out += std::string(Indent, ' ') + Line + "\n";
            Line.clear();
        }
        Line += (Line.empty() ? "" : " ") + Word;
    }
    // The last line is still waiting when the words run out; an empty Text gives no line at all.
    if (!Line.empty()) Out += std::string(Indent, ' ') + Line + "\n";
    return Out;
}

} // namespace

std::string FormatHelp(const std::string& Command, const std::string& Synopsis,
                       const std::string& Summary, const TOptions& Options) {
    std::string Out = "usage: effects " + Command + " [OPTIONS] " + Synopsis + "\n\n";
    Out += Wrap(Summary, 0, 92) + "\noptions:\n";
    for (const auto& O : Options) {
        const TOptionText T = DescribeOption(O);
        Out += "  " + T.Head() + "\n" + Wrap(T.Description(), 6, 92);
    }
    // Added by hand, because the constructor handles these two without a declaration.
    Out += "  -h, --help\n      show this help\n";
    return Out;
}
