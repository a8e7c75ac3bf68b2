/*
 * Gives tests their raw material: scratch directories, WAV files written and read back through
 * libsndfile, and computed tones. It also launches command-line programs and runs code under
 * reduced rights. Running a tool builds on the smaller helpers: a scratch directory receives the
 * output streams, quoting protects the command line, and the captured text is read back before the
 * directory goes. The WAV layout reader bypasses libsndfile, so it shows the length fields as they
 * are stored.
 */
#include "tests/support/wavfixture.h"

#include <grp.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sonavix::test {

tempdir::tempdir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("sonavix-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

tempdir::~tempdir() {
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

SNDFILE* openwrite(const std::string& path, int rate, int channels, int subtype) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  return f;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string readtext(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writewav16(const std::string& path, const std::vector<std::int16_t>& samples, int rate,
                int channels) {
  SNDFILE* f = openwrite(path, rate, channels, SF_FORMAT_PCM_16);
  // The count is in single samples, not frames, so with several channels it must be a multiple of
  // the channel count.
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

void writewavfloat(const std::string& path, const std::vector<float>& samples, int rate,
                   int channels) {
  SNDFILE* f = openwrite(path, rate, channels, SF_FORMAT_FLOAT);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

sound readsound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  sound s;
  s.rate = info.samplerate;
  s.channels = info.channels;
  s.format = info.format;
  s.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
    sf_read_double(f, s.samples.data(), static_cast<sf_count_t>(s.samples.size()));
  } else {
    // Reading as short keeps the 16-bit scale; sf_read_double would by default scale integer
    // formats to +-1.
    std::vector<short> raw(s.samples.size());
    sf_read_short(f, raw.data(), static_cast<sf_count_t>(raw.size()));
    for (std::size_t i = 0; i < raw.size(); ++i) s.samples[i] = raw[i];
  }
  sf_close(f);
  return s;
}

wavlayout readwavlayout(const std::string& path) {
  wavlayout w;
  std::ifstream f(path, std::ios::binary);
  if (!f) return w;
  f.seekg(0, std::ios::end);
  w.filesize = f.tellg();
  f.seekg(0);
  // The top byte is shifted as unsigned, so lengths from 0x80000000 up stay positive when widened:
  // FF FF FF FF gives 4294967295, not -1.
  const auto le32 = [](const unsigned char* b) {
    return static_cast<std::int64_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                     static_cast<std::uint32_t>(b[3]) << 24);
  };
  unsigned char head[12] = {};
  if (!f.read(reinterpret_cast<char*>(head), 12)) return w;
  if (std::string(reinterpret_cast<char*>(head), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(head) + 8, 4) != "WAVE")
    return w;
  w.riffsize = le32(head + 4);
  std::int64_t at = 12;
  while (at + 8 <= w.filesize) {
    unsigned char chunk[8] = {};
    f.seekg(at);
    if (!f.read(reinterpret_cast<char*>(chunk), 8)) break;
    const std::int64_t len = le32(chunk + 4);
    if (std::string(reinterpret_cast<char*>(chunk), 4) == "data") {
      w.wave = true;
      w.datastart = at + 8;
      w.datasize = len;
      break;
    }
    // Chunks are padded to even length, and the pad byte is not counted in len. A 16-byte chunk at
    // 12 leads to 36; a 5-byte one there leads to 26.
    at += 8 + len + (len & 1);
  }
  return w;
}

runresult runtool(const std::string& program, const std::vector<std::string>& args) {
  tempdir dir;
  std::string cmd = quote(std::string(SONAVIX_BIN_DIR) + "/" + program);
  for (const std::string& a : args) cmd += " " + quote(a);
  const std::string out = dir.file("out"), err = dir.file("err");
  cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  runresult r;
  // A failed std::system call returns -1, which does not count as a normal exit, so status is -1
  // then too.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readtext(out);
  r.err = readtext(err);
  return r;
}

int asuser(const std::filesystem::path& dir, const std::function<int()>& body) {
  constexpr uid_t nobody = 65534;
  const bool root = ::geteuid() == 0;
  // Ownership must change before the fork, while the process is still root; lchown changes
  // symbolic links themselves, not their targets.
  if (root) {
    (void)!::lchown(dir.c_str(), nobody, nobody);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      (void)!::lchown(e.path().c_str(), nobody, nobody);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups go first and the user ID last, because giving up root's user ID also removes the
    // right to change groups. Exit code 125 marks a failed switch, so body should not use it.
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                 ::setresuid(nobody, nobody, nobody) != 0))
      ::_exit(125);
    ::_exit(body());
  }
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::int16_t> sine16(double hz, double amp, std::size_t n, double phase) {
  std::vector<std::int16_t> x(n);
  // nearbyint follows the current rounding mode, by default halves to even: 2.5 becomes 2 here but
  // 3 in toneblock.
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<std::int16_t>(
        std::nearbyint(amp * std::sin(2.0 * std::numbers::pi * hz * i / 11025.0 + phase)));
  return x;
}

std::array<std::int16_t, blocksize> toneblock(double hz, double amp, long block) {
  std::array<std::int16_t, blocksize> b{};
  for (int n = 0; n < blocksize; ++n) {
    // Time comes from the sample's index in the whole tone, so the phase runs on across block
    // borders.
    const double t = static_cast<double>(block * blocksize + n) / samplerate;
    b[static_cast<std::size_t>(n)] =
        static_cast<std::int16_t>(std::lround(amp * std::sin(2.0 * std::numbers::pi * hz * t)));
  }
  return b;
}

double amplitudeat(const std::vector<double>& x, double hz, int rate, std::size_t from) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(w);
    im -= x[i] * std::sin(w);
  }
  // A sine of amplitude A over N samples sums to about A * N / 2, hence the factor 2 / N; this is
  // exact over whole cycles, while other spans leak a little. At 0 Hz a constant c reads as 2c.
  // from must be below x.size().
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

}  // namespace sonavix::test
