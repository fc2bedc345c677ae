/*
 * Builds the command table on the first call, one family after another, and returns that same
 * vector on later calls.
 */
#include "Commands.h"

using namespace effects;

const std::vector<TCommand>& AllCommands() {
    static const std::vector<TCommand> Commands = [] {
        std::vector<TCommand> C;
        AddFilterCommands(C);
        AddColourCommands(C);
        AddGeometryCommands(C);
        AddChannelCommands(C);
        AddStreamCommands(C);
        AddInfoCommand(C);
        return C;
    }();
    return Commands;
}
