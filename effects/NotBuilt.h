// Temporary: marks operations that are not built yet.
#pragma once
#include <string>
#include "../image/SysUtils.h"
[[noreturn]] inline void NotBuilt(const char* Name) {
    throw EAbstractError(std::string(Name) + " is not built yet");
}
