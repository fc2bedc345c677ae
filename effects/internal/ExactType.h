// Whether an object is exactly of class T, so that no virtual method of T is overridden.
// A step asks once per operation and may then call its auxiliary methods' arithmetic
// directly instead of through the virtual table for every pixel.
#pragma once

#include <typeinfo>

namespace effects {

template <class T> bool IsExactly(const T& Object) {
    return typeid(Object) == typeid(T);
}

} // namespace effects
