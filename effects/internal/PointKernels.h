// Per-channel arithmetic of the point operations, shared by the per-pixel steps and
// the row loops so the two cannot drift apart. Private to the library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace effects {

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

// Brightness, in two parts: what a channel adds and keeps, worked out once per call, then
// the byte. Wrapping keeps the low eight bits of the sum, which depend on the increment's
// low eight bits alone; clamping gives for any increment beyond 256 either way what it gives
// for 256. So the sum stays within 16 bits and a row of it vectorises.
struct TIncrease {
    int16_t Add;  // -256..256
    int16_t Keep; // FF: wrap, all ones: clamp
};
inline TIncrease IncreaseBy(int32_t D, bool Wrap) {
    if (Wrap) return TIncrease{static_cast<int16_t>(D & 0xFF), 0xFF};
    return TIncrease{static_cast<int16_t>(std::clamp(D, -256, 256)), -1};
}
inline uint8_t Increase(uint8_t V, TIncrease By) {
    // In 16 bits throughout: a vector lane then holds twice the channels of a 32-bit one.
    const auto Sum = static_cast<int16_t>((V + By.Add) & By.Keep);
    return static_cast<uint8_t>(std::min<int16_t>(std::max<int16_t>(Sum, 0), 255));
}
inline uint8_t Increase(uint8_t V, int32_t D, bool Wrap) {
    return Increase(V, IncreaseBy(D, Wrap));
}

// Contrast about 127. Any 16-bit increment is safe: |(127 - V) * D| < 128 * 32768.
inline uint8_t Contrast(uint8_t V, int32_t D) {
    const int32_t T = ((127 - V) * D) / 255; // truncates toward zero
    return Clamp(V - T);
}

// The part of a channel's distance from the mean that saturation keeps: Factor/255 of it,
// truncated toward zero, so the magnitude's share with the sign put back. Magnitude and
// Factor are bytes, their product stays below 2^16 and a row of it fits 16-bit lanes.
inline uint16_t ShareOf(uint16_t Magnitude, uint16_t Factor) {
    const auto Product = static_cast<uint16_t>(Magnitude * Factor);
#if defined(__wasm__)
    // clang leaves a division by a constant to the WebAssembly engine, and chromium's
    // divides (Saturation took 4.2 times the native time there, 1.4 times under node):
    // the quotient by 255 as a multiply and shift, exact for every 16-bit product.
    return static_cast<uint16_t>((uint32_t{Product} * 32897u) >> 23);
#else
    return static_cast<uint16_t>(Product / 255);
#endif
}
inline int32_t SaturationShare(int32_t Distance, int32_t Factor) {
    const auto F = static_cast<uint16_t>(Factor);
    return Distance < 0 ? -ShareOf(static_cast<uint16_t>(-Distance), F)
                        : ShareOf(static_cast<uint16_t>(Distance), F);
}
// The result lies between M and V, so it needs no clamping.
inline uint8_t Saturate(uint8_t V, int32_t M, int32_t Factor) {
    const auto Mean = static_cast<uint16_t>(M), F = static_cast<uint16_t>(Factor);
    return V < Mean ? static_cast<uint8_t>(Mean - ShareOf(static_cast<uint16_t>(Mean - V), F))
                    : static_cast<uint8_t>(Mean + ShareOf(static_cast<uint16_t>(V - Mean), F));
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
// Whether one channel's byte matches: its range test, used directly or reversed.
inline bool Matches(uint8_t V, uint8_t Min, uint8_t Max, bool Reversed) {
    return Outcome(Inside(V, Min, Max), Reversed);
}
// Whether a pixel's channel matches combine into a replacement: any channel taking part
// (alpha only with Alpha) matches, used directly or reversed.
inline bool AnyMatches(bool Blue, bool Green, bool Red, bool AlphaMatches, bool Alpha,
                       bool Reversed) {
    return Outcome(Blue | Green | Red | (Alpha & AlphaMatches), Reversed);
}

// The integer mean of Count (1..4) channel bytes summing to Sum; a constant Count lets the
// compiler divide without a division instruction.
inline int32_t Mean(int32_t Sum, int32_t Count) {
#if defined(__wasm__)
    // A multiply and shift in WebAssembly too (see ShareOf), exact for sums up to 4 x 255.
    if (Count == 3) return static_cast<int32_t>((static_cast<uint32_t>(Sum) * 43691u) >> 17);
#endif
    return Sum / Count;
}

} // namespace Kernels

} // namespace effects
