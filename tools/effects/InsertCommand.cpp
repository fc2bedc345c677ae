// insert: SOURCE TARGET OUTPUT.
#include "Commands.h"
#include "Session.h"

using namespace effects;

void RunInsert(const TArgs& A) {
    A.ExpectPositionals(3, 3, "SOURCE TARGET OUTPUT");
    const TOperation& O = OperationOf(A);
    const std::string& Output = A.Positionals()[2];
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    TSession S(A, {A.Positionals()[0], A.Positionals()[1]}, {Output});
    TImage Source = S.Load(A.Positionals()[0]);
    TImage Target = S.Load(A.Positionals()[1]);
    S.KeepMetadata(Target); // the output is the target with the source in it
    // The mask is read at target coordinates.
    S.ApplyMask(Target.Bitmap->Width(), Target.Bitmap->Height(), O.Fit);
    S.Operate("insert produced no result", [&] {
        return std::get<TInsertCall>(O.Call).Run(A, S.Effects(), *Source.Bitmap, *Target.Bitmap);
    });
    S.Save(*Target.Bitmap, Output, Source.HasAlpha || Target.HasAlpha);
    S.Finish();
}
