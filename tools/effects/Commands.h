// The subcommands: one per operation of the registry, with the tool's file options added,
// and info.
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"
#include "Registry.h"

using namespace effects;

struct TCommand {
    std::string Name;
    std::string Synopsis; // the file names after the options
    std::string Summary;
    TOptions Options; // complete, the tool's file options included
    void (*Run)(const TArgs& Args) = nullptr;
};

// In the order `effects --help` lists them.
const std::vector<TCommand>& AllCommands();

// The registry's operation that Args were parsed for.
const TOperation& OperationOf(const TArgs& Args);

// The runners of the operations whose files are not one INPUT and one OUTPUT.
void RunInsert(const TArgs& Args);
void RunSeparate(const TArgs& Args);
void RunAssemble(const TArgs& Args);
void RunImport(const TArgs& Args);
void RunExport(const TArgs& Args);
// The tool's own options of those commands.
TOptions SeparateOptions();
TOptions AssembleOptions();
TOptions ImportOptions();
TOptions ExportOptions();

void AddInfoCommand(std::vector<TCommand>& Commands);
