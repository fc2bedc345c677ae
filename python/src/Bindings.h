// The module's parts.
#pragma once

#include <pybind11/pybind11.h>

namespace pyeffects {

void RegisterOperations(pybind11::module_& m);
void RegisterChannels(pybind11::module_& m);
void RegisterReference(pybind11::module_& m);
void RegisterFiles(pybind11::module_& m); // with the file-format library

} // namespace pyeffects
