// Test helpers: temporary directories, reading files whole, small WAV files through libsndfile,
// and running the command-line tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "signal/waveiounit.h"

namespace sonavix::test {

// A fresh directory under the system's temporary directory, removed with the object.
class tempdir {
 public:
  tempdir();
  ~tempdir();
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file's whole content ("" when it does not exist).
std::string readtext(const std::string& path);

// Writes 16-bit samples (interleaved when channels > 1).
void writewav16(const std::string& path, const std::vector<std::int16_t>& samples, int rate = 11025,
                int channels = 1);
// Writes float samples scaled to +-1 (interleaved when channels > 1).
void writewavfloat(const std::string& path, const std::vector<float>& samples, int rate,
                   int channels = 1);

struct sound {
  int rate = 0;
  int channels = 0;
  int format = 0;               // libsndfile's format code
  std::vector<double> samples;  // as stored: 16-bit files on the 16-bit scale, float files as is
};
sound readsound(const std::string& path);

// How a RIFF WAVE file is laid out, read byte by byte (no library's leniency): the sizes its
// header gives against the file's own. A complete file has riffsize == filesize - 8 and
// datastart + datasize == filesize.
struct wavlayout {
  bool wave = false;  // "RIFF....WAVE" with a data chunk
  std::int64_t filesize = 0;
  std::int64_t riffsize = 0;   // the RIFF chunk's length field
  std::int64_t datastart = 0;  // where the data chunk's samples begin
  std::int64_t datasize = 0;   // the data chunk's length field, bytes
};
wavlayout readwavlayout(const std::string& path);

// Runs build/bin/<program> with `args` (shell-quoted here); returns the exit status and fills the
// captured stdout and stderr.
struct runresult {
  int status = -1;
  std::string out;
  std::string err;
};
runresult runtool(const std::string& program, const std::vector<std::string>& args);

// Runs `body` in a child process as an ordinary user, so that file modes apply to it even when the
// tests run as root (the child is then nobody, and `dir` with what it holds is handed to nobody
// first). Returns body's return value as the child's exit status, or -1 when it did not end so.
int asuser(const std::filesystem::path& dir, const std::function<int()>& body);

// A sine of amplitude `amp` at `hz`, `n` samples at 11025 Hz, rounded to 16 bits.
std::vector<std::int16_t> sine16(double hz, double amp, std::size_t n, double phase = 0.0);

// Block number `block` of a sine of amplitude `amp` at `hz` that starts at sample 0, rounded to 16
// bits (halves away from zero): the blocks of one tone in a row.
std::array<std::int16_t, blocksize> toneblock(double hz, double amp, long block);

// The amplitude of the component at `hz` in x[from..] (a single-bin DFT, sample i at time i /
// rate).
double amplitudeat(const std::vector<double>& x, double hz, int rate = 11025, std::size_t from = 0);

}  // namespace sonavix::test
