// The generated blocks of docs/cli.md: the operations by family, and their arguments.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "Docs.h"

using namespace effects;

namespace {

// RewriteMarkdown looks for this at the start of a line; its error messages quote it as well.
const std::string EndMarker = "<!-- end generated -->";

// Text in a table cell: what Markdown would read as markup or as the cell's end, escaped.
std::string Cell(const std::string& Text) {
    // For example, a|b_c becomes a\|b\_c.
    std::string Out;
    for (char C : Text) {
        if (C == '\\' || C == '|' || C == '*' || C == '_' || C == '`' || C == '<' || C == '[')
            Out += '\\';
        Out += C;
    }
    return Out;
}

// Code in a table cell; only the cell's end needs escaping there.
std::string Code(const std::string& Text) {
    // Empty text gives an empty cell rather than a pair of bare backticks.
    if (Text.empty()) return "";
    std::string Out = "`";
    for (char C : Text) {
        // A backtick would end the code span early, and a backslash does not escape it there, so
        // such text is refused.
        if (C == '`') throw std::logic_error("a backtick in " + Text);
        // A table is split into cells before code spans are read, so a bar must be escaped even
        // inside code.
        Out += C == '|' ? "\\|" : std::string(1, C);
    }
    return Out + "`";
}

// An empty cell takes a single space: a, nothing and b give "| a | | b |".
std::string Row(const std::vector<std::string>& Cells) {
    std::string Out = "|";
    for (const std::string& C : Cells) Out += C.empty() ? " |" : " " + C + " |";
    return Out + "\n";
}

std::string Header(const std::vector<std::string>& Titles) {
    // Markdown needs one rule cell per title, or it does not take the lines as a table.
    std::string Rule = "|";
    for (size_t i = 0; i < Titles.size(); ++i) Rule += "---|";
    return Row(Titles) + Rule + "\n";
}

std::string CodeList(const std::vector<std::string>& Items) {
    std::string Out;
    for (const std::string& I : Items) Out += (Out.empty() ? "" : ", ") + Code(I);
    return Out;
}

// The registry's family, or files for the tool's own commands (info).
std::string FamilyOf(const TCommand& C) {
    // A command that is not in the registry has no operation, so the lookup gives null.
    const TOperation* O = FindOperation(C.Name);
    return O ? O->Family : "files";
}

// One row per run of commands of one family with the same files; the family is named on
// the first of its rows.
std::string OperationsBlock() {
    std::string Out = Header({"Family", "Operations", "Files"});
    const std::vector<TCommand>& All = AllCommands();
    std::string LastFamily;
    // The step is at the end, i = End. The command at i always matches itself, so End moves by at
    // least one and the loop ends.
    for (size_t i = 0; i < All.size();) {
        const std::string Family = FamilyOf(All[i]);
        std::vector<std::string> Names;
        size_t End = i;
        // Only neighbours are joined: the same family and synopsis coming back after a different
        // command starts a new row.
        for (; End < All.size() && FamilyOf(All[End]) == Family &&
               All[End].Synopsis == All[i].Synopsis;
             ++End)
            Names.push_back(All[End].Name);
        Out +=
            Row({Family == LastFamily ? "" : Cell(Family), CodeList(Names), Code(All[i].Synopsis)});
        LastFamily = Family;
        i = End;
    }
    return Out;
}

// A range wins over choices; with neither, the cell is empty.
std::string Values(const TOptionText& T) {
    return T.Range.empty() ? CodeList(T.Choices) : Code(T.Range);
}

std::string DefaultOf(const TOptionText& T) {
    return T.Required ? "required" : Code(T.Default);
}

// Arguments that several operations take alike are listed once, with the operations that
// take them; each family's table then has the operations' own.
std::string ArgumentsBlock() {
    struct TShared {
        TOptionText Text;
        std::vector<std::string> Operations;
    };
    std::vector<TShared> Shared;
    std::vector<const TOperation*> Offered;
    for (const TOperation& O : Operations()) {
        // Operations not offered by the tool are left out here, so they count neither as takers
        // nor as exceptions below.
        if (!(O.FrontEnds & feTool)) continue;
        Offered.push_back(&O);
        for (const TOption& A : ToolArguments(O)) {
            const TOptionText T = DescribeOption(A);
            // The whole description is compared, so the same flag with another default or help
            // text is a separate entry and stays in its operations' own tables.
            auto It = std::find_if(Shared.begin(), Shared.end(),
                                   [&](const TShared& S) { return S.Text == T; });
            // Inserting may move the vector's storage, so It is taken anew from the result.
            if (It == Shared.end()) It = Shared.insert(Shared.end(), {T, {}});
            It->Operations.push_back(O.Name);
        }
    }
    const auto IsShared = [&](const TOptionText& T) {
        // Shared also holds arguments with a single taker; more than one is what makes an argument
        // shared.
        for (const TShared& S : Shared)
            if (S.Text == T) return S.Operations.size() > 1;
        return false;
    };

    // An argument most operations take is named by the few that do not.
    const auto Takers = [&](const std::vector<std::string>& Names) {
        std::vector<std::string> Others;
        for (const TOperation* O : Offered)
            if (std::find(Names.begin(), Names.end(), O->Name) == Names.end())
                Others.push_back(O->Name);
        if (Others.empty()) return std::string("all");
        // The shorter list is used: of 10 operations, 8 takers print as "all but" the other 2,
        // while 5 takers are listed, since 5 is not fewer than 5.
        return Others.size() < Names.size() ? "all but " + CodeList(Others) : CodeList(Names);
    };
    std::string Out = "Arguments that several operations take alike:\n\n" +
                      Header({"Argument", "Values", "Default", "Help", "Operations"});
    for (const TShared& S : Shared)
        if (S.Operations.size() > 1)
            Out += Row({Code(S.Text.Head()), Values(S.Text), DefaultOf(S.Text), Cell(S.Text.Help),
                        Takers(S.Operations)});

    std::string Family;
    for (const TOperation* O : Offered) {
        // A heading is written whenever the family changes, so operations of one family must be
        // neighbours in the registry to share a table.
        if (O->Family != Family) {
            Family = O->Family;
            Out += "\n#### " + Family + "\n\n" +
                   Header({"Operation", "Argument", "Values", "Default", "Help"});
        }
        // Shared arguments are gathered by flag for one closing row. First stays true until a row
        // has carried the operation's name.
        std::vector<std::string> Also;
        bool First = true;
        for (const TOption& A : ToolArguments(*O)) {
            const TOptionText T = DescribeOption(A);
            if (IsShared(T)) {
                Also.push_back(T.Flag);
                continue;
            }
            Out += Row({First ? Code(O->Name) : "", Code(T.Head()), Values(T), DefaultOf(T),
                        Cell(T.Help)});
            First = false;
        }
        // If the operation has rows of its own this one continues them with "and"; otherwise it
        // carries the name itself. An operation without arguments still gets a row, saying "none".
        if (!Also.empty())
            Out += Row({First ? Code(O->Name) : "", (First ? "" : "and ") + CodeList(Also), "", "",
                        "shared: see above"});
        else if (First)
            Out += Row({Code(O->Name), "none", "", "", ""});
    }
    return Out;
}

} // namespace

const std::vector<std::string>& MarkdownBlocks() {
    static const std::vector<std::string> Names{"operations", "arguments"};
    return Names;
}

std::string MarkdownBlock(const std::string& Name) {
    if (Name == "operations") return OperationsBlock();
    if (Name == "arguments") return ArgumentsBlock();
    throw std::runtime_error("no generated block '" + Name + "'");
}

std::string RewriteMarkdown(const std::string& Markdown) {
    const std::string Begin = "<!-- generated: ";
    std::map<std::string, int> Seen;
    std::string Out;
    for (size_t i = 0; i < Markdown.size();) {
        // A line keeps its newline, so copying lines gives back the text exactly; the last one may
        // have none.
        size_t End = Markdown.find('\n', i);
        End = End == std::string::npos ? Markdown.size() : End + 1;
        const std::string Line = Markdown.substr(i, End - i);
        Out += Line;
        i = End;
        // rfind from position 0 is a prefix test: a marker that is indented or in mid-line is
        // ordinary text.
        if (Line.rfind(Begin, 0) != 0) continue;
        const size_t Close = Line.find(" -->");
        if (Close == std::string::npos) throw std::runtime_error("unclosed marker " + Line);
        const std::string Name = Line.substr(Begin.size(), Close - Begin.size());
        if (++Seen[Name] > 1) throw std::runtime_error("block '" + Name + "' comes twice");
        // From the newline that ends the marker, so that an empty block is found too.
        const size_t Stop = Markdown.find("\n" + EndMarker, i - 1);
        if (Stop == std::string::npos)
            throw std::runtime_error("block '" + Name + "' has no " + EndMarker);
        // Blank lines set the block off from the markers, as Markdown needs around a table.
        Out += '\n';
        Out += MarkdownBlock(Name);
        Out += '\n';
        // Skips the old block and resumes at the end marker, which the next pass copies as an
        // ordinary line. Rewriting a second time therefore changes nothing.
        i = Stop + 1;
    }
    // Unknown names have already failed in MarkdownBlock; this catches the known ones that never
    // appeared.
    for (const std::string& Name : MarkdownBlocks())
        if (!Seen.count(Name))
            throw std::runtime_error("no block <!-- generated: " + Name + " --> ... " + EndMarker);
    return Out;
}
