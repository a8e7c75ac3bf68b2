#include "platform/recorder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "settings/settingsdir.h"

namespace sonavix {

namespace {

std::string cause(int err) {
  std::string why = std::generic_category().message(err);
  if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && !(why[1] >= 'A' && why[1] <= 'Z'))
    why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file: `"$HOME/..."` or `"/..."` in quotes, as
// xdg-user-dirs writes and reads it; nothing when the file or the line is missing or malformed.
std::optional<std::filesystem::path> userdirsmusic(const std::filesystem::path& file,
                                                   const std::filesystem::path& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<std::filesystem::path> found;
  while (std::getline(in, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    const std::string key = "XDG_MUSIC_DIR";
    if (line.compare(at, key.size(), key) != 0) continue;
    at = line.find_first_not_of(" \t", at + key.size());
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') continue;
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) continue;
    std::string value = line.substr(at + 1, end - at - 1);
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {  // backslash escapes, as the shell reads it
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path += value[i];
    }
    if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/')) {
      const std::string rest = path.substr(std::min<std::size_t>(path.size(), 6));
      found = rest.empty() ? home : home / rest;
    } else if (!path.empty() && path[0] == '/') {
      found = std::filesystem::path(path);
    }  // anything else is ignored, as xdg-user-dirs does; the last valid line wins
  }
  return found;
}

}  // namespace

std::filesystem::path musicfolder(const envlookup& env) {
  if (std::optional<std::string> dir = env("XDG_MUSIC_DIR"); dir && (*dir)[0] == '/') return *dir;
  const std::filesystem::path home = env("HOME").value_or("/");
  const std::filesystem::path config =
      configbase({.xdgconfighome = env("XDG_CONFIG_HOME").value_or(""), .home = home.string()});
  // A music folder that is the home itself means "none" to xdg-user-dirs: ~/Music then.
  if (std::optional<std::filesystem::path> dir =
          config.empty() ? std::nullopt : userdirsmusic(config / "user-dirs.dirs", home);
      dir && dir->lexically_normal() != home.lexically_normal())
    return *dir;
  return home / "Music";
}

std::filesystem::path musicfolder() {
  return musicfolder([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  });
}

recordingpaths recordingnames(const std::filesystem::path& folder, const std::tm& t, int n) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string base = stamp;
  if (n > 1) base += "_" + std::to_string(n);
  return {folder / (base + "-in.wav"), folder / (base + "-out.wav")};
}

// One open WAV file of the recording.
struct recorder::files {
  struct one {
    SNDFILE* file = nullptr;
    std::filesystem::path path;
    std::string error;  // why it could not be written, once it could not
  };
  one in, out;

  ~files() {
    close(in);
    close(out);
  }
  static void close(one& f) {
    if (f.file != nullptr) sf_close(f.file);  // the header's sizes for what was written
    f.file = nullptr;
  }
  // Creates `path` (never over an existing file) as a 16-bit mono 11025 Hz WAV file.
  static std::string open(one& f, const std::filesystem::path& path) {
    f.path = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + path.string() + ": " + cause(errno);
    SF_INFO info{};
    info.samplerate = samplerate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    f.file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (f.file == nullptr) {
      const std::string why = sf_strerror(nullptr);
      ::close(fd);
      std::filesystem::remove(path);
      return "cannot write " + path.string() + ": " + why;
    }
    return {};
  }
  // One block; false when the file took less than all of it.
  static bool write(one& f, const std::int16_t* samples) {
    if (f.file == nullptr) return true;
    errno = 0;
    const sf_count_t n = sf_write_short(f.file, samples, blocksize);
    if (n == blocksize) return true;
    const int err = errno;
    f.error = "cannot write " + f.path.string() + ": " +
              (err == ENOSPC ? std::string("the disk is full")
               : err != 0    ? cause(err)
                             : std::string(sf_strerror(f.file)));
    return false;
  }
  static void updateheader(one& f) {
    if (f.file != nullptr) sf_command(f.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }
};

recorder::recorder() = default;

recorder::~recorder() { stop(); }

void recorder::waitforproducer() const {
  // Once active_ is clear, a tapblock that began before has at most one copy of 4 KB to finish.
  while (inside_.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

std::string recorder::start(const std::filesystem::path& in, const std::filesystem::path& out) {
  stop();
  if (in.empty() && out.empty()) return "nothing to record: neither input nor output chosen";
  if (!in.empty() && !out.empty() && in == out)
    return "the input and the output cannot be recorded into one file, " + in.string();
  auto f = std::make_unique<files>();
  if (!in.empty()) {
    if (std::string err = files::open(f->in, in); !err.empty()) return err;
  }
  if (!out.empty()) {
    if (std::string err = files::open(f->out, out); !err.empty()) {
      files::close(f->in);
      std::filesystem::remove(in);
      return err;
    }
  }
  waitforproducer();
  while (!queue_.front().empty()) queue_.pop();  // what a recording that stopped itself left
  files_ = std::move(f);
  paths_ = {in, out};
  blocks_.store(0);
  {
    const std::lock_guard lock(lock_);
    stop_ = false;
    failure_.clear();
  }
  thread_ = std::thread([this] { writer(); });
  active_.store(true, std::memory_order_seq_cst);
  return {};
}

std::string recorder::startin(const std::filesystem::path& folder, const std::tm& t,
                              recordsource source) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create the folder " + folder.string() + ": " + cause(ec.value());
  for (int n = 1; n < 100; ++n) {
    const recordingpaths p = recordingnames(folder, t, n);
    if (std::filesystem::exists(p.in) || std::filesystem::exists(p.out)) continue;
    return start(source == recordsource::output ? std::filesystem::path() : p.in,
                 source == recordsource::input ? std::filesystem::path() : p.out);
  }
  return "too many recordings started in one second in " + folder.string();
}

void recorder::stop() {
  active_.store(false, std::memory_order_seq_cst);
  waitforproducer();
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  files_.reset();  // closes both files: the headers' final sizes
}

std::string recorder::failure() const {
  const std::lock_guard lock(lock_);
  return failure_;
}

double recorder::seconds() const { return static_cast<double>(blocks()) * blocksize / samplerate; }

void recorder::tapblock(sampleblock in, sampleblock out) noexcept {
  inside_.store(true, std::memory_order_seq_cst);
  if (active_.load(std::memory_order_seq_cst)) {
    if (queue_.push(in, out)) {
      blocks_.fetch_add(1, std::memory_order_relaxed);
    } else {
      active_.store(false, std::memory_order_release);  // the writer fell behind: stop here
    }
  }
  inside_.store(false, std::memory_order_seq_cst);
}

void recorder::fail(const std::string& why) {
  active_.store(false, std::memory_order_seq_cst);
  const std::lock_guard lock(lock_);
  failure_ = why;
}

void recorder::writer() {
  files& f = *files_;
  for (;;) {
    bool stopping = false;
    {
      std::unique_lock lock(lock_);
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
      stopping = stop_;
    }
    // Whether the audio thread had given up before this round's records were taken: then they
    // are all there is.
    const bool overrun = !stopping && !active_.load(std::memory_order_seq_cst);
    bool wrote = false;
    bool failed = false;
    for (std::span<const std::int16_t> r = queue_.front(); !r.empty(); r = queue_.front()) {
      if (!files::write(f.in, r.data()) || !files::write(f.out, r.data() + blocksize)) {
        failed = true;
        break;
      }
      queue_.pop();
      wrote = true;
    }
    if (wrote) {
      files::updateheader(f.in);
      files::updateheader(f.out);
    }
    if (failed) {
      fail(!f.in.error.empty() ? f.in.error : f.out.error);
      break;
    }
    if (overrun) {
      fail("the disk did not keep up with the recording");
      break;
    }
    if (stopping) break;
  }
  files::close(f.in);
  files::close(f.out);
}

}  // namespace sonavix
