/*
 * Builds the option groups that commands join into their own lists, taking shared options from
 * common helpers and adding the tool's own; each call returns a fresh list.
 */
#include "CommonOptions.h"

#include "Pictures.h"

using namespace effects;

TOptions GlobalOptions() {
    return Join({ToolReadingOptions(),
                 {{"timings", TValueType::Flag, "",
                   "print decode, operation and encode times to stderr"}}});
}

TOptions CompressionOptions() {
    return {CompressionOption()};
}

// In --help's order: the encoders' settings with the tool's choice of alpha among them.
TOptions OutputOptions(bool StandardOutput) {
    TOption Alpha{"output-alpha", TValueType::Choice, "MODE",
                  "alpha channel of a PNG or BMP output: auto keeps it when the input has "
                  "one, keep always writes it, drop never does",
                  "auto"};
    Alpha.Choices = {"auto", "keep", "drop"};
    TOptions Options = WritingOptions();
    // Index 2 makes it the third option, so WritingOptions must return at least two; with fewer
    // the iterator would run past the end.
    Options.insert(Options.begin() + 2, Alpha);
    if (StandardOutput) {
        TOption Format{"format", TValueType::Choice, "EXT",
                       "format of the output '-' (standard output)"};
        Format.Choices = OutputFormatNames();
        Options.push_back(Format);
    }
    return Options;
}
