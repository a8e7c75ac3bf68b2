// Writes the demo recording the README's run command filters: a voice-like tone, a steady whistle,
// 50 Hz mains hum with harmonics and a few clicks, in noise. Mono, 16 bit, 11025 Hz.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "platform/soundfile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sonavix-makedemo OUTPUT.wav\n");
    return 2;
  }
  constexpr int rate = 11025;
  constexpr int seconds = 8;
  constexpr double twopi = 2.0 * std::numbers::pi;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<std::int16_t> samples(rate * seconds);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // A tone that moves between a few pitches, like a voice reading out numbers.
    const double pitch = 440.0 + 120.0 * std::floor(std::fmod(t * 2.0, 4.0));
    double x = 4000.0 * std::sin(twopi * pitch * t) * (0.6 + 0.4 * std::sin(twopi * 1.5 * t));
    x += 2500.0 * std::sin(twopi * 1750.0 * t);  // steady whistle
    for (int h = 1; h <= 6; ++h) x += 1500.0 / h * std::sin(twopi * 50.0 * h * t + h);  // hum
    x += noise(random);
    samples[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
  }
  for (const int at : {rate * 1 + 300, rate * 3 + 4000, rate * 5 + 777, rate * 6 + 9000}) {
    samples[at] = 30000;  // clicks
    samples[at + 1] = -28000;
  }
  sonavix::soundwriter writer;
  std::string err = writer.open(argv[1], sonavix::sampleformat::pcm16);
  if (err.empty()) err = writer.write(std::span<const std::int16_t>(samples));
  if (err.empty()) err = writer.commit();
  if (!err.empty()) {
    std::fprintf(stderr, "sonavix-makedemo: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
