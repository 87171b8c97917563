#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace kivo::test {

// n values in [-1, 1), the same for the same seed on every machine: inputs
// and weights for numeric kernels checked against a plain reference.
inline std::vector<float> randomValues(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

}  // namespace kivo::test
