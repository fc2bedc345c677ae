// The compiled core of the Python package: one function per operation, taking the
// arguments as the package's wrappers (effects/_api.py) have checked and normalised them.
#include "Arrays.h"
#include "Bindings.h"

namespace pyeffects {

namespace {

void TranslateErrors() {
    // The library's own errors say what was wrong with the input.
    py::register_exception_translator([](std::exception_ptr P) {
        try {
            if (P) std::rethrow_exception(P);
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
    pyeffects::RegisterPoint(m);
    pyeffects::RegisterFilters(m);
    pyeffects::RegisterGeometry(m);
    pyeffects::RegisterChannels(m);
    pyeffects::RegisterReference(m);
#ifdef EFFECTS_PYTHON_WITH_IO
    pyeffects::RegisterFiles(m);
#endif
}
