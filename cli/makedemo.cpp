// Writes the demo recording the README's run command filters: a voice-like tone, a steady whistle,
// 50 Hz mains hum with harmonics and a few clicks, in noise. Mono, 16 bit, 11025 Hz.
//
// Longer recordings (--seconds) repeat the pattern of clicks every eight seconds; they are written
// a second at a time, so an hour takes no more memory than the default eight seconds.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/soundfile.h"
#include "settings/resultfile.h"
#include "signal/waveiounit.h"

namespace {

constexpr int rate = sonavix::samplerate;  // the rate the filter runs at

// The demo's sound: sample `i` of the recording.
class demosignal {
 public:
  std::int16_t sample(long i) {
    constexpr double twopi = 2.0 * std::numbers::pi;
    const double t = static_cast<double>(i) / rate;
    // A tone that moves between a few pitches, like a voice reading out numbers.
    const double pitch = 440.0 + 120.0 * std::floor(std::fmod(t * 2.0, 4.0));
    double x = 4000.0 * std::sin(twopi * pitch * t) * (0.6 + 0.4 * std::sin(twopi * 1.5 * t));
    x += 2500.0 * std::sin(twopi * 1750.0 * t);  // steady whistle
    for (int h = 1; h <= 6; ++h) x += 1500.0 / h * std::sin(twopi * 50.0 * h * t + h);  // hum
    x += noise_(random_);
    // Clicks: a sharp pair at four places in every eight seconds.
    const long at = i % (8L * rate);
    for (const long c : {rate * 1L + 300, rate * 3L + 4000, rate * 5L + 777, rate * 6L + 9000}) {
      if (at == c) return 30000;
      if (at == c + 1) return -28000;
    }
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
  }

 private:
  std::mt19937 random_{7};
  std::normal_distribution<double> noise_{0.0, 300.0};
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes the demo recording: a voice-like tone, a steady whistle, 50 Hz mains hum "
      "with harmonics and clicks, in noise (mono, 16 bit, 11025 Hz WAV).",
      "sonavix-makedemo"};
  std::string output;
  long seconds = 8;
  app.add_option("OUTPUT", output, "The WAV file to write")->required();
  app.add_option("--seconds", seconds, "Length in seconds (default 8)")
      ->check(CLI::Range(1L, 24L * 3600));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "sonavix-makedemo: %s\nTry 'sonavix-makedemo --help'.\n", e.what());
    return 2;
  }

  // Written as every result of the tools is: into a temporary beside it, synced, then renamed
  // into place, so that a run that fails or is stopped leaves no half a file.
  demosignal signal;
  sonavix::resultfile file;
  sonavix::soundwriter writer;
  std::string err = file.prepare(output, false);
  if (err.empty())
    err = writer.open(file.fd(), output, sonavix::sampleformat::pcm16,
                      static_cast<std::int64_t>(seconds) * rate);
  std::vector<std::int16_t> chunk(rate);
  for (long s = 0; err.empty() && s < seconds; ++s) {
    for (int k = 0; k < rate; ++k) chunk[k] = signal.sample(s * rate + k);
    err = writer.write(std::span<const std::int16_t>(chunk));
  }
  if (err.empty()) err = writer.commit();
  if (err.empty()) err = file.commit();
  if (!err.empty()) {
    std::fprintf(stderr, "sonavix-makedemo: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
