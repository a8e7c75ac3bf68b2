// Which vector instructions the processor offers, for the few loops that have a version for them.
//
// Every such loop computes each element with the same operations in the same order in all its
// versions (and the build contracts no multiply-adds), so the version only changes the speed, never
// a result. A stage picks the fastest version when it is made; tests may pick the baseline.
#pragma once

// Defined where the AVX2 versions are built: x86-64 with GCC or clang (vector types and the target
// attribute).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SONAVIX_HAVE_AVX2 1
#endif

namespace sonavix {

enum class isa {
  baseline,  // what every processor of the architecture runs (SSE2 on x86-64)
  avx2,      // x86-64 with AVX2: vectors of four doubles, three-operand instructions
};

// The best of the above that this processor runs.
isa fastestisa();

}  // namespace sonavix
