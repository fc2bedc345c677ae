#include "Commands.h"

#include "Session.h"

using namespace effects;

namespace {

// INPUT OUTPUT, or the batch form: the registry's call between loading and saving.
void RunPicture(const TArgs& A) {
    const TOperation& O = OperationOf(A);
    RunImageCommand(
        A, O.Fit, O.Name + " produced no result",
        [&](TEffects& E, TBitmap& In, TBitmap& Out) { return ApplyPicture(O, A, E, In, Out); },
        O.Result, O.TargetSize, &O);
}

TCommand CommandOf(const TOperation& O) {
    const TOptions Arguments = O.ArgumentsFor(feTool);
    TCommand C{O.Name, O.Synopsis, O.Summary, {}, nullptr};
    // Every command that writes files may be asked to replace its inputs.
    const TOptions InPlace{InPlaceOption()};
    if (O.IsPicture()) {
        C.Options = Join({Arguments, OutputOptions(), GlobalOptions(), InPlace, BatchOptions()});
        C.Run = RunPicture;
    } else if (std::holds_alternative<TInsertCall>(O.Call)) {
        C.Options = Join({Arguments, OutputOptions(), GlobalOptions(), InPlace});
        C.Run = RunInsert;
    } else if (std::holds_alternative<TSeparateCall>(O.Call)) {
        C.Options =
            Join({SeparateOptions(), Arguments, OutputOptions(false), GlobalOptions(), InPlace});
        C.Run = RunSeparate;
    } else if (std::holds_alternative<TAssembleCall>(O.Call)) {
        C.Options =
            Join({AssembleOptions(), Arguments, OutputOptions(false), GlobalOptions(), InPlace});
        C.Run = RunAssemble;
    } else if (std::holds_alternative<TImportCall>(O.Call)) {
        C.Options =
            Join({ImportOptions(), Arguments, CompressionOptions(), GlobalOptions(), InPlace});
        C.Run = RunImport;
    } else {
        // The tool asks for the size import printed rather than fill the rest with whatever
        // the picture's low bits hold: --size has no default here.
        TOptions Own = Arguments;
        for (TOption& A : Own)
            if (A.Name == "size") A.Default.clear();
        C.Options = Join({ExportOptions(), Own, GlobalOptions(), InPlace});
        C.Run = RunExport;
    }
    return C;
}

} // namespace

const std::vector<TCommand>& AllCommands() {
    static const std::vector<TCommand> Commands = [] {
        std::vector<TCommand> C;
        for (const TOperation& O : Operations())
            if (O.FrontEnds & feTool) C.push_back(CommandOf(O));
        AddInfoCommand(C);
        return C;
    }();
    return Commands;
}

const TOperation& OperationOf(const TArgs& Args) {
    const TOperation* O = FindOperation(Args.Command());
    if (!O) throw std::logic_error("'" + Args.Command() + "' is no operation");
    return *O;
}
