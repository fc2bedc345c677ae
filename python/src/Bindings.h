// The module's parts, one per family of operations.
#pragma once

#include <pybind11/pybind11.h>

namespace pyeffects {

void RegisterPoint(pybind11::module_& m);
void RegisterFilters(pybind11::module_& m);
void RegisterGeometry(pybind11::module_& m);
void RegisterChannels(pybind11::module_& m);
void RegisterReference(pybind11::module_& m);
void RegisterFiles(pybind11::module_& m); // with the file-format library

} // namespace pyeffects
