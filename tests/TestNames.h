// Names for the cases of parameterized tests. Without them gtest numbers the cases and
// CMake shows each one's printed value instead: for a struct, its raw bytes, padding and
// pointers included, which change from build to build and with the byte order.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "effects/EffectsTypes.h"

namespace TestNames {

// Text as a gtest name: letters and digits kept, every other run of characters one '_'.
inline std::string Word(std::string_view Text) {
    std::string Out;
    for (const char C : Text) {
        // ASCII by hand: std::isalnum follows the locale
        const bool Keep =
            (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9');
        if (Keep)
            Out += C;
        else if (!Out.empty() && Out.back() != '_')
            Out += '_';
    }
    while (!Out.empty() && Out.back() == '_') Out.pop_back();
    return Out;
}

inline void Append(std::string& Out, std::string_view Text) {
    Out += Text;
}

// No bool: "1" says nothing; the caller picks the words for either value.
template <std::integral T>
requires(!std::same_as<T, bool>) void Append(std::string& Out, T Value) {
    if (Value < 0) Out += "Minus";
    // widened first so that the most negative value negates without overflow
    const auto Wide = static_cast<long long>(Value);
    Out += std::to_string(Wide < 0 ? -Wide : Wide);
}

inline void Append(std::string& Out, effects::TChannel Channel) {
    constexpr const char* Names[] = {"Blue", "Green", "Red", "Alpha"};
    Out += Names[Channel];
}

inline void Append(std::string& Out, const effects::TSelection& Selection) {
    bool Any = false;
    for (int c = effects::chBlue; c <= effects::chAlpha; ++c)
        if (Selection[static_cast<size_t>(c)]) {
            Append(Out, static_cast<effects::TChannel>(c));
            Any = true;
        }
    if (!Any) Out += "NoChannel";
}

inline void Append(std::string& Out, effects::TChangeType Type) {
    Out += Type == effects::ctEqual ? "Equal" : "NotEqual";
}

// A case's name from its fields, e.g. Name("Contrast", -100, "_Value", 50) gives
// "ContrastMinus100_Value50".
template <class... Parts> std::string Name(const Parts&... P) {
    std::string Out;
    (Append(Out, P), ...);
    return Word(Out);
}

// The name generator for tables whose cases carry their own Name.
struct ByName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& Info) const {
        return Word(Info.param.Name);
    }
};

} // namespace TestNames
