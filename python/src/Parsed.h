// An operation of the registry and its arguments as Python gives them: text in the tool's
// syntax keyed by the registry's names, parsed by the tool's parser with Python's names in
// the messages.
#pragma once

#include <map>
#include <string>

#include "Arrays.h"
#include "Registry.h"

namespace pyeffects {

using TValues = std::map<std::string, std::string>;

class TParsed {
public:
    TParsed(const std::string& Name, const TValues& Values)
        : FOperation(Find(Name)), FOptions(FOperation.ArgumentsFor(fePython)),
          FArgs(PythonName(FOperation.Name), FOptions, Values, TNaming::Python) {
        FArgs.Check();
    }
    TParsed(const TParsed&) = delete;
    TParsed& operator=(const TParsed&) = delete;

    const TOperation& Operation() const { return FOperation; }
    const TArgs& Args() const { return FArgs; }
    std::string What() const { return PythonName(FOperation.Name); }
    // The mask array with the mask pixels of the arguments.
    TMaskArgs Mask(py::handle Array) const {
        return {py::reinterpret_borrow<py::object>(Array), FArgs.Pixel("positive-pixel"),
                FArgs.Pixel("negative-pixel")};
    }
    template <class TShape> auto Call() const { return std::get<TShape>(FOperation.Call).Run; }

private:
    static const TOperation& Find(const std::string& Name) {
        const TOperation* O = FindOperation(Name);
        if (!O || !(O->FrontEnds & fePython))
            throw py::value_error("unknown operation '" + Name + "'");
        return *O;
    }

    const TOperation& FOperation;
    TOptions FOptions; // FArgs reads it: declared, so built, before FArgs
    TArgs FArgs;
};

} // namespace pyeffects
