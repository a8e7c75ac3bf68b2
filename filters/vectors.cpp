/*
 * Asks the running processor for AVX2; builds without that version always answer baseline.
 */
#include "filters/vectors.h"

namespace sonavix {

isa fastestisa() {
#ifdef SONAVIX_HAVE_AVX2
  if (__builtin_cpu_supports("avx2")) return isa::avx2;
#endif
  return isa::baseline;
}

}  // namespace sonavix
