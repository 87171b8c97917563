#pragma once

// The hot pixel loops' wide paths: built for AVX2 function by function
// (KIVO_AVX2), taken only where the processor has it.
#define KIVO_AVX2 __attribute__((target("avx2")))

namespace kivo {

inline bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace kivo
