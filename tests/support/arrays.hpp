#pragma once
// One-dimensional arrays of the model built from a list of values, as the
// tests set up records and module state.
#include <cstddef>
#include <vector>

#include "support/array.hpp"

namespace tavren::testing {

template <class T> tavren::Array1<T> arr(std::vector<T> v) {
    tavren::Array1<T> a(static_cast<int>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        a.flat(k) = v[k];
    return a;
}
inline tavren::Array1<float> floats(std::vector<float> v) {
    return arr(std::move(v));
}
inline tavren::Array1<int> ints(std::vector<int> v) {
    return arr(std::move(v));
}

} // namespace tavren::testing
