// The tool's operations as the page offers them: the tool's own table, generated at build
// time by web/table/WriteTable.cpp (names, summaries, options with ranges and defaults).
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"

struct TWebCommand {
    std::string Name;
    std::string Synopsis;
    std::string Summary;
    TOptions Options;
};

const std::vector<TWebCommand>& WebTable();
