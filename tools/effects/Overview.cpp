#include "Overview.h"

#include "Commands.h"

const char* const ToolPurpose = "apply the operations of the effects component to image files";

const std::vector<std::string>& UsageForms() {
    static const std::vector<std::string> Forms{
        "effects OPERATION [OPTIONS] INPUT... (-o PATTERN | --out-dir DIR) [-j N]",
        "effects OPERATION [OPTIONS] INPUT... OUTPUT", "effects OPERATION --help",
        "effects --version"};
    return Forms;
}

const std::vector<std::string>& FilesText() {
    static const std::vector<std::string> Lines{
        "Inputs are PNG, JPEG, BMP, WebP, TIFF or GIF (told apart by their",
        "contents; - is standard input). The output's extension (.png, .jpg,",
        ".jpeg, .bmp, .webp, .tif, .tiff) chooses its format; - is standard output",
        "with --format. EXIF, ICC profile and XMP go from the input to the output",
        "where its format holds them (--strip drops them)."};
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
        const std::string Summary =
            End == std::string::npos ? C.Summary : C.Summary.substr(0, End + 1);
        std::string Name = C.Name;
        if (Name.size() < 18) Name.resize(18, ' ');
        Out += "  " + Name + " " + Summary + "\n";
    }
    return Out;
}
