// The hum and whistle comparison's own program: makes the test material around a speech
// recording and measures what each filter left of it (bench/measure/humwhistle.sh runs it).
//
//   sonavix-humwhistle mix DIR     DIR/clean.wav -> the mixtures, each in both polarities
//   sonavix-humwhistle table DIR   DIR/<filter>.<input>.wav -> the comparison table
//
// Every disturbance is made twice, added to and subtracted from the same speech (or noise), and
// each filter runs on both: half the difference of its two outputs is what it left of the
// disturbance, half their sum what it made of the speech beside it. The residual of a hum
// harmonic or a whistle is its lock-in amplitude over the time after the first two seconds, at
// the true (drifting) phase the material was made with.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double rate = 11025.0;
constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double settle = 2.0;  // seconds before the residuals are measured
constexpr int harmonics = 10;

using signal = std::vector<double>;

signal readwav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "sonavix-humwhistle: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  signal x(static_cast<std::size_t>(info.frames) * info.channels);
  sf_read_double(f, x.data(), static_cast<sf_count_t>(x.size()));
  sf_close(f);
  if (info.channels != 1 || info.samplerate != 11025) {
    std::fprintf(stderr, "sonavix-humwhistle: %s is not mono 11025 Hz\n", path.c_str());
    std::exit(1);
  }
  for (double& v : x) v *= 32768.0;
  return x;
}

void writewav(const std::string& path, const signal& x) {
  SF_INFO info{};
  info.samplerate = 11025;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "sonavix-humwhistle: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<short> s(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    s[i] = static_cast<short>(std::clamp(std::nearbyint(x[i]), -32768.0, 32767.0));
  sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
}

// A line: its amplitude and its phase at every sample.
struct line {
  double amplitude;
  signal phase;
};

// Mains hum at f0 - 0.1 Hz rising evenly to f0 + 0.1 Hz: ten harmonics, 1200 k^-0.7 each. Or,
// `wandering`, a mains that swings +-0.2 Hz around f0 once in 25 s, fastest (0.05 Hz/s) at the
// start and half way.
std::vector<line> hum(double f0, std::size_t n, bool wandering = false) {
  std::vector<line> lines;
  for (int k = 1; k <= harmonics; ++k) {
    line l{1200.0 * std::pow(k, -0.7), signal(n)};
    double ph = 0.7 * k;
    for (std::size_t i = 0; i < n; ++i) {
      l.phase[i] = ph;
      const double t = static_cast<double>(i) / rate;
      const double f = wandering ? f0 + 0.2 * std::sin(twopi * t / 25.0)
                                 : f0 - 0.1 + 0.2 * static_cast<double>(i) / static_cast<double>(n);
      ph = std::fmod(ph + twopi * k * f / rate, twopi);
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// Three steady whistles (each drifting 0.05 Hz over the recording).
constexpr double whistlefreq[3] = {850.0, 1270.0, 2310.0};
constexpr double whistleamp[3] = {1500.0, 800.0, 1200.0};
std::vector<line> whistles(std::size_t n) {
  std::vector<line> lines;
  for (int w = 0; w < 3; ++w) {
    line l{whistleamp[w], signal(n)};
    double ph = 1.1 * w;
    for (std::size_t i = 0; i < n; ++i) {
      l.phase[i] = ph;
      const double f = whistlefreq[w] + 0.05 * static_cast<double>(i) / static_cast<double>(n);
      ph = std::fmod(ph + twopi * f / rate, twopi);
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

signal sum(const std::vector<line>& lines) {
  signal x(lines.front().phase.size(), 0.0);
  for (const line& l : lines)
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += l.amplitude * std::cos(l.phase[i]);
  return x;
}

// "CQ CQ DE TEST" over and over at 20 words a minute (60 ms dots), 700 Hz, amplitude 4000, 5 ms
// raised-cosine edges.
signal keyedcw(std::size_t n) {
  const char* code = "-.-. --.-  -.-. --.-  -.. .  - . ... -      ";
  std::vector<int> key;  // one value per dot length
  for (const char* c = code; *c != 0; ++c) {
    if (*c == '.') key.insert(key.end(), {1, 0});
    if (*c == '-') key.insert(key.end(), {1, 1, 1, 0});
    if (*c == ' ') key.insert(key.end(), {0, 0});
  }
  const int dot = static_cast<int>(0.06 * rate);
  const int edge = static_cast<int>(0.005 * rate);
  signal env(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) env[i] = key[(i / dot) % key.size()];
  // Raised-cosine edges: the envelope smoothed by a Hann kernel of the edge's length.
  signal smooth(n, 0.0);
  double wsum = 0.0;
  for (int j = 0; j < edge; ++j) wsum += 0.5 - 0.5 * std::cos(twopi * (j + 0.5) / edge);
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    for (int j = 0; j < edge; ++j)
      if (i >= static_cast<std::size_t>(j))
        acc += env[i - j] * (0.5 - 0.5 * std::cos(twopi * (j + 0.5) / edge));
    smooth[i] = acc / wsum;
  }
  signal x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = 4000.0 * smooth[i] * std::sin(twopi * 700.0 * i / rate);
  return x;
}

signal noise(std::size_t n) {
  std::mt19937 rng(23);
  std::normal_distribution<double> g(0.0, 400.0);
  signal x(n);
  for (double& v : x) v = g(rng);
  return x;
}

void writepair(const std::string& dir, const std::string& name, const signal& base,
               const signal& d) {
  signal p(base.size()), m(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    p[i] = base[i] + d[i];
    m[i] = base[i] - d[i];
  }
  writewav(dir + "/" + name + "p.wav", p);
  writewav(dir + "/" + name + "m.wav", m);
}

int mix(const std::string& dir) {
  const signal s = readwav(dir + "/clean.wav");
  const std::size_t n = s.size();
  writepair(dir, "hum50", s, sum(hum(50.0, n)));
  writepair(dir, "hum60", s, sum(hum(60.0, n)));
  writepair(dir, "wander50", s, sum(hum(50.0, n, true)));
  writepair(dir, "wander60", s, sum(hum(60.0, n, true)));
  writepair(dir, "whistle", s, sum(whistles(n)));
  writepair(dir, "cw", noise(n), keyedcw(n));
  return 0;
}

double rms(const signal& x) {
  double e = 0.0;
  for (double v : x) e += v * v;
  return std::sqrt(e / static_cast<double>(x.size()));
}

double db(double r) { return 20.0 * std::log10(r); }

// The lock-in amplitude of x along `phase` from `from` on.
double lockin(const signal& x, const signal& phase, std::size_t from) {
  double re = 0.0, im = 0.0;
  const std::size_t n = std::min(x.size(), phase.size());
  for (std::size_t i = from; i < n; ++i) {
    re += x[i] * std::cos(phase[i]);
    im += x[i] * std::sin(phase[i]);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n - from);
}

struct pair {
  signal left;    // what the filter left of the disturbance
  signal speech;  // what it made of what was beside it
};

bool exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

pair readpair(const std::string& dir, const std::string& filter, const std::string& input) {
  const signal p = readwav(dir + "/" + filter + "." + input + "p.wav");
  const signal m = readwav(dir + "/" + filter + "." + input + "m.wav");
  pair r{signal(p.size()), signal(p.size())};
  for (std::size_t i = 0; i < p.size(); ++i) {
    r.left[i] = 0.5 * (p[i] - m[i]);
    r.speech[i] = 0.5 * (p[i] + m[i]);
  }
  return r;
}

// Level change and waveform SNR of `out` against `ref`, dB.
void speechfigures(const signal& out, const signal& ref, double& level, double& snr) {
  double e = 0.0, r = 0.0, o = 0.0;
  const std::size_t n = std::min(out.size(), ref.size());
  for (std::size_t i = 0; i < n; ++i) {
    e += (out[i] - ref[i]) * (out[i] - ref[i]);
    r += ref[i] * ref[i];
    o += out[i] * out[i];
  }
  level = 10.0 * std::log10(o / r);
  snr = 10.0 * std::log10(r / std::max(e, 1e-30));
}

int table(const std::string& dir) {
  const signal clean = readwav(dir + "/clean.wav");
  const std::size_t n = clean.size();
  const auto from = static_cast<std::size_t>(settle * rate);

  std::printf(
      "Test material: %.1f s of speech at %.1f dBFS RMS; hum of ten harmonics (1200 k^-0.7)"
      " rising 0.2 Hz over the recording; whistles at 850, 1270, 2310 Hz (1500, 800, "
      "1200); keyed 700 Hz CW (4000) in noise (400 RMS). Residuals after %.0f s.\n\n",
      static_cast<double>(n) / rate, db(rms(clean) / 32768.0), settle);

  const char* humfilters[] = {"none", "chainhum", "soxnotch", "soxwide", "humcancel", "humauto"};
  for (const auto& [f0, wandering] : {std::pair{50.0, false}, std::pair{60.0, false},
                                      std::pair{50.0, true}, std::pair{60.0, true}}) {
    const std::string input =
        std::string(wandering ? "wander" : "hum") + (f0 == 50.0 ? "50" : "60");
    const std::vector<line> lines = hum(f0, n, wandering);
    std::printf("Hum %.0f Hz under speech, %s: attenuation (dB) at harmonic\n", f0,
                wandering ? "wandering +-0.2 Hz in 25 s (up to 0.05 Hz/s)" : "drifting 0.2 Hz");
    std::printf("%-11s", "filter");
    for (int k = 1; k <= harmonics; ++k) std::printf("%6d", k);
    std::printf("   min   speech beside: level  SNR\n");
    for (const char* filter : humfilters) {
      if (!exists(dir + "/" + filter + "." + input + "p.wav")) continue;
      const pair r = readpair(dir, filter, input);
      std::printf("%-11s", filter);
      double worst = 1e9;
      for (const line& l : lines) {
        const double a = db(l.amplitude / std::max(lockin(r.left, l.phase, from), 1e-9));
        worst = std::min(worst, a);
        std::printf("%6.1f", a);
      }
      double level = 0.0, snr = 0.0;
      speechfigures(r.speech, clean, level, snr);
      std::printf("%6.1f   %+19.2f %5.1f\n", worst, level, snr);
    }
    std::printf("\n");
  }

  const char* whistlefilters[] = {"none", "chaintone", "soxnotch", "soxwide", "whistle"};
  {
    const std::vector<line> lines = whistles(n);
    std::printf("Whistles under speech: attenuation (dB) at\n");
    std::printf("%-11s%8s%8s%8s   min   speech beside: level  SNR\n", "filter", "850", "1270",
                "2310");
    for (const char* filter : whistlefilters) {
      if (!exists(dir + "/" + filter + ".whistlep.wav")) continue;
      const pair r = readpair(dir, filter, "whistle");
      std::printf("%-11s", filter);
      double worst = 1e9;
      for (const line& l : lines) {
        const double a = db(l.amplitude / std::max(lockin(r.left, l.phase, from), 1e-9));
        worst = std::min(worst, a);
        std::printf("%8.1f", a);
      }
      double level = 0.0, snr = 0.0;
      speechfigures(r.speech, clean, level, snr);
      std::printf("%6.1f   %+19.2f %5.1f\n", worst, level, snr);
    }
    std::printf("\n");
  }

  std::printf("Clean speech through each filter, and keyed CW in noise\n");
  std::printf("%-11s %14s %9s %16s\n", "filter", "speech level", "SNR", "CW level");
  const signal cw = keyedcw(n);
  for (const char* filter : {"none", "chainhum", "humcancel", "humauto", "chaintone", "whistle",
                             "soxnotch", "soxwide"}) {
    const std::string path = dir + "/" + filter + ".clean.wav";
    if (!exists(path)) continue;
    double level = 0.0, snr = 0.0;
    speechfigures(readwav(path), clean, level, snr);
    std::printf("%-11s %+11.2f dB %6.1f dB", filter, level, snr);
    if (exists(dir + "/" + filter + ".cwp.wav")) {
      const pair r = readpair(dir, filter, "cw");
      std::printf(" %+13.2f dB", db(rms(r.left) / rms(cw)));
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "mix") return mix(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "table") return table(argv[2]);
  std::fprintf(stderr, "usage: sonavix-humwhistle mix|table DIR\n");
  return 2;
}
