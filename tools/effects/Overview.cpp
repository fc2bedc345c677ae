/*
 * Composes the general help text: the usage forms, a paragraph about files, then one line per
 * command. The two fixed parts are built on first use and kept in function statics, so the
 * references handed out stay valid. Overview puts its string together anew on each call and takes
 * the commands from AllCommands, so a new one is listed without a change here.
 */
#include "Overview.h"

#include "Commands.h"
#include "Pictures.h"

const char* const ToolPurpose = "apply the operations of the effects component to image files";

const std::vector<std::string>& UsageForms() {
    static const std::vector<std::string> Forms{
        "effects OPERATION [OPTIONS] INPUT... (-o PATTERN | --out-dir DIR) [-j N]",
        "effects OPERATION [OPTIONS] INPUT... OUTPUT", "effects OPERATION --help",
        "effects --version"};
    return Forms;
}

const std::vector<std::string>& FilesText() {
    // The formats and extensions from Effects::io's table, wrapped as the overview prints.
    static const std::vector<std::string> Lines = [] {
        const std::string Text =
            "Inputs are " + FormatNames() +
            " (told apart by their contents; - is standard input). The output's extension (" +
            OutputExtensions() +
            ") chooses its format; - is standard output with --format. EXIF, ICC profile and "
            "XMP go from the input to the output where its format holds them (--strip drops "
            "them).";
        std::vector<std::string> Wrapped;
        std::string Line;
        size_t At = 0;
        while (At < Text.size()) {
            const size_t Space = Text.find(' ', At);
            const std::string Word =
                Text.substr(At, Space == std::string::npos ? std::string::npos : Space - At);
            // The 1 is the joining space: 70 characters and a 3-letter word make 74 and stay
            // together, a 4-letter word starts a new line. A word longer than 74 gets a line of
            // its own, uncut.
            if (!Line.empty() && Line.size() + 1 + Word.size() > 74) {
                Wrapped.push_back(Line);
                Line.clear();
            }
            Line += (Line.empty() ? "" : " ") + Word;
            At = Space == std::string::npos ? Text.size() : Space + 1;
        }
        if (!Line.empty()) Wrapped.push_back(Line);
        return Wrapped;
    }();
    return Lines;
}

std::string Overview() {
    std::string Out;
    for (const std::string& Form : UsageForms())
        Out += (Out.empty() ? "usage: " : "       ") + Form + "\n";
    Out += "\n";
    for (const std::string& Line : FilesText()) Out += Line + "\n";
    Out += "\noperations:\n";
    for (const TCommand& C : AllCommands()) {
        // The first sentence of the summary.
        const size_t End = C.Summary.find(". ");
        // End + 1 keeps the period and drops the space after it.
        const std::string Summary =
            End == std::string::npos ? C.Summary : C.Summary.substr(0, End + 1);
        std::string Name = C.Name;
        // The test matters because resize would cut a name longer than 18.
        if (Name.size() < 18) Name.resize(18, ' ');
        Out += "  " + Name + " " + Summary + "\n";
    }
    return Out;
}
