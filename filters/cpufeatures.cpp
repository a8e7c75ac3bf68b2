/*
 * Asks the processor at run time whether it offers AVX2.
 */
#include "filters/cpufeatures.h"

namespace sonavix {

isa fastestisa() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx2")) return isa::avx2;
#endif
  // Other compilers and architectures always end here.
  return isa::baseline;
}

}  // namespace sonavix
