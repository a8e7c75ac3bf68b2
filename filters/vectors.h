// The vector types and the instruction-set versions of the few loops that have them, in one place.
//
// Which vector instructions the processor offers: every such loop computes each element with the
// same operations in the same order in all its versions (and the build contracts no multiply-adds),
// so the version only changes the speed, never a result. A stage picks the fastest version when it
// is made; tests may pick the baseline. A loop's versions are one template body compiled twice: the
// baseline function and, where SONAVIX_HAVE_AVX2 is defined, one with the AVX2 target attribute,
// chosen at run time by the `isa` the caller holds.
//
// Here too the block sums shared by the FIR filter and the frequency shifter's Hilbert transformer
// (`tiledsums`); the predictor's versions are in filters/predictor.h, the peak filter's ranking's
// in its own unit.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "audio/waveiounit.h"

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

// Vectors of doubles (GCC and clang; where the hardware has no vector that wide the compiler splits
// them). Every element is computed with exactly the operations a lone double would get.
typedef double double2 __attribute__((vector_size(16)));               // two side by side
typedef double double4 __attribute__((vector_size(32)));               // four side by side
typedef double double4u __attribute__((vector_size(32), aligned(8)));  // the same at any address
typedef long long int64x2 __attribute__((vector_size(16)));            // two 64-bit integers

// Sums of products over a whole block, the inner loop of the FIR filter and of the Hilbert
// transformer: out[i] = sum over u = 0..n-1 of x[i - taps[u]] c[taps[u]] for the 1024 outputs, each
// sum taken term by term in the order of u, as a one-sample filter takes it. `tile` outputs at a
// time are summed in vectors held in registers, so that every coefficient and every input loaded
// serves several outputs and no sum goes through memory.

// Taps 0, 1, 2, ... (every coefficient of a filter in turn), as an index list of the sums.
struct consecutivetaps {
  int operator[](int u) const { return u; }
};

template <typename V, int tile, typename Taps>
[[gnu::always_inline]] inline void tiledsumsof(const double* x, const double* c, Taps taps, int n,
                                               double* out) {
  constexpr int lanes = sizeof(V) / sizeof(double);
  constexpr int k = tile / lanes;
  for (int i0 = 0; i0 < blocksize; i0 += tile) {
    std::array<V, k> acc{};
    for (int u = 0; u < n; ++u) {
      // With consecutive taps every tap loads its own inputs: without this compiler barrier the
      // compiler would carry loads over to the tap after next (which reads them shifted by one
      // pair) and run out of registers doing so.
      if constexpr (std::is_same_v<Taps, consecutivetaps>) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
      }
      const int j = taps[u];
      V cv;
      for (int l = 0; l < lanes; ++l) cv[l] = c[j];
      const double* const p = x + i0 - j;
#pragma GCC unroll 16
      for (int q = 0; q < k; ++q) {
        V v;
        std::memcpy(&v, p + lanes * q, sizeof v);
        acc[q] = acc[q] + v * cv;
      }
    }
#pragma GCC unroll 16
    for (int q = 0; q < k; ++q) std::memcpy(out + i0 + lanes * q, &acc[q], sizeof(V));
  }
}

template <typename Taps>
void tiledsumsbaseline(const double* x, const double* c, Taps taps, int n, double* out) {
  tiledsumsof<double2, 16>(x, c, taps, n, out);
}

#ifdef SONAVIX_HAVE_AVX2
template <typename Taps>
__attribute__((target("avx2"))) void tiledsumsavx2(const double* x, const double* c, Taps taps,
                                                   int n, double* out) {
  tiledsumsof<double4, 32>(x, c, taps, n, out);
}
#endif

// The sums in the version `vectors` (the same results with any).
template <typename Taps>
void tiledsums(isa vectors, const double* x, const double* c, Taps taps, int n, double* out) {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) return tiledsumsavx2(x, c, taps, n, out);
#endif
  (void)vectors;
  tiledsumsbaseline(x, c, taps, n, out);
}

}  // namespace sonavix
