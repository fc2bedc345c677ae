// Per-channel arithmetic of the point operations, shared by the per-pixel steps and
// the row loops so the two cannot drift apart. Private to the library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Kernels {

inline uint8_t Fill(uint8_t V, bool Selected, uint8_t Value) {
    return Selected ? Value : V;
}
inline uint8_t Invert(uint8_t V) {
    return static_cast<uint8_t>(255 - V);
}
// Solarisation: 255 - V (the complement) where the pixel's mean is above the threshold.
inline uint8_t InvertIf(uint8_t V, bool Above) {
    return static_cast<uint8_t>(V ^ (Above ? 0xFF : 0));
}

inline uint8_t Clamp(int32_t V) {
    return static_cast<uint8_t>(std::clamp(V, 0, 255));
}

// Brightness: the low eight bits of the sum when wrapping, the clamped sum otherwise.
inline uint8_t Increase(uint8_t V, int32_t D, bool Wrap) {
    const int32_t Sum = V + D;
    return Wrap ? static_cast<uint8_t>(Sum & 0xFF) : Clamp(Sum);
}

// Contrast about 127. Any 16-bit increment is safe: |(127 - V) * D| < 128 * 32768.
inline uint8_t Contrast(uint8_t V, int32_t D) {
    const int32_t T = ((127 - V) * D) / 255; // truncates toward zero
    return Clamp(V - T);
}

// The part of a channel's distance from the mean (-255..255) that saturation keeps:
// Factor/255 of it, truncated toward zero.
inline int32_t SaturationShare(int32_t Distance, int32_t Factor) {
    return (Distance * Factor) / 255;
}
// The result lies between M and V, so it needs no clamping.
inline uint8_t Saturate(uint8_t V, int32_t M, int32_t Factor) {
    return static_cast<uint8_t>(M + SaturationShare(V - M, Factor));
}

// Nearest multiple of Factor (1..255). Rounds in the thread's current mode, which is
// ties-to-even unless the caller changed it.
inline uint8_t Posterize(uint8_t V, int32_t Factor) {
    const double N = std::nearbyint(static_cast<double>(V) / static_cast<double>(Factor));
    return static_cast<uint8_t>(std::clamp<int64_t>(static_cast<int64_t>(N) * Factor, 0, 255));
}

// Noise: the added draw minus the subtracted one, clamped.
inline uint8_t Disturb(uint8_t V, uint8_t Added, uint8_t Subtracted) {
    return Clamp(V + Added - Subtracted);
}

// Both ends belong to the range; a range with Min above Max holds nothing.
inline bool Inside(uint8_t V, uint8_t Min, uint8_t Max) {
    return Min <= V && V <= Max;
}
// A test used directly, or reversed.
inline bool Outcome(bool Test, bool Reversed) {
    return Test != Reversed;
}

} // namespace Kernels
