#include "platform/soundfile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace sonavix {

namespace {

constexpr int targetrate = 11025;
constexpr std::size_t chunkframes = 4096;
// Samples read from and written to the files at a time (16 blocks of the engine): a block at a time
// would cost a system call per 93 ms of sound each way.
constexpr std::size_t bufferedsamples = 16384;
// Sample rates a recording can sensibly have; anything else is a damaged header.
constexpr int lowestrate = 1000;
constexpr int highestrate = 1000000;
// What the size fields of a plain WAV file can count, less room for its header.
constexpr std::uint64_t wavlimit = 0xFFFFFFFFull - 4096;

// Lowers the first letter so the system's text can follow a colon inside a sentence: "No such
// file" becomes "no such file". A second capital marks an acronym, which is left as it is.
std::string cause(int err) {
  std::string why = std::generic_category().message(err);
  if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && !(why[1] >= 'A' && why[1] <= 'Z'))
    why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

std::uint32_t le32(const unsigned char* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// For a RIFF WAVE file: the bytes after its data chunk that are no chunk of their own, i.e. data
// that the chunk's length leaves out (a recorder that was never closed properly). 0 when there
// are none or the file is something else.
std::int64_t unreadtail(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char head[12] = {};
  if (!f.read(reinterpret_cast<char*>(head), 12)) return 0;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return 0;
  f.seekg(0, std::ios::end);
  const std::int64_t size = f.tellg();
  std::int64_t at = 12;
  bool afterdata = false;
  std::int64_t dataend = 0;
  // Walks the chunks from byte 12, just past the RIFF header. With a 16-byte format chunk and a
  // data chunk of 1000 bytes, the position goes 12, 36, 1044; if the file has 5044 bytes and what
  // follows is no chunk, 4000 is returned. A well-formed chunk after the data is stepped over and
  // not counted.
  while (at + 8 <= size) {
    unsigned char chunk[8] = {};
    f.seekg(at);
    if (!f.read(reinterpret_cast<char*>(chunk), 8)) break;
    const bool named =
        std::all_of(chunk, chunk + 4, [](unsigned char c) { return c >= 32 && c < 127; });
    const std::int64_t len = le32(chunk + 4);
    // Unprintable name bytes or a length running past the end of the file mean these bytes are no
    // chunk. A data chunk that claims more than the file holds also stops here, before it is
    // noted, so a truncated file reports 0.
    if (!named || at + 8 + len > size) break;
    if (std::memcmp(chunk, "data", 4) == 0) {
      afterdata = true;
      dataend = at + 8 + len;
    }
    // RIFF chunks start on even offsets, so an odd length is followed by one padding byte that the
    // length does not count.
    at += 8 + len + (len & 1);
  }
  // The position can pass the size by one when the last chunk is odd and its padding byte is
  // absent; that counts as no tail.
  if (!afterdata || at >= size) return 0;
  return size - std::max(at, dataend);
}

// For a RIFF WAVE file on a descriptor that can seek: the frames its data chunk declares, even
// when the file ends before them (a recording cut short); -1 when it is no such file or declares
// no length (the sizes a recorder writes when it does not know it yet).
std::int64_t declaredwavframes(int fd) {
  const auto readat = [fd](std::int64_t at, unsigned char* to, std::size_t n) {
    return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const std::int64_t size = st.st_size;
  unsigned char head[12] = {};
  if (!readat(0, head, 12)) return -1;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  std::int64_t blockalign = 0;
  for (std::int64_t at = 12; at + 8 <= size;) {
    unsigned char chunk[8] = {};
    if (!readat(at, chunk, 8)) return -1;
    const std::int64_t len = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[14] = {};
      if (len < 14 || !readat(at + 8, fmt, 14)) return -1;
      blockalign = fmt[12] | fmt[13] << 8;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (blockalign <= 0 || len == 0 || len >= 0xFFFFF000) return -1;
      return len / blockalign;
    }
    at += 8 + len + (len & 1);
  }
  return -1;
}

// Clamps before rounding so that the cast stays in range. The second test is written negated so
// that a NaN, which fails every comparison, also becomes -32768 instead of reaching the cast. In
// the default rounding mode ties go to the even number: 2.5 gives 2.
std::int16_t to16(double v) {
  if (v > 32767.0) v = 32767.0;
  if (!(v >= -32768.0)) v = -32768.0;
  return static_cast<std::int16_t>(std::nearbyint(v));
}

const char* subtypename(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    default:
      return "non-16-bit";
  }
}

}  // namespace

struct soundreader::state {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  bool direct = false;         // 11025 Hz mono 16-bit: samples go through untouched
  soxr_t resampler = nullptr;  // set when the rate differs
  bool finished = false;       // the input is exhausted and the resampler flushed
  std::int64_t consumed = 0;   // input frames read
  std::int64_t emitted = 0;    // converted samples made
  std::vector<double> frames;  // interleaved input chunk
  std::vector<double> mono;
  std::vector<double> converted;
  std::vector<double> pending;  // converted samples not yet handed out
  std::size_t pendingpos = 0;
  std::int64_t nonfinite = 0;          // values that were not numbers or infinite
  std::int64_t promised = -1;          // input frames the header promises; -1: it does not say
  std::string error;                   // the decoder's error at the end of the input, if any
  std::string name;                    // for messages
  std::vector<std::int16_t> direct16;  // direct samples read ahead, [direct16pos, direct16end)
  std::size_t direct16pos = 0;
  std::size_t direct16end = 0;

  ~state() {
    if (resampler != nullptr) soxr_delete(resampler);
    if (file != nullptr) sf_close(file);
  }
};

soundreader::soundreader() = default;
soundreader::~soundreader() = default;

std::int64_t soundreader::nonfinite() const { return s_ ? s_->nonfinite : 0; }

std::string soundreader::open(const std::string& path) {
  if (path == "-") return open(0, path);
  s_ = std::make_unique<state>();
  notices_.clear();
  const std::string what = "cannot read '" + path + "': ";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return what + cause(errno);
  if (S_ISDIR(st.st_mode)) return what + cause(EISDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return what + cause(errno);
  s_->promised = declaredwavframes(fd);
  s_->file = sf_open_fd(fd, SFM_READ, &s_->info, SF_TRUE);
  if (s_->file == nullptr) ::close(fd);
  return opened(path);
}

std::string soundreader::open(int fd, const std::string& name) {
  s_ = std::make_unique<state>();
  notices_.clear();
  s_->promised = declaredwavframes(fd);  // standard input may be a file
  s_->file = sf_open_fd(fd, SFM_READ, &s_->info, SF_FALSE);
  return opened(name);
}

std::string soundreader::opened(const std::string& path) {
  const std::string what = "cannot read '" + path + "': ";
  s_->name = path == "-" ? "standard input" : "'" + path + "'";
  if (s_->file == nullptr)
    return what + "not a recording in a format libsndfile reads (" + sf_strerror(nullptr) + ")";
  // The length the header gives: libsndfile's, or for a WAV file cut short the longer one its
  // data chunk declares. A length nobody knew when writing (a stream) promises nothing.
  if (s_->info.frames > 0 && s_->info.frames < SF_COUNT_MAX / 2)
    s_->promised = std::max<std::int64_t>(s_->promised, s_->info.frames);
  else
    s_->promised = -1;
  const SF_INFO& info = s_->info;
  if (info.channels < 1) return what + "no audio in it";
  if (info.samplerate < lowestrate || info.samplerate > highestrate)
    return what + "its header gives a sample rate of " + std::to_string(info.samplerate) +
           " Hz; recordings from " + std::to_string(lowestrate) + " Hz to " +
           std::to_string(highestrate) + " Hz are taken (a damaged header?)";
  const bool is16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  s_->direct = is16 && info.channels == 1 && info.samplerate == targetrate;
  // Only a regular file is looked at again by its name: a second reader of a named pipe would take
  // bytes of the stream away from the first.
  if (struct stat st{}; path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (const std::int64_t tail = unreadtail(path); tail > 0)
      notices_.push_back("the data chunk of '" + path + "' ends " + std::to_string(tail) +
                         " bytes before the end of the file: those bytes are not read (a "
                         "recording that was not closed properly?)");
  }
  if (info.channels != 1)
    notices_.push_back("input has " + std::to_string(info.channels) +
                       " channels: mixed down to mono");
  if (info.samplerate != targetrate)
    notices_.push_back("input is at " + std::to_string(info.samplerate) +
                       " Hz: converted to 11025 Hz");
  if (!is16)
    notices_.push_back(std::string("input has ") + subtypename(info.format) +
                       " samples: rounded and clipped to 16 bits");
  if (info.samplerate != targetrate) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    s_->resampler = soxr_create(info.samplerate, targetrate, 1, &err, &io, &q, nullptr);
    if (err != nullptr) return std::string("cannot convert the sample rate: ") + err;
    frames_ = static_cast<std::int64_t>(
        std::llround(static_cast<double>(info.frames) * targetrate / info.samplerate));
  } else {
    frames_ = info.frames;
  }
  // Doubles on the 16-bit scale: libsndfile's normalised values times 32768.
  s_->frames.resize(chunkframes * static_cast<std::size_t>(info.channels));
  s_->mono.resize(chunkframes);
  const double ratio = static_cast<double>(targetrate) / info.samplerate;
  // Room for one chunk's output, bounded for extreme ratios (the conversion loop takes it in
  // parts).
  s_->converted.resize(std::min<std::size_t>(
      static_cast<std::size_t>(std::ceil(chunkframes * ratio)) + 256, 1 << 16));
  return {};
}

// Reads, mixes down and converts the next chunk into `pending`; at the end of the input flushes the
// resampler and trims or pads the converted length to the input's duration.
void soundreader::refill() {
  state& s = *s_;
  s.pending.clear();
  s.pendingpos = 0;
  const int channels = s.info.channels;
  const sf_count_t got = sf_readf_double(s.file, s.frames.data(), chunkframes);
  if (got > 0) {
    s.consumed += got;
    for (sf_count_t f = 0; f < got; ++f) {
      double sum = 0.0;
      for (int c = 0; c < channels; ++c) {
        const double v = s.frames[static_cast<std::size_t>(f * channels + c)];
        if (std::isfinite(v)) {
          sum += v;
        } else {
          ++s.nonfinite;  // taken as silence rather than full scale
        }
      }
      s.mono[static_cast<std::size_t>(f)] = sum / channels * 32768.0;
    }
    if (s.resampler == nullptr) {
      s.pending.assign(s.mono.begin(), s.mono.begin() + got);
      return;
    }
    std::size_t offset = 0;
    while (offset < static_cast<std::size_t>(got)) {
      std::size_t used = 0, done = 0;
      soxr_process(s.resampler, s.mono.data() + offset, static_cast<std::size_t>(got) - offset,
                   &used, s.converted.data(), s.converted.size(), &done);
      s.pending.insert(s.pending.end(), s.converted.begin(),
                       s.converted.begin() + static_cast<long>(done));
      offset += used;
      if (used == 0 && done == 0) break;
    }
    s.emitted += static_cast<std::int64_t>(s.pending.size());
    return;
  }
  ended();
  if (s.resampler == nullptr) return;
  for (;;) {  // a null input flushes what the resampler holds
    std::size_t done = 0;
    soxr_process(s.resampler, nullptr, 0, nullptr, s.converted.data(), s.converted.size(), &done);
    if (done == 0) break;
    s.pending.insert(s.pending.end(), s.converted.begin(),
                     s.converted.begin() + static_cast<long>(done));
  }
  s.emitted += static_cast<std::int64_t>(s.pending.size());
  const auto target = static_cast<std::int64_t>(
      std::llround(static_cast<double>(s.consumed) * targetrate / s.info.samplerate));
  if (s.emitted > target) {
    const auto excess =
        std::min<std::int64_t>(s.emitted - target, static_cast<std::int64_t>(s.pending.size()));
    s.pending.resize(s.pending.size() - static_cast<std::size_t>(excess));
  } else {
    s.pending.resize(s.pending.size() + static_cast<std::size_t>(target - s.emitted), 0.0);
  }
}

std::size_t soundreader::read(std::span<std::int16_t> out) {
  state& s = *s_;
  std::size_t n = 0;
  if (s.direct) {
    while (n < out.size()) {
      if (s.direct16pos == s.direct16end) {
        if (s.finished) break;
        s.direct16.resize(bufferedsamples);
        const sf_count_t got =
            sf_read_short(s.file, s.direct16.data(), static_cast<sf_count_t>(bufferedsamples));
        s.direct16pos = 0;
        s.direct16end = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0) {
          ended();
          break;
        }
        s.consumed += got;
        // A decoder that stops on damaged data says so only until the next read: the samples
        // before the damage are handed out, and the input ends after them.
        if (static_cast<std::size_t>(got) < bufferedsamples && sf_error(s.file) != SF_ERR_NO_ERROR)
          ended();
      }
      const std::size_t take = std::min(out.size() - n, s.direct16end - s.direct16pos);
      std::copy_n(s.direct16.begin() + static_cast<long>(s.direct16pos), take, out.begin() + n);
      n += take;
      s.direct16pos += take;
    }
    return n;
  }
  while (n < out.size()) {
    if (s.pendingpos < s.pending.size()) {
      const std::size_t take = std::min(out.size() - n, s.pending.size() - s.pendingpos);
      for (std::size_t i = 0; i < take; ++i) out[n + i] = to16(s.pending[s.pendingpos + i]);
      n += take;
      s.pendingpos += take;
      continue;
    }
    if (s.finished) break;
    refill();
  }
  return n;
}

void soundreader::ended() {
  state& s = *s_;
  s.finished = true;
  if (sf_error(s.file) == SF_ERR_NO_ERROR) return;
  // libsndfile's text, as in "Error : flac decoder lost sync.", in our words' shape.
  std::string why = sf_strerror(s.file);
  if (why.starts_with("Error : ")) why.erase(0, 8);
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  s.error = why;
}

std::string soundreader::shortfall() const {
  if (!s_ || !s_->finished) return {};
  const state& s = *s_;
  const bool shortread = s.promised > 0 && s.consumed < s.promised;
  if (s.error.empty() && !shortread) return {};
  const auto seconds = [&s](std::int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / s.info.samplerate);
    return std::string(text);
  };
  std::string text = s.name;
  text += s.error.empty() ? " ends" : " is damaged: decoding stopped (" + s.error + ")";
  text += " after " + seconds(s.consumed);
  if (s.promised > 0) text += " of the " + seconds(s.promised) + " its header promises";
  text += "; the output holds the " + seconds(s.consumed) + " that could be read";
  return text;
}

struct soundwriter::state {
  SNDFILE* file = nullptr;
  std::string target;
  std::uint64_t bytes = 0;  // sample bytes written
  std::uint64_t limit = 0;  // what the format holds; 0: no limit
  int width = 2;            // bytes per sample
  // A regular file given by descriptor: its pages are sent to the disk while the rest is written
  // (up to `sent`), so that the sync before it is put in place waits for the last part only.
  int writebackfd = -1;
  off_t sent = 0;
  // Samples taken but not yet handed to libsndfile (one of the two, by the format).
  std::vector<std::int16_t> pending16;
  std::vector<double> pendingdouble;

  std::string flush() {
    sf_count_t n = 0;
    sf_count_t put = 0;
    if (!pending16.empty()) {
      n = static_cast<sf_count_t>(pending16.size());
      put = sf_write_short(file, pending16.data(), n);
      pending16.clear();
    } else if (!pendingdouble.empty()) {
      n = static_cast<sf_count_t>(pendingdouble.size());
      put = sf_write_double(file, pendingdouble.data(), n);
      pendingdouble.clear();
    }
    if (put != n) return "cannot write '" + target + "': " + sf_strerror(file);
    startwriteback();
    return {};
  }

  // Starts the disk writes of what is written since the last call, once a megabyte has come
  // together, without waiting for them. Only a hint: a failure here shows in the sync.
  void startwriteback() {
    if (writebackfd < 0) return;
    const off_t end = ::lseek(writebackfd, 0, SEEK_CUR);
    if (end < sent + (off_t{1} << 20)) return;
    ::sync_file_range(writebackfd, sent, end - sent, SYNC_FILE_RANGE_WRITE);
    sent = end;
  }

  ~state() {
    if (file != nullptr) sf_close(file);
  }
};

soundwriter::soundwriter() = default;
soundwriter::~soundwriter() = default;

namespace {
// A float file's PEAK chunk carries the time it was written: without it the same input and
// settings give the same bytes in every format.
void nopeakchunk(SNDFILE* file) { sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE); }
}  // namespace

std::string soundwriter::open(int fd, const std::string& name, sampleformat format,
                              std::int64_t expected) {
  s_ = std::make_unique<state>();
  s_->target = name;
  s_->width = format == sampleformat::pcm16 ? 2 : format == sampleformat::float32 ? 4 : 8;
  const bool big = expected > 0 && static_cast<std::uint64_t>(expected) * s_->width > wavlimit &&
                   expected < (std::int64_t{1} << 50);
  s_->limit = big ? 0 : wavlimit;
  SF_INFO info{};
  info.samplerate = targetrate;
  info.channels = 1;
  info.format = (big ? SF_FORMAT_RF64 : SF_FORMAT_WAV) |
                (format == sampleformat::pcm16     ? SF_FORMAT_PCM_16
                 : format == sampleformat::float32 ? SF_FORMAT_FLOAT
                                                   : SF_FORMAT_DOUBLE);
  s_->file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (s_->file == nullptr) return "cannot write '" + name + "': " + sf_strerror(nullptr);
  nopeakchunk(s_->file);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) s_->writebackfd = fd;
  return {};
}

namespace {
std::string toolarge(const std::string& name) {
  return "cannot write '" + name +
         "': the output would pass the 4 GB a WAV file holds (its input's header gave a shorter "
         "length)";
}
}  // namespace

namespace {
sf_count_t sfwrite(SNDFILE* f, const std::int16_t* x, sf_count_t n) {
  return sf_write_short(f, x, n);
}
sf_count_t sfwrite(SNDFILE* f, const double* x, sf_count_t n) { return sf_write_double(f, x, n); }
}  // namespace

// Counts the bytes against the format's limit and holds the samples back in `pending` (one of the
// two by the format); a piece larger than it holds goes through at once, after what waits.
template <typename sample>
std::string soundwriter::put(std::vector<sample>& pending, std::span<const sample> samples,
                             std::size_t width) {
  s_->bytes += samples.size() * width;
  if (s_->limit != 0 && s_->bytes > s_->limit) return toolarge(s_->target);
  if (pending.size() + samples.size() > bufferedsamples) {
    if (std::string err = s_->flush(); !err.empty()) return err;
    if (samples.size() > bufferedsamples) {
      const auto n = static_cast<sf_count_t>(samples.size());
      if (sfwrite(s_->file, samples.data(), n) != n)
        return "cannot write '" + s_->target + "': " + sf_strerror(s_->file);
      return {};
    }
  }
  pending.insert(pending.end(), samples.begin(), samples.end());
  return {};
}

std::string soundwriter::write(std::span<const std::int16_t> samples) {
  return put(s_->pending16, samples, 2);
}

std::string soundwriter::write(std::span<const double> samples) {
  return put(s_->pendingdouble, samples, static_cast<std::size_t>(s_->width));
}

std::string soundwriter::commit() {
  if (std::string failed = s_->flush(); !failed.empty()) return failed;
  const int err = sf_close(s_->file);
  s_->file = nullptr;
  if (err != 0) return "cannot write '" + s_->target + "': " + sf_error_number(err);
  return {};
}

}  // namespace sonavix
