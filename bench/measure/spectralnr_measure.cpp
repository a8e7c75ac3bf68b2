// The measuring side of bench/measure/spectralnr_compare.sh: makes the test material and measures
// what the noise reductions did to it. 16-bit mono WAV files at 11025 Hz.
//
//   spectralnr-measure mix CLEAN white|pink|shortwave SNR_DB SEED NOISY REFERENCE [CRASHES]
//       NOISY: 1.5 s of noise alone, then CLEAN plus noise at SNR_DB (the mean power of CLEAN
//       against the noise's); REFERENCE: CLEAN behind the same 1.5 s of silence. Short-wave
//       noise: white noise through a receiver's 300..2700 Hz passband with static crashes in it
//       (about 3 a second at random, each 2 to 20 ms long with a steep rise and a decay, its mean
//       power 10 to 20 dB over the band noise's); CRASHES marks the samples each crash covers
//       (1000 there, 0 elsewhere).
//   spectralnr-measure cw SNR_DB SEED NOISY REFERENCE [white|shortwave]
//       A keyed 700 Hz tone (CQ TEST in Morse at 20 words a minute, 5 ms edges) in white noise
//       (or short-wave noise): SNR_DB is the key-down power against the noise's; the same lead-in.
//   spectralnr-measure snr REFERENCE OUTPUT      -> "SNR SEGSNR LAG GAINDB"
//   spectralnr-measure pauses REFERENCE INPUT OUTPUT [CRASHES] -> "PAUSEDB CRASHDB LONGPAUSEDB"
//   spectralnr-measure bands INPUT OUTPUT        -> "LEVEL WORSTBAND BAND1 ... BAND17"
//   spectralnr-measure keying REFERENCE OUTPUT
//       -> "TONE CONTRAST MARKS/KEYMARKS EDGEMS WORSTMARKDB MARKSOUTSIDE1DB"
//   spectralnr-measure musical REFERENCE INPUT OUTPUT -> "KURTOSISRATIO DEEPKURTOSISRATIO"
//
// The output is first aligned with the reference (the lag of the largest cross-correlation
// within -64..1024 samples). The reference is scaled by the least-squares gain of the output on it
// (over the speech after the lead-in, GAINDB), so that an output merely turned down is not scored
// as cleaner. SNR: over the speech after the lead-in. Segmental SNR: 256-sample frames whose
// reference energy is within 40 dB of the loudest frame, each clamped to -10..35 dB, averaged.
// Pauses: the input's power against the output's over the 256-sample frames after the lead-in
// where the reference is silent, without the crashes' samples (PAUSEDB); the same over the
// crashes' samples in those frames (CRASHDB; "-" without CRASHES); the same as PAUSEDB over the
// pauses between words and phrases only, the reference's silences of 200 ms or more without 40 ms
// at either end (LONGPAUSEDB). Keying also gives each mark's
// level (the mean envelope over its interior against the clean tone's): the worst, and how many
// marks are more than 1 dB off. Musical noise: the kurtosis ratio of Uemura et al. (2009), the
// kurtosis of the power spectra (512-point Hann, bins 100 Hz..4 kHz, each bin's power divided by
// its mean) in the frames of noise alone (the reference silent, after the lead-in) of the output
// against the input's; above 1 the residual noise is more peaky than the input's (isolated tones).
// DEEPKURTOSISRATIO: the same over the frames at least 100 ms from the reference's speech, where
// no speech reaches into a filter's frames.
// Bands: Welch spectra (4096-point Hann, half overlap), third-octave bands 100 Hz to 4 kHz, output
// against input in dB.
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

// A biquad (Bristow-Johnson's cookbook), high-pass or low-pass at `hz` with Q 0.7071.
struct biquad {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  biquad(double hz, bool highpass) {
    const double w = 2.0 * std::numbers::pi * hz / rate, c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * std::sqrt(0.5)), a0 = 1.0 + alpha;
    b1 = (highpass ? -(1.0 + c) : 1.0 - c) / a0;
    b0 = b2 = (highpass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Short-wave noise: white noise with static crashes through a receiver's passband (fourth-order
// high-pass at 300 Hz and low-pass at 2700 Hz); `crashes` marks the samples of each crash (its
// length and 2 ms of the passband's ringing).
signal shortwave(std::size_t n, unsigned seed, std::vector<bool>& crashes) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::exponential_distribution<double> gap(3.0);  // crashes a second
  signal x(n);
  for (auto& v : x) v = g(rng);
  crashes.assign(n, false);
  for (double t = gap(rng); t * rate < static_cast<double>(n); t += gap(rng)) {
    const auto start = static_cast<std::size_t>(t * rate);
    const double length = (0.002 + 0.018 * u(rng)) * rate;
    const double leveldb = 10.0 + 10.0 * u(rng);
    // A rise over 0.3 ms, then a decay to a tenth of the amplitude at the end; the mean power
    // over the length is 10^(leveldb / 10) times the band noise's (before the passband, both
    // white).
    const double rise = 0.0003 * rate, tau = length / std::log(10.0);
    signal env(static_cast<std::size_t>(length) + 1);
    double meanpower = 0.0;
    for (std::size_t i = 0; i < env.size(); ++i) {
      const double di = static_cast<double>(i);
      env[i] = std::min(di / rise, 1.0) * std::exp(-di / tau);
      meanpower += env[i] * env[i];
    }
    meanpower /= static_cast<double>(env.size());
    const double k = std::sqrt(std::pow(10.0, leveldb / 10.0) / meanpower);
    for (std::size_t i = 0; i < env.size() && start + i < n; ++i)
      x[start + i] += k * env[i] * g(rng);
    for (std::size_t i = 0; i < env.size() + rate / 500 && start + i < n; ++i)
      crashes[start + i] = true;
  }
  biquad h1(300.0, true), h2(300.0, true), l1(2700.0, false), l2(2700.0, false);
  for (auto& v : x) v = l2(l1(h2(h1(v))));
  return x;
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
  for (int l = -64; l <= 1024; ++l) {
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

int snr(const signal& raw_ref, const signal& raw) {
  int lag = 0;
  const signal out = align(raw_ref, raw, lag);
  // The reference at the output's own level: its least-squares gain on the reference.
  double cross = 0.0, self = 0.0;
  for (std::size_t i = leadin; i < raw_ref.size(); ++i) {
    cross += raw_ref[i] * out[i];
    self += raw_ref[i] * raw_ref[i];
  }
  const double gain = cross > 0.0 ? cross / self : 1.0;
  signal ref(raw_ref);
  for (double& v : ref) v *= gain;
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
  std::printf("%.2f %.2f %d %.2f\n", 10.0 * std::log10(s / e), sum / count, lag,
              20.0 * std::log10(gain));
  return 0;
}

int pauses(const signal& ref, const signal& in, const signal& raw, const signal& mask,
           bool crashes) {
  int lag = 0;
  const signal out = align(ref, raw, lag);
  constexpr std::size_t frame = 256;
  double pin = 0.0, pout = 0.0, cin = 0.0, cout = 0.0;
  for (std::size_t f = leadin; f + frame <= std::min(ref.size(), in.size()); f += frame) {
    if (power(ref, f, f + frame) > 1e-2) continue;
    for (std::size_t i = f; i < f + frame; ++i) {
      if (mask[i] > 0.0) {
        cin += in[i] * in[i];
        cout += out[i] * out[i];
      } else {
        pin += in[i] * in[i];
        pout += out[i] * out[i];
      }
    }
  }
  std::printf("%.2f ", 10.0 * std::log10(pin / std::max(pout, 1e-9)));
  if (crashes)
    std::printf("%.2f ", 10.0 * std::log10(cin / std::max(cout, 1e-9)));
  else
    std::printf("- ");
  // The pauses between words and phrases: silent stretches of the reference of 200 ms or more,
  // without 40 ms at either end (where the speech beside them reaches into a filter's frames).
  const std::size_t shortest = rate / 5, edge = rate / 25;
  double lin = 0.0, lout = 0.0;
  std::size_t i = leadin;
  while (i < std::min(ref.size(), in.size())) {
    if (std::abs(ref[i]) > 0.5) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < std::min(ref.size(), in.size()) && std::abs(ref[j]) <= 0.5) ++j;
    if (j - i >= shortest && j < ref.size()) {
      for (std::size_t k = i + edge; k + edge < j; ++k) {
        if (mask[k] > 0.0) continue;
        lin += in[k] * in[k];
        lout += out[k] * out[k];
      }
    }
    i = j;
  }
  std::printf("%.2f\n", 10.0 * std::log10(lin / std::max(lout, 1e-9)));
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
  // Each mark's level over its interior against the clean tone's.
  double worstmark = 0.0;
  int outside = 0;
  for (std::size_t k = 0; k + 1 < keyedges.size(); ++k) {
    if (!key[static_cast<std::size_t>(keyedges[k])]) continue;  // a space's start
    const auto a = static_cast<std::size_t>(keyedges[k]) + guard;
    const auto b = static_cast<std::size_t>(keyedges[k + 1]) - guard;
    if (b <= a) continue;
    double r = 0.0, o = 0.0;
    for (std::size_t i = a; i < b; ++i) {
      r += er[i];
      o += eo[i];
    }
    const double d = 20.0 * std::log10(std::max(o, 1e-9) / r);
    if (std::abs(d) > std::abs(worstmark)) worstmark = d;
    if (std::abs(d) > 1.0) ++outside;
  }
  std::printf("%.2f %.1f %ld/%ld %.1f %.2f %d\n", 20.0 * std::log10(mo / mr),
              20.0 * std::log10(mo / spacerms), outmarks, keymarks, 1000.0 * edgeerr / rate,
              worstmark, outside);
  return 0;
}

// Kurtosis of the normalised power spectra over the frames where the reference is silent.
double kurtosis(const signal& ref, const signal& x, std::size_t guard) {
  constexpr int n = 512;
  radix2fft fft(n);
  std::vector<std::complex<double>> buf(n);
  const int lo = static_cast<int>(100.0 * n / rate), hi = static_cast<int>(4000.0 * n / rate);
  std::vector<std::vector<double>> frames;
  for (std::size_t start = leadin; start + n <= std::min(ref.size(), x.size()); start += n / 2) {
    if (power(ref, start > guard ? start - guard : 0, std::min(ref.size(), start + n + guard)) >
        1e-2)
      continue;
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
  std::printf("%.3f %.3f\n", kurtosis(ref, out, 0) / kurtosis(ref, in, 0),
              kurtosis(ref, out, rate / 10) / kurtosis(ref, in, rate / 10));
  return 0;
}

int run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "mix" && (argc == 8 || argc == 9)) {
    const signal clean = load(argv[2]);
    const std::string kind = argv[3];
    const std::size_t len = clean.size() + leadin;
    const auto seed = static_cast<unsigned>(std::atoi(argv[5]));
    std::vector<bool> crashes(len, false);
    const signal n = kind == "shortwave" ? shortwave(len, seed, crashes) : noise(kind, len, seed);
    mixup(clean, power(clean), std::atof(argv[4]), n, argv[6], argv[7]);
    if (argc == 9) {
      signal mask(len);
      for (std::size_t i = 0; i < len; ++i) mask[i] = crashes[i] ? 1000.0 : 0.0;
      save(argv[8], mask);
    }
    return 0;
  }
  if (cmd == "pauses" && (argc == 5 || argc == 6)) {
    const signal ref = load(argv[2]);
    return pauses(ref, load(argv[3]), load(argv[4]),
                  argc == 6 ? load(argv[5]) : signal(ref.size(), 0.0), argc == 6);
  }
  if (cmd == "cw" && (argc == 6 || argc == 7)) {
    const std::size_t len = rate * 12;
    const signal t = tone(len);
    const auto seed = static_cast<unsigned>(std::atoi(argv[3]));
    std::vector<bool> crashes;
    const signal n = argc == 7 && std::string(argv[6]) == "shortwave"
                         ? shortwave(len, seed, crashes)
                         : noise("white", len, seed);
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
