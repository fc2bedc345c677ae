// The compiled core of the Python package: the registry's operations, run with the
// arguments the package's generated functions turn into the tool's syntax.
#include "Arrays.h"
#include "Bindings.h"
#include "CommandLine.h"

namespace pyeffects {

namespace {

void TranslateErrors() {
    // The library's own errors say what was wrong with the input.
    py::register_exception_translator([](std::exception_ptr P) {
        try {
            if (P) std::rethrow_exception(P);
        } catch (const TUsageError& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const TFailure& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const EBitmapError& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const EStreamError& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const EInvalidGraphicOperation& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const EInvalidGraphic& E) {
            PyErr_SetString(PyExc_ValueError, E.what());
        } catch (const effects::Exception& E) {
            PyErr_SetString(PyExc_RuntimeError, E.what());
        }
    });
}

} // namespace

} // namespace pyeffects

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled operations of the effects package; use the effects module.";
    pyeffects::TranslateErrors();
    pyeffects::RegisterOperations(m);
    pyeffects::RegisterChannels(m);
    pyeffects::RegisterReference(m);
#ifdef EFFECTS_PYTHON_WITH_IO
    pyeffects::RegisterFiles(m);
#endif
}
