// The subcommands: one per operation family, each with its option table.
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"

using namespace effects;

struct TCommand {
    std::string Name;
    std::string Synopsis; // the file names after the options
    std::string Summary;
    TOptions Options; // complete, common groups included
    void (*Run)(const TArgs& Args) = nullptr;
};

// In the order `effects --help` lists them.
const std::vector<TCommand>& AllCommands();

void AddColourCommands(std::vector<TCommand>& Commands);
void AddFilterCommands(std::vector<TCommand>& Commands);
void AddGeometryCommands(std::vector<TCommand>& Commands);
void AddChannelCommands(std::vector<TCommand>& Commands);
void AddStreamCommands(std::vector<TCommand>& Commands);
void AddInfoCommand(std::vector<TCommand>& Commands);
