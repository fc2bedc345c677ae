// A null bitmap or stream handed to an operation is refused with an exception naming the
// operation and the argument, before anything is touched. Private to the library.
#pragma once

namespace effects {

// Raises EInvalidGraphicOperation "Operation: Argument is null". Defined in Framework.cpp.
[[noreturn]] void RefuseNull(const char* Operation, const char* Argument);

inline void Require(const void* Value, const char* Operation, const char* Argument) {
    if (!Value) [[unlikely]]
        RefuseNull(Operation, Argument);
}

} // namespace effects
