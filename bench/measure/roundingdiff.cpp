// Compares two runs of the same recording through two builds (bench/measure/fir_rounding.sh runs
// it): the unrounded outputs (sonavix-filter --format double, scaled to +-1) and the 16-bit ones.
//
//   sonavix-roundingdiff A.double.wav B.double.wav A.pcm16.wav B.pcm16.wav
//
// Prints the largest difference of the unrounded outputs (in units of full scale), how many
// 16-bit samples differ, and of those how many have a rounding boundary (half a step, where
// rounding to the nearest step changes) between their two unrounded values, with the largest
// distance of such a pair from its boundary.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<double> readall(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "sonavix-roundingdiff: cannot read %s: %s\n", path.c_str(),
                 sf_strerror(nullptr));
    std::exit(1);
  }
  std::vector<double> x(static_cast<std::size_t>(info.frames) * info.channels);
  // 16-bit samples come back as the integers themselves, not scaled to +-1.
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  sf_readf_double(f, x.data(), info.frames);
  sf_close(f);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: sonavix-roundingdiff A.double.wav B.double.wav A.pcm16.wav B.pcm16.wav\n");
    return 2;
  }
  const std::vector<double> a = readall(argv[1]), b = readall(argv[2]);
  const std::vector<double> a16 = readall(argv[3]), b16 = readall(argv[4]);
  if (a.size() != b.size() || a16.size() != b16.size() || a.size() != a16.size()) {
    std::fprintf(stderr, "sonavix-roundingdiff: the files differ in length\n");
    return 1;
  }
  double largest = 0.0;
  std::size_t differ = 0, onboundary = 0, exactsame = 0;
  double farthest =
      0.0;  // of a differing pair, the larger distance of its values from the boundary
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
    if (a[i] == b[i]) ++exactsame;
    if (a16[i] == b16[i]) continue;
    ++differ;
    const double va = a[i] * 32768.0, vb = b[i] * 32768.0;
    const double boundary = std::floor(std::min(va, vb)) + 0.5;
    if (std::min(va, vb) <= boundary && boundary <= std::max(va, vb)) {
      ++onboundary;
      farthest = std::max({farthest, std::abs(va - boundary), std::abs(vb - boundary)});
    }
  }
  std::printf(
      "samples %zu, unrounded identical %zu, largest unrounded difference %.3g of full scale\n",
      a.size(), exactsame, largest);
  std::printf(
      "16-bit samples that differ: %zu, of them with a rounding boundary between the two "
      "unrounded values: %zu (farthest %.3g of a step from it)\n",
      differ, onboundary, farthest);
  return 0;
}
