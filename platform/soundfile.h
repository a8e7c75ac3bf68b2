// Reading recordings as the engine's capture format (mono, 16 bit, 11025 Hz) and writing results,
// over libsndfile and libsoxr. Both stream: memory stays small whatever the length.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sonavix {

// Reads any file libsndfile reads as 11025 Hz mono 16-bit samples. Other rates are converted
// (libsoxr), other channel counts mixed down, other sample formats rounded (halves to even) and
// clipped to 16 bits.
class soundreader {
 public:
  soundreader();
  ~soundreader();
  soundreader(const soundreader&) = delete;
  soundreader& operator=(const soundreader&) = delete;

  // Empty on success, else a message naming the problem. "-" reads standard input. Sample rates
  // outside 1 kHz..1 MHz are refused.
  std::string open(const std::string& path);
  // The same from a descriptor (a pipe, standard input), read from where it stands; `name` for
  // messages ("-": standard input). The caller keeps the descriptor open while reading.
  std::string open(int fd, const std::string& name);
  // One line for each conversion the input needs ("converted from 44100 Hz", ...) and for what the
  // header says that the data does not bear out.
  const std::vector<std::string>& notices() const { return notices_; }
  // Input values that were not numbers or infinite, taken as 0 (float inputs only).
  std::int64_t nonfinite() const;
  // Samples the input gives at 11025 Hz, as its header says (for progress).
  std::int64_t frames() const { return frames_; }
  // Fills `out` from the start with the next samples; returns how many (0 at the end).
  std::size_t read(std::span<std::int16_t> out);
  // Once read() has reached the end: empty when the input gave all its header promised; else
  // what went wrong, with how much was read against what the header promised ("'x.flac' is
  // damaged: decoding stopped (flac decoder lost sync) after 19.69 s of the 60.00 s its header
  // promises; ..." or "'x.wav' ends after 30.00 s of the 60.00 s ...").
  std::string shortfall() const;

 private:
  void refill();
  void ended();
  std::string opened(const std::string& path);

  struct state;
  std::unique_ptr<state> s_;
  std::vector<std::string> notices_;
  std::int64_t frames_ = 0;
};

enum class sampleformat { pcm16, float32, float64 };

// Writes a mono 11025 Hz WAV file into a file descriptor (which stays open): the temporary of a
// resultfile (settings/resultfile.h), which puts it in place once it is whole, or a device or
// pipe. commit() completes the header.
class soundwriter {
 public:
  soundwriter();
  ~soundwriter();
  soundwriter(const soundwriter&) = delete;
  soundwriter& operator=(const soundwriter&) = delete;

  // `name` for messages; `expected` samples, as far as known: past 4 GB the file is RF64, and a
  // plain WAV file refuses to grow past its 4 GB limit.
  std::string open(int fd, const std::string& name, sampleformat format, std::int64_t expected);
  std::string write(std::span<const std::int16_t> samples);
  std::string write(std::span<const double> samples);  // float formats: values as they are
  std::string commit();

 private:
  struct state;
  template <typename sample>
  std::string put(std::vector<sample>& pending, std::span<const sample> samples, std::size_t width);
  std::unique_ptr<state> s_;
};

}  // namespace sonavix
