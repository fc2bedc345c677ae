/*
 * Looks up what the generated docs say about commands and options. Options are matched by their
 * full description, so a command's own variant of a file option falls outside the shared groups.
 * Tool arguments follow the registry's order but carry the command's declarations.
 */
#include "Docs.h"

#include <stdexcept>

#include "Batch.h"
#include "CommonOptions.h"

using namespace effects;

const std::vector<TOptionGroup>& FileOptionGroups() {
    // Static, so the pointers FileGroupOf returns stay valid.
    static const std::vector<TOptionGroup> Groups{{"Output options", OutputOptions()},
                                                  {"Global options", GlobalOptions()},
                                                  {"In-place option", {InPlaceOption()}},
                                                  {"Batch options", BatchOptions()}};
    return Groups;
}

const TOptionGroup* FileGroupOf(const TOption& Option) {
    const TOptionText Text = DescribeOption(Option);
    for (const TOptionGroup& G : FileOptionGroups())
        for (const TOption& O : G.Options)
            if (DescribeOption(O) == Text) return &G;
    return nullptr;
}

const TCommand& CommandNamed(const std::string& Name) {
    for (const TCommand& C : AllCommands())
        if (C.Name == Name) return C;
    throw std::logic_error("no command " + Name);
}

TOptions ToolArguments(const TOperation& Operation) {
    const TCommand& Command = CommandNamed(Operation.Name);
    TOptions Arguments;
    // An argument the command does not declare is dropped silently.
    for (const TOption& A : Operation.ArgumentsFor(feTool))
        for (const TOption& O : Command.Options)
            if (O.Name == A.Name) Arguments.push_back(O);
    return Arguments;
}
