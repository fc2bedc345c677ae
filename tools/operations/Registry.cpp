/*
 * Collects the operations of five families into one table and finds entries in it by name. The
 * table is built on first use and stays constant, so every front end reads the same entries.
 * ApplyPicture runs an entry's function and picks the bitmap that holds the result.
 */
#include "Registry.h"

using namespace effects;

TOptions TOperation::ArgumentsFor(TFrontEnd FrontEnd) const {
    TOptions Offered;
    for (const TOption& O : Arguments)
        if (O.FrontEnds & FrontEnd) Offered.push_back(O);
    return Offered;
}

std::string TOperation::Headline() const {
    const size_t End = Summary.find(". ");
    // End + 1 keeps the full stop and drops the space after it.
    return End == std::string::npos ? Summary : Summary.substr(0, End + 1);
}

const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> All = [] {
        std::vector<TOperation> O;
        const auto Family = [&](void (*Add)(std::vector<TOperation>&), const char* Name) {
            const size_t First = O.size();
            Add(O);
            // Only the entries added since First get this family's name.
            for (size_t i = First; i < O.size(); ++i) O[i].Family = Name;
        };
        Family(AddFilterOperations, "filters");
        Family(AddColourOperations, "colour");
        Family(AddGeometryOperations, "geometry");
        Family(AddChannelOperations, "channels");
        Family(AddStreamOperations, "hidden data");
        return O;
    }();
    return All;
}

const TOperation* FindOperation(const std::string& Name) {
    for (const TOperation& O : Operations())
        if (O.Name == Name || PythonName(O.Name) == Name) return &O;
    return nullptr;
}

TBitmap* ApplyPicture(const TOperation& Operation, const TArgs& Args, TEffects& E, TBitmap& In,
                      TBitmap& Out) {
    // std::get throws std::bad_variant_access for any other kind of call, so callers test
    // IsPicture first.
    if (!std::get<TPictureCall>(Operation.Call).Run(Args, E, In, Out)) return nullptr;
    return Operation.Result == TResult::InPlace ? &In : &Out;
}
