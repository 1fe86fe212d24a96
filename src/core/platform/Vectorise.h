#pragma once

// Hot loops are compiled for the baseline x86-64 and for AVX2, and the
// loader picks the one the processor runs (an ifunc), so that the package
// stays runnable on every x86-64 and still uses the wider registers where
// they exist. Elsewhere the loop is compiled once, as usual; so too under
// ThreadSanitizer, whose runtime is not ready when the loader runs the resolver.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)                    \
    && !defined(__SANITIZE_THREAD__)
#define VEX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEX_VECTOR_CLONES
#endif
