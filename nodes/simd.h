// The one switch between the builder's vector kernels and their plain twins.
#pragma once

// SSE2 where the compiler targets it (every x86-64), unless the build asks
// for the plain path everywhere (cmake -DQUORBIT_NO_SIMD=ON), as processors
// without it take. Both paths give the same results; the tests run on each.
#if defined(__SSE2__) && !defined(QUORBIT_NO_SIMD)
#define QUORBIT_SSE2 1
#else
#define QUORBIT_SSE2 0
#endif

namespace quorbit {} // namespace quorbit
