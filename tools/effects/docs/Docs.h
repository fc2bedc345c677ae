// effects-docs: docs/effects.1 and the tables of docs/cli.md, made from the tool's command
// table (the operation registry and the tool's file options), as --help is.
#pragma once

#include <string>
#include <vector>

#include "Commands.h"

using namespace effects;

// The tool's option groups that most commands take alike, which the docs describe once.
struct TOptionGroup {
    std::string Title;
    TOptions Options;
};
const std::vector<TOptionGroup>& FileOptionGroups();

// The group Option is described in, as a command declares it; nullptr when the command has
// one of its own (separate's --format) or it is no file option.
const TOptionGroup* FileGroupOf(const TOption& Option);

const TCommand& CommandNamed(const std::string& Name);

// The registry's arguments the tool offers for Operation, as its command declares them:
// where the tool differs from the registry (export's --size has no default) the docs say
// what the tool does.
TOptions ToolArguments(const TOperation& Operation);

// The whole of docs/effects.1.
std::string ManPage();

// The blocks of docs/cli.md between "<!-- generated: NAME -->" and "<!-- end generated -->".
const std::vector<std::string>& MarkdownBlocks();
std::string MarkdownBlock(const std::string& Name);
// Markdown with every generated block replaced and the text around them kept; throws
// std::runtime_error for a block missing, repeated, unknown or never ended.
std::string RewriteMarkdown(const std::string& Markdown);
