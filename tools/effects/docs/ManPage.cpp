// docs/effects.1 in man(7) macros.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "Docs.h"
#include "Overview.h"

#ifndef EFFECTS_VERSION
// Used when the build does not define a version. It has to be a string literal, since ManPage
// joins it to its neighbours at compile time.
#define EFFECTS_VERSION "unknown"
#endif

using namespace effects;

namespace {

// Text for a troff text line: backslashes printed as such, every '-' a minus (so that
// options and names such as rough-blur can be copied from the page), other characters
// than ASCII by their code point, whatever encoding man's preprocessor assumes.
std::string Escape(const std::string& Text) {
    // Expects UTF-8 and throws on a byte that cannot start a character or on a character cut off
    // by the end of the text.
    std::string Out;
    for (size_t i = 0; i < Text.size(); ++i) {
        // Unsigned, since a plain char may be negative for bytes from 0x80 up and would then pass
        // the ASCII test.
        const auto C = static_cast<unsigned char>(Text[i]);
        if (C == '\\') {
            Out += "\\e";
        } else if (C == '-') {
            Out += "\\-";
        } else if (C < 0x80) {
            Out += static_cast<char>(C);
        } else {
            // The lead byte tells the length of the sequence. Bytes 0x80 to 0xBF only continue a
            // character, so they come out as length 1 and are refused.
            const size_t Length = C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : C >= 0xC0 ? 2 : 1;
            if (Length == 1 || i + Length > Text.size())
                throw std::runtime_error("text is not UTF-8: " + Text);
            // Keeps the lead byte's payload bits; each further byte adds six. For C3 A9, Length is
            // 2, C3 & 1F is 3, and 3 << 6 | 29 is E9 in hexadecimal, printed as \[u00E9].
            uint32_t Point = C & (0x7F >> Length);
            for (size_t k = 1; k < Length; ++k)
                Point = Point << 6 | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
            // One less than the length, because the loop's own step passes the last byte.
            i += Length - 1;
            // The longest result has six hexadecimal digits, 10 characters and the terminator, so
            // 16 is enough.
            char Name[16];
            std::snprintf(Name, sizeof Name, "\\[u%04X]", static_cast<unsigned>(Point));
            Out += Name;
        }
    }
    return Out;
}

// Takes plain text and escapes it before adding the font changes. The result must not go through
// Escape again, which would print the font changes as text. It ends by going back to roman, so it
// cannot be nested in Italic.
std::string Bold(const std::string& Text) {
    return "\\fB" + Escape(Text) + "\\fR";
}

std::string Italic(const std::string& Text) {
    return "\\fI" + Escape(Text) + "\\fR";
}

// A command line as synopses set it: words in capitals are to be replaced (italic), other
// words are typed as they stand (bold), brackets and the like stay roman.
std::string CommandLine(const std::string& Line) {
    // Cuts the line into runs of letters, digits, '-' and '_', and sets each run as a whole. In
    // "effects blur [OPTIONS] INPUT" the first two words turn bold, OPTIONS and INPUT italic, and
    // the brackets and spaces pass through Escape alone.
    std::string Out;
    for (size_t i = 0; i < Line.size();) {
        const auto IsWord = [&](size_t k) {
            return k < Line.size() && (std::isalnum(static_cast<unsigned char>(Line[k])) ||
                                       Line[k] == '-' || Line[k] == '_');
        };
        if (!IsWord(i)) {
            // Escape gets a single byte here, so the line has to be ASCII: one byte of a longer
            // UTF-8 character would make it throw.
            Out += Escape(std::string(1, Line[i++]));
            continue;
        }
        size_t End = i;
        while (IsWord(End)) ++End;
        const std::string Word = Line.substr(i, End - i);
        bool Capitals = false, Lower = false;
        for (char C : Word) {
            Capitals = Capitals || std::isupper(static_cast<unsigned char>(C));
            Lower = Lower || std::islower(static_cast<unsigned char>(C));
        }
        // Italic needs at least one capital and no small letter. A word of digits only, such as
        // 30, or a mixed one such as PREFIX-b is therefore bold.
        Out += Capitals && !Lower ? Italic(Word) : Bold(Word);
        i = End;
    }
    return Out;
}

// Collects the page source in the order of the calls. Escaping is the caller's task throughout,
// except in Option, which gets plain text.
class TPage {
public:
    // A request or macro, as it stands.
    void Macro(const std::string& Line) { FText += Line + "\n"; }
    // A line of text, already escaped: one that starts with a dot or an apostrophe would be
    // read as a request.
    void Text(const std::string& Line) {
        // The \& prints nothing but takes the first column, where troff looks for a request.
        FText += (!Line.empty() && (Line[0] == '.' || Line[0] == '\'') ? "\\&" : "") + Line + "\n";
    }
    // .TP takes the next source line as the tag and what follows as the indented body, so the tag
    // has to be written as exactly one line before the description.
    void Option(const TOptionText& T) {
        Macro(".TP");
        Text(T.Metavar.empty() ? Bold(T.Flag) : Bold(T.Flag) + " " + Italic(T.Metavar));
        Text(Escape(T.Description()));
    }
    const std::string& Result() const { return FText; }

private:
    std::string FText;
};

// A list of words as a sentence has them: "a", "a and b", "a, b and c".
std::string Series(const std::vector<std::string>& Items) {
    std::string Out;
    for (size_t i = 0; i < Items.size(); ++i)
        Out += (i == 0 ? "" : i + 1 == Items.size() ? " and " : ", ") + Items[i];
    return Out;
}

// Works on its own copy, so that a group's title can stand in the middle of a sentence while the
// heading keeps its capitals.
std::string Lower(std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// The file options a command takes, which OPTIONS describes: whole groups by their title,
// the rest by name.
std::string FileOptionsOf(const TCommand& Command) {
    // A group with three options of which the command takes two gives both names followed by "of
    // the" and the title; with all three, the title alone. A command without file options gives
    // "", and ManPage then leaves the sentence out.
    std::vector<std::string> Parts;
    for (const TOptionGroup& G : FileOptionGroups()) {
        std::vector<std::string> Taken;
        // Groups are compared by address, so FileGroupOf has to return pointers into the very list
        // FileOptionGroups hands out.
        for (const TOption& O : Command.Options)
            if (FileGroupOf(O) == &G) Taken.push_back(Bold(DescribeOption(O).Flag));
        // Comparing counts is enough as long as a command declares an option once.
        if (Taken.size() == G.Options.size())
            Parts.push_back("the " + Lower(G.Title));
        else if (!Taken.empty())
            Parts.push_back(Series(Taken) + " of the " + Lower(G.Title));
    }
    return Series(Parts);
}

// An empty What marks a command that continues the example before it, under the same heading text.
struct TExample {
    std::string What;
    std::string Line;
};

// Each is parsed against the command's options when the page is made, so that an example
// cannot outlive an option it uses.
const std::vector<TExample>& Examples() {
    static const std::vector<TExample> All{
        {"Blur a photo and write the result as PNG:",
         "effects blur --radius 5 photo.jpg blurred.png"},
        {"Blur many files at once, four at a time, into WebP files named after them:",
         "effects blur --radius 5 -j 4 photos/a.jpg photos/b.jpg -o small/%s.webp"},
        {"The negatives of scans, under the same names in negatives/:",
         "effects invert --channels rgb scans/a.png scans/b.png --out-dir negatives"},
        {"Invert only where a mask is opaque white:",
         "effects invert --mask face-mask.png photo.png out.png"},
        {"Turn by 30 degrees onto a white background:",
         "effects rotate-custom --angle 30 --background FFFFFFFF photo.png turned.png"},
        {"Hide a file in a picture, then read its 12 bytes back:",
         "effects import --data secret.txt photo.jpg carrier.png"},
        {"", "effects export --size 12 --data secret-again.txt carrier.png"},
        {"What the tool sees in a file:", "effects info photo.jpg carrier.png"},
    };
    // A line that no longer parses throws out of ManPage, so effects-docs reports it and writes no
    // page.
    for (const TExample& E : All) {
        std::vector<std::string> Words;
        for (size_t i = 0; i < E.Line.size();) {
            // For the last word find returns npos, which min turns into the end of the line; i
            // then passes the end and the loop stops. There is no quoting, so an argument in an
            // example cannot contain a space.
            const size_t End = std::min(E.Line.find(' ', i), E.Line.size());
            Words.push_back(E.Line.substr(i, End - i));
            i = End + 1;
        }
        // Word 0 is the program's own name, word 1 the operation.
        const TCommand& C = CommandNamed(Words.at(1));
        // The constructor refuses options the command does not declare, and Check parses the
        // values. The file names are merely kept: neither of the two tests how many there are.
        TArgs(C.Name, C.Options, std::vector<std::string>(Words.begin() + 2, Words.end())).Check();
    }
    return All;
}

} // namespace

// Text reaches the page escaped, through Escape, Bold, Italic or CommandLine; the macros are
// written raw. Since the whole page is built in memory first, an exception on the way leaves the
// old file alone.
std::string ManPage() {
    TPage P;
    P.Macro(".\\\" Made by effects-docs from the operation registry: run 'make docs' rather");
    P.Macro(".\\\" than edit it.");
    // The empty argument is the date: without one, the page does not change from day to day and
    // --check stays steady. A change of version does change the page.
    P.Macro(".TH EFFECTS 1 \"\" \"effects " EFFECTS_VERSION "\" \"User Commands\"");
    // Options and names must not be split at a hyphen, nor spread across the line.
    P.Macro(".nh");
    P.Macro(".ad l");
    P.Macro(".SH NAME");
    // "name \- purpose" on one line is the form from which whatis and apropos take their entries.
    P.Text("effects \\- " + Escape(ToolPurpose));

    P.Macro(".SH SYNOPSIS");
    // Without filling, each usage form keeps its own line; .fi turns filling back on for the text
    // after it.
    P.Macro(".nf");
    for (const std::string& Form : UsageForms()) P.Text(CommandLine(Form));
    P.Macro(".fi");

    P.Macro(".SH DESCRIPTION");
    for (const std::string& Line : FilesText()) P.Text(Escape(Line));
    P.Macro(".PP");
    P.Text("Each operation's options follow under " + Bold("OPERATIONS") +
           ", those most commands " + "share under " + Bold("OPTIONS") + "; " +
           CommandLine("effects OPERATION --help") + " prints them too.");

    P.Macro(".SH OPERATIONS");
    for (const TCommand& C : AllCommands()) {
        P.Macro(".SS " + Escape(C.Name));
        P.Text(CommandLine("effects " + C.Name + " [OPTIONS] " + C.Synopsis));
        P.Macro(".PP");
        P.Text(Escape(C.Summary));
        // Only options outside the file groups are described here; the shared ones are just named
        // below and described once under OPTIONS.
        for (const TOption& O : C.Options)
            if (!FileGroupOf(O)) P.Option(DescribeOption(O));
        const std::string Shared = FileOptionsOf(C);
        if (!Shared.empty()) {
            P.Macro(".PP");
            P.Text("Also takes " + Shared + " (see " + Bold("OPTIONS") + ").");
        }
    }

    P.Macro(".SH OPTIONS");
    P.Text("Options may come before, between or after the file names; " + Bold("--name") + " " +
           Italic("value") + " and " + Bold("--name=") + Italic("value") + " both work, and " +
           Bold("--") + " ends the options.");
    for (const TOptionGroup& G : FileOptionGroups()) {
        // The quotes keep a title of several words together as one argument. The title goes in
        // unescaped, so it must not contain a double quote or a backslash.
        P.Macro(".SS \"" + G.Title + "\"");
        for (const TOption& O : G.Options) P.Option(DescribeOption(O));
    }
    // Written by hand, as no command declares --help: TArgs recognises it by itself.
    P.Macro(".SS Help");
    P.Macro(".TP");
    P.Text(Bold("-h") + ", " + Bold("--help"));
    P.Text("print the command's options and stop");

    P.Macro(".SH \"EXIT STATUS\"");
    P.Macro(".TP");
    P.Macro(".B 0");
    P.Text("Success.");
    P.Macro(".TP");
    P.Macro(".B 1");
    // The two failure texts describe what main in main.cpp returns: 2 for a TUsageError or an
    // unknown operation, 1 for the other exceptions. They have to change together.
    P.Text(Escape("A failure: a missing, unreadable or undecodable input, a picture over "
                  "the limits, a mask smaller than the picture, an error from the component, an "
                  "output that cannot be written. In the batch form the other files are still "
                  "done."));
    P.Macro(".TP");
    P.Macro(".B 2");
    P.Text(Escape("A usage error, found before any file is read: an unknown operation or option, "
                  "a bad or missing value, the wrong number of file names, an output format the "
                  "tool does not write or an output option its format cannot use, an output "
                  "that would replace an input without --in-place."));
    P.Macro(".PP");
    P.Text(Escape("Every error is one line on standard error: effects: OPERATION: message."));

    P.Macro(".SH EXAMPLES");
    for (const TExample& E : Examples()) {
        // Without a heading text there is no new paragraph, so the command follows straight on the
        // one before.
        if (!E.What.empty()) {
            P.Macro(".PP");
            P.Text(Escape(E.What));
        }
        P.Macro(".RS");
        // Keeps a long command on the one line it is typed as.
        P.Macro(".nf");
        P.Text(Escape(E.Line));
        P.Macro(".fi");
        P.Macro(".RE");
    }

    P.Macro(".SH \"SEE ALSO\"");
    P.Text(Escape("docs/cli.md in the source tree, for the formats, the metadata, how outputs "
                  "are replaced and every option at length; docs/python.md for the Python "
                  "package."));
    return P.Result();
}
