// The vector types and the instruction-set versions of the few loops that have them, in one place.
//
// Which vector instructions the processor offers: every such loop computes each element with the
// same operations in the same order in all its versions (and the build contracts no multiply-adds),
// so the version only changes the speed, never a result. A stage picks the fastest version when it
// is made; tests may pick the baseline. A loop's versions are one template body compiled twice
// (`runversion` below): the baseline function and, where SONAVIX_HAVE_AVX2 is defined, one with
// the AVX2 target attribute, chosen at run time by the `isa` the caller holds.
//
// Here too the block sums shared by the FIR filter and the frequency shifter's Hilbert transformer
// (`tiledsums`); the predictor's versions are in filters/predictor.h, the peak filter's ranking's
// in its own unit.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "signal/waveiounit.h"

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

// The instruction-set dispatch: `k.template run<v>()` with v = `vectors`, in a function compiled
// for that instruction set. `run` and everything its loop calls must be always inlined
// ([[gnu::always_inline]]), so that the whole loop is compiled once for each version.
template <class kernel>
void baselineversion(kernel& k) {
  k.template run<isa::baseline>();
}

#ifdef SONAVIX_HAVE_AVX2
template <class kernel>
__attribute__((target("avx2"))) void avx2version(kernel& k) {
  k.template run<isa::avx2>();
}
#endif

template <class kernel>
void runversion(isa vectors, kernel& k) {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) return avx2version(k);
#endif
  (void)vectors;
  baselineversion(k);
}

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
                                               double* out, int count) {
  constexpr int lanes = sizeof(V) / sizeof(double);
  constexpr int k = tile / lanes;
  for (int i0 = 0; i0 < count; i0 += tile) {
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

// The sums as a kernel of runversion: tiles of 16 outputs in pairs, or of 32 in fours with AVX2.
template <typename Taps>
struct tiledsumskernel {
  const double* x;
  const double* c;
  Taps taps;
  int n;
  double* out;
  int count;
  template <isa version>
  [[gnu::always_inline]] void run() {
    if constexpr (version == isa::avx2) {
      tiledsumsof<double4, 32>(x, c, taps, n, out, count);
    } else {
      tiledsumsof<double2, 16>(x, c, taps, n, out, count);
    }
  }
};

// The sums in the version `vectors` (the same results with any), for `count` outputs (a multiple
// of 32: a whole block, or a part of one).
template <typename Taps>
void tiledsums(isa vectors, const double* x, const double* c, Taps taps, int n, double* out,
               int count = blocksize) {
  tiledsumskernel<Taps> k{x, c, taps, n, out, count};
  runversion(vectors, k);
}

}  // namespace sonavix
