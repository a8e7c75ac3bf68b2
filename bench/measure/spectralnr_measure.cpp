// The measuring side of bench/measure/spectralnr_compare.sh: makes the test material and measures what the
// noise reductions did to it. 16-bit mono WAV files at 11025 Hz.
//
//   spectralnr-measure mix CLEAN white|pink SNR_DB SEED NOISY REFERENCE
//       NOISY: 1.5 s of noise alone, then CLEAN plus noise at SNR_DB (the mean power of CLEAN
//       against the noise's); REFERENCE: CLEAN behind the same 1.5 s of silence.
//   spectralnr-measure cw SNR_DB SEED NOISY REFERENCE
//       A keyed 700 Hz tone (CQ TEST in Morse at 20 words a minute, 5 ms edges) in white noise:
//       SNR_DB is the key-down power against the noise's; the same lead-in.
//   spectralnr-measure snr REFERENCE OUTPUT      -> "SNR SEGSNR LAG"
//   spectralnr-measure bands INPUT OUTPUT        -> "LEVEL WORSTBAND BAND1 ... BAND17"
//   spectralnr-measure keying REFERENCE OUTPUT   -> "TONE CONTRAST MARKS/KEYMARKS EDGEMS"
//   spectralnr-measure musical REFERENCE INPUT OUTPUT -> "KURTOSISRATIO"
//
// The output is first aligned with the reference (the lag of the largest cross-correlation
// within -64..512 samples). SNR: over the speech after the lead-in. Segmental SNR: 256-sample
// frames whose reference energy is within 40 dB of the loudest frame, each clamped to -10..35 dB,
// averaged. Musical noise: the kurtosis ratio of Uemura et al. (2009), the kurtosis of the power
// spectra (512-point Hann, bins 100 Hz..4 kHz, each bin's power divided by its mean) in the frames
// of noise alone (the reference silent, after the lead-in) of the output against the
// input's; above 1 the residual noise is more peaky than the input's (isolated tones). Bands: Welch
// spectra (4096-point Hann, half overlap), third-octave bands 100 Hz to 4 kHz, output against input
// in dB.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "filters/spectralnr.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using signal = std::vector<double>;
constexpr int rate = 11025;
constexpr int leadin = rate * 3 / 2;

signal load(const std::string& path) {
  const test::sound s = test::readsound(path);
  if (s.rate != rate || s.channels != 1) {
    std::fprintf(stderr, "%s: expected mono %d Hz\n", path.c_str(), rate);
    std::exit(1);
  }
  return s.samples;
}

void save(const std::string& path, const signal& x) {
  std::vector<std::int16_t> q(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    q[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(x[i]), -32768.0, 32767.0));
  test::writewav16(path, q, rate);
}

double power(const signal& x, std::size_t from = 0, std::size_t to = 0) {
  if (to == 0) to = x.size();
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += x[i] * x[i];
  return s / static_cast<double>(std::max<std::size_t>(1, to - from));
}

signal noise(const std::string& kind, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  signal x(n);
  // Pink: Paul Kellet's filter of white noise (within 0.05 dB of 1/f above 10 Hz at 44 kHz; at
  // 11025 Hz the slope holds from about 30 Hz up).
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (auto& v : x) {
    const double w = g(rng);
    if (kind == "pink") {
      b0 = 0.99886 * b0 + w * 0.0555179;
      b1 = 0.99332 * b1 + w * 0.0750759;
      b2 = 0.96900 * b2 + w * 0.1538520;
      b3 = 0.86650 * b3 + w * 0.3104856;
      b4 = 0.55000 * b4 + w * 0.5329522;
      b5 = -0.7616 * b5 - w * 0.0168980;
      v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
      b6 = w * 0.115926;
    } else {
      v = w;
    }
  }
  return x;
}

// Scales `n` so that the power of `ref` over it is snr dB, and adds it, behind its lead-in.
void mixup(const signal& clean, double refpower, double snrdb, signal n, const std::string& noisy,
           const std::string& reference) {
  const double k = std::sqrt(refpower / power(n) / std::pow(10.0, snrdb / 10.0));
  signal out(n.size()), ref(n.size(), 0.0);
  for (std::size_t i = 0; i < n.size(); ++i) {
    const double c = i >= static_cast<std::size_t>(leadin) ? clean[i - leadin] : 0.0;
    ref[i] = c;
    out[i] = c + k * n[i];
  }
  save(noisy, out);
  save(reference, ref);
}

// The output moved back by the lag at which it matches the reference best.
signal align(const signal& ref, const signal& out, int& lag) {
  double best = -1e300;
  lag = 0;
  for (int l = -64; l <= 512; ++l) {
    double s = 0.0;
    for (std::size_t i = leadin; i < ref.size(); i += 2) {
      const long j = static_cast<long>(i) + l;
      if (j >= 0 && j < static_cast<long>(out.size())) s += ref[i] * out[j];
    }
    if (s > best) {
      best = s;
      lag = l;
    }
  }
  signal a(ref.size(), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const long j = static_cast<long>(i) + lag;
    if (j >= 0 && j < static_cast<long>(out.size())) a[i] = out[j];
  }
  return a;
}

int snr(const signal& ref, const signal& raw) {
  int lag = 0;
  const signal out = align(ref, raw, lag);
  double s = 0.0, e = 0.0;
  for (std::size_t i = leadin; i < ref.size(); ++i) {
    s += ref[i] * ref[i];
    e += (ref[i] - out[i]) * (ref[i] - out[i]);
  }
  constexpr std::size_t frame = 256;
  std::vector<double> energy, segs;
  double loudest = 0.0;
  for (std::size_t f = leadin; f + frame <= ref.size(); f += frame) {
    double fs = 0.0, fe = 0.0;
    for (std::size_t i = f; i < f + frame; ++i) {
      fs += ref[i] * ref[i];
      fe += (ref[i] - out[i]) * (ref[i] - out[i]);
    }
    energy.push_back(fs);
    segs.push_back(std::clamp(10.0 * std::log10((fs + 1e-9) / (fe + 1e-9)), -10.0, 35.0));
    loudest = std::max(loudest, fs);
  }
  double sum = 0.0;
  int count = 0;
  for (std::size_t k = 0; k < segs.size(); ++k) {
    if (energy[k] < loudest * 1e-4) continue;
    sum += segs[k];
    ++count;
  }
  std::printf("%.2f %.2f %d\n", 10.0 * std::log10(s / e), sum / count, lag);
  return 0;
}

std::vector<double> welch(const signal& x) {
  constexpr int n = 4096;
  radix2fft fft(n);
  std::vector<double> psd(n / 2 + 1, 0.0);
  std::vector<std::complex<double>> buf(n);
  for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
    for (int i = 0; i < n; ++i)
      buf[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    fft.forward(buf);
    for (int k = 0; k <= n / 2; ++k) psd[k] += std::norm(buf[k]);
  }
  return psd;
}

int bands(const signal& in, const signal& raw) {
  int lag = 0;
  const signal out = align(in, raw, lag);
  const std::vector<double> a = welch(in), b = welch(out);
  const double level = 10.0 * std::log10(power(out, leadin) / power(in, leadin));
  std::string row;
  double worst = 0.0;
  for (int m = 0; m <= 16; ++m) {
    const double fc = 100.0 * std::pow(2.0, m / 3.0);
    const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
    double pa = 0.0, pb = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const double f = static_cast<double>(k) * rate / 4096.0;
      if (f >= lo && f < hi) {
        pa += a[k];
        pb += b[k];
      }
    }
    const double d = 10.0 * std::log10(pb / pa);
    if (std::abs(d) > std::abs(worst)) worst = d;
    char cell[32];
    std::snprintf(cell, sizeof cell, " %.2f", d);
    row += cell;
  }
  std::printf("%.2f %.2f%s\n", level, worst, row.c_str());
  return 0;
}

// The key: Morse of "CQ TEST" at 20 words a minute (a dot of 60 ms), repeated.
std::vector<bool> keypattern(std::size_t n) {
  const char* code = "-.-. --.- / - . ... - / ";
  std::vector<bool> units;
  for (const char* c = code; *c; ++c) {
    if (*c == '.') units.insert(units.end(), {true, false});
    if (*c == '-') units.insert(units.end(), {true, true, true, false});
    if (*c == ' ') units.insert(units.end(), {false, false});
    if (*c == '/') units.insert(units.end(), {false, false});
  }
  const std::size_t dot = rate * 60 / 1000;
  std::vector<bool> key(n, false);
  for (std::size_t i = leadin; i < n; ++i) key[i] = units[((i - leadin) / dot) % units.size()];
  return key;
}

signal tone(std::size_t n) {
  const std::vector<bool> key = keypattern(n);
  signal x(n);
  const double edge = rate * 0.005;
  double env = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    env = std::clamp(env + (key[i] ? 1.0 : -1.0) / edge, 0.0, 1.0);
    const double shaped = 0.5 - 0.5 * std::cos(std::numbers::pi * env);
    x[i] = 8000.0 * shaped * std::sin(2.0 * std::numbers::pi * 700.0 * i / rate);
  }
  return x;
}

// The 700 Hz envelope (amplitude) of x, a 10 ms moving average of the demodulated signal.
signal envelope(const signal& x) {
  std::vector<std::complex<double>> d(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    d[i] = x[i] * std::polar(2.0, -2.0 * std::numbers::pi * 700.0 * i / rate);
  const std::size_t w = rate / 100;
  signal e(x.size(), 0.0);
  std::complex<double> s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    s += d[i];
    if (i >= w) s -= d[i - w];
    if (i >= w / 2) e[i - w / 2] = std::abs(s) / static_cast<double>(w);
  }
  return e;
}

int keying(const signal& ref, const signal& raw) {
  int lag = 0;
  const signal out = align(ref, raw, lag);
  const std::vector<bool> key = keypattern(ref.size());
  const signal er = envelope(ref), eo = envelope(out);
  // Mark interiors (15 ms from each edge) and space interiors.
  const std::size_t guard = rate * 15 / 1000;
  double mr = 0, mo = 0, so = 0;
  long nm = 0, ns = 0;
  for (std::size_t i = leadin + guard; i + guard < ref.size(); ++i) {
    const bool steady = key[i - guard] == key[i] && key[i + guard] == key[i];
    if (!steady) continue;
    if (key[i]) {
      mr += er[i];
      mo += eo[i];
      ++nm;
    } else {
      so += eo[i] * eo[i];
      ++ns;
    }
  }
  mr /= nm;
  mo /= nm;
  const double spacerms = std::sqrt(so / ns);
  // Edges: the output envelope crossing half the mark level (with hysteresis) against the key's.
  std::vector<long> keyedges, outedges;
  for (std::size_t i = leadin + 1; i < ref.size(); ++i)
    if (key[i] != key[i - 1]) keyedges.push_back(static_cast<long>(i));
  bool on = false;
  for (std::size_t i = leadin; i < ref.size(); ++i) {
    if (!on && eo[i] > 0.6 * mo) {
      on = true;
      outedges.push_back(static_cast<long>(i));
    } else if (on && eo[i] < 0.4 * mo) {
      on = false;
      outedges.push_back(static_cast<long>(i));
    }
  }
  long keymarks = 0, outmarks = static_cast<long>((outedges.size() + 1) / 2);
  for (std::size_t k = 0; k < keyedges.size(); k += 2) ++keymarks;
  double edgeerr = 0.0;
  for (long e : keyedges) {
    long best = 1L << 40;
    for (long o : outedges) best = std::min(best, std::abs(o - e));
    edgeerr = std::max(edgeerr, static_cast<double>(best));
  }
  std::printf("%.2f %.1f %ld/%ld %.1f\n", 20.0 * std::log10(mo / mr),
              20.0 * std::log10(mo / spacerms), outmarks, keymarks, 1000.0 * edgeerr / rate);
  return 0;
}

// Kurtosis of the normalised power spectra over the frames where the reference is silent.
double kurtosis(const signal& ref, const signal& x) {
  constexpr int n = 512;
  radix2fft fft(n);
  std::vector<std::complex<double>> buf(n);
  const int lo = static_cast<int>(100.0 * n / rate), hi = static_cast<int>(4000.0 * n / rate);
  std::vector<std::vector<double>> frames;
  for (std::size_t start = leadin; start + n <= std::min(ref.size(), x.size()); start += n / 2) {
    if (power(ref, start, start + n) > 1e-2) continue;
    for (int i = 0; i < n; ++i)
      buf[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    fft.forward(buf);
    std::vector<double> p;
    for (int k = lo; k <= hi; ++k) p.push_back(std::norm(buf[k]));
    frames.push_back(std::move(p));
  }
  double m2 = 0.0, m4 = 0.0;
  std::size_t count = 0;
  for (int k = 0; k <= hi - lo && !frames.empty(); ++k) {
    double mean = 0.0;
    for (const auto& f : frames) mean += f[k];
    mean = std::max(mean / static_cast<double>(frames.size()), 1e-12);
    for (const auto& f : frames) {
      const double v = f[k] / mean;
      m2 += v * v;
      m4 += v * v * v * v;
      ++count;
    }
  }
  m2 /= static_cast<double>(std::max<std::size_t>(count, 1));
  m4 /= static_cast<double>(std::max<std::size_t>(count, 1));
  return m4 / std::max(m2 * m2, 1e-300);
}

int musical(const signal& ref, const signal& in, const signal& raw) {
  int lag = 0;
  const signal out = align(ref, raw, lag);
  std::printf("%.3f\n", kurtosis(ref, out) / kurtosis(ref, in));
  return 0;
}

int run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "mix" && argc == 8) {
    const signal clean = load(argv[2]);
    const signal n =
        noise(argv[3], clean.size() + leadin, static_cast<unsigned>(std::atoi(argv[5])));
    mixup(clean, power(clean), std::atof(argv[4]), n, argv[6], argv[7]);
    return 0;
  }
  if (cmd == "cw" && argc == 6) {
    const std::size_t len = rate * 12;
    const signal t = tone(len);
    const signal n = noise("white", len, static_cast<unsigned>(std::atoi(argv[3])));
    // Key-down power: half the square of the amplitude.
    const double keydown = 8000.0 * 8000.0 / 2.0;
    const double k = std::sqrt(keydown / power(n) / std::pow(10.0, std::atof(argv[2]) / 10.0));
    signal out(len);
    for (std::size_t i = 0; i < len; ++i) out[i] = t[i] + k * n[i];
    save(argv[4], out);
    save(argv[5], t);
    return 0;
  }
  if (cmd == "snr" && argc == 4) return snr(load(argv[2]), load(argv[3]));
  if (cmd == "bands" && argc == 4) return bands(load(argv[2]), load(argv[3]));
  if (cmd == "keying" && argc == 4) return keying(load(argv[2]), load(argv[3]));
  if (cmd == "musical" && argc == 5) return musical(load(argv[2]), load(argv[3]), load(argv[4]));
  std::fprintf(stderr, "usage: see the head of bench/measure/spectralnr_measure.cpp\n");
  return 2;
}

}  // namespace
}  // namespace sonavix

int main(int argc, char** argv) { return sonavix::run(argc, argv); }
