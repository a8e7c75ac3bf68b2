#include "platform/soundfile.h"

#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace sonavix {

namespace {

constexpr int targetrate = 11025;
constexpr std::size_t chunkframes = 4096;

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

  ~state() {
    if (resampler != nullptr) soxr_delete(resampler);
    if (file != nullptr) sf_close(file);
  }
};

soundreader::soundreader() = default;
soundreader::~soundreader() = default;

std::string soundreader::open(const std::string& path) {
  s_ = std::make_unique<state>();
  s_->file = sf_open(path.c_str(), SFM_READ, &s_->info);
  if (s_->file == nullptr) return "cannot read '" + path + "': " + sf_strerror(nullptr);
  const SF_INFO& info = s_->info;
  if (info.channels < 1 || info.samplerate < 1) return "cannot read '" + path + "': no audio in it";
  const bool is16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  s_->direct = is16 && info.channels == 1 && info.samplerate == targetrate;
  notices_.clear();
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
      for (int c = 0; c < channels; ++c)
        sum += s.frames[static_cast<std::size_t>(f * channels + c)];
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
  s.finished = true;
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
      const sf_count_t got =
          sf_read_short(s.file, out.data() + n, static_cast<sf_count_t>(out.size() - n));
      if (got <= 0) break;
      n += static_cast<std::size_t>(got);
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

struct soundwriter::state {
  SNDFILE* file = nullptr;
  std::string target;
  std::string temp;
  bool committed = false;

  ~state() {
    if (file != nullptr) sf_close(file);
    if (!committed && !temp.empty()) std::remove(temp.c_str());
  }
};

soundwriter::soundwriter() = default;
soundwriter::~soundwriter() = default;

std::string soundwriter::open(const std::string& path, sampleformat format) {
  s_ = std::make_unique<state>();
  s_->target = path;
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return "cannot write '" + path + "': the directory is not writable or does not exist";
  s_->temp = pattern;
  const mode_t mask = ::umask(0);  // mkstemp makes the file private; give it the usual mode
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  SF_INFO info{};
  info.samplerate = targetrate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (format == sampleformat::pcm16     ? SF_FORMAT_PCM_16
                                 : format == sampleformat::float32 ? SF_FORMAT_FLOAT
                                                                   : SF_FORMAT_DOUBLE);
  s_->file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (s_->file == nullptr) {
    ::close(fd);
    return "cannot write '" + path + "': " + sf_strerror(nullptr);
  }
  return {};
}

std::string soundwriter::write(std::span<const std::int16_t> samples) {
  const auto n = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(s_->file, samples.data(), n) != n)
    return "cannot write '" + s_->target + "': " + sf_strerror(s_->file);
  return {};
}

std::string soundwriter::write(std::span<const double> samples) {
  const auto n = static_cast<sf_count_t>(samples.size());
  if (sf_write_double(s_->file, samples.data(), n) != n)
    return "cannot write '" + s_->target + "': " + sf_strerror(s_->file);
  return {};
}

std::string soundwriter::commit() {
  const int err = sf_close(s_->file);
  s_->file = nullptr;
  if (err != 0) return "cannot write '" + s_->target + "': " + sf_error_number(err);
  std::error_code ec;
  std::filesystem::rename(s_->temp, s_->target, ec);
  if (ec) return "cannot write '" + s_->target + "': " + ec.message();
  s_->committed = true;
  return {};
}

}  // namespace sonavix
