// Per-channel arithmetic of the point operations, shared by the per-pixel steps and
// the row loops so the two cannot drift apart. Private to the library.
#pragma once

#include <cstdint>

namespace Kernels {

inline uint8_t Fill(uint8_t V, bool Selected, uint8_t Value) { return Selected ? Value : V; }
inline uint8_t Invert(uint8_t V) { return static_cast<uint8_t>(255 - V); }

} // namespace Kernels
