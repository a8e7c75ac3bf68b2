#include "settings/resultfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace sonavix {

namespace {

constexpr std::string_view tempmark = ".sonavix-";

// "no such file or directory": strerror's text, lower-case unless it starts with an acronym.
std::string causeof(int err) {
  std::string why = std::generic_category().message(err);
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z' &&
      !(why.size() > 1 && why[1] >= 'A' && why[1] <= 'Z'))
    why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

std::string parentof(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string basenameof(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The end of a chain of symlinks (the path itself when it is none). A dangling link gives the
// file it points to, which writing creates.
std::string resolvelinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return path;
    std::string next(buf.data(), static_cast<std::size_t>(n));
    path = !next.empty() && next.front() == '/' ? next : parentof(path) + "/" + next;
  }
  return path;
}

long namemax(const std::string& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

// ".NAME.sonavix-PID-" with NAME cut (at a character boundary) so that the whole name, with the six
// characters that make it unique, stays within the directory's limit.
std::string tempprefix(const std::string& dir, const std::string& base) {
  const std::string tail = std::string(tempmark) + std::to_string(::getpid()) + "-";
  const long room = namemax(dir) - 1 - static_cast<long>(tail.size()) - 6;
  std::string name = base;
  if (static_cast<long>(name.size()) > room) {
    std::size_t cut = room > 0 ? static_cast<std::size_t>(room) : 0;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return dir + "/." + name + tail;
}

// Removes the named temporaries of earlier runs in `dir` whose process no longer exists and that
// belong to us: what a SIGKILL left where unnamed temporaries are not available.
void removestale(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.size() < 2 || name.front() != '.') continue;
    const auto mark = name.rfind(tempmark);
    if (mark == std::string_view::npos) continue;
    const std::string_view rest = name.substr(mark + tempmark.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != 6) continue;
    long pid = 0;
    bool digits = true;
    for (char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9' || pid > 1 << 30) digits = false;
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = dir + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(path.c_str());
  }
  ::closedir(d);
}

std::string randomsuffix() {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string s(6, 'x');
  for (char& c : s) c = letters[rd() % (sizeof letters - 1)];
  return s;
}

// Copies the whole of `from` (from its start) to `to`; 0 or an errno.
int copyall(int from, int to) {
  std::vector<char> buf(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buf.data(), buf.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Syncs the directory `dir`, so that a rename in it survives a power cut; 0 or an errno.
int syncdir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory; the rename is then as durable as they make it.
    if (errno != EINVAL && errno != EROFS) err = errno;
    break;
  }
  ::close(fd);
  return err;
}

int syncfile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno;
  }
  return 0;
}

// An unnamed temporary in `dir` (O_TMPFILE); -1 with errno EOPNOTSUPP where the file system has
// none.
int unnamedtemp(const std::string& dir, mode_t mode) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;  // older kernels
  return fd;
}

}  // namespace

std::optional<fileid> identify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fileid{st.st_dev, st.st_ino};
}

std::optional<fileid> identify(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fileid{st.st_dev, st.st_ino};
}

std::string ioerror(std::string_view verb, const std::string& name, int err) {
  return std::string(verb) + " '" + name + "': " + causeof(err);
}

resultfile::~resultfile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string resultfile::prepare(const std::string& path, bool noclobber) {
  name_ = path;
  if (path == "-") {
    kind_ = kind::stream;
    existing_ = identify(1);
  } else {
    target_ = resolvelinks(path);
    dir_ = parentof(target_);
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
      existing_ = fileid{st.st_dev, st.st_ino};
      if (S_ISDIR(st.st_mode)) return ioerror("cannot write", path, EISDIR);
      if (noclobber) return "'" + path + "' exists; not replaced (--no-clobber)";
      if (::access(target_.c_str(), W_OK) != 0) return ioerror("cannot write", path, errno);
      if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        kind_ = kind::stream;
        if (S_ISCHR(st.st_mode)) {
          // A device that can seek (/dev/null, a disk) takes the file as it is written.
          const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return ioerror("cannot write", path, errno);
          if (::lseek(fd, 0, SEEK_CUR) >= 0) {
            kind_ = kind::device;
            fd_ = fd;
            return {};
          }
          ::close(fd);
        }
      } else if (!S_ISREG(st.st_mode)) {
        return "cannot write '" + path + "': not a regular file";
      } else {
        inplace_ = st.st_nlink > 1;
      }
    } else if (errno != ENOENT) {
      return ioerror("cannot write", path, errno);
    }
    if (kind_ == kind::file && static_cast<long>(basenameof(target_).size()) > namemax(dir_))
      return ioerror("cannot write", path, ENAMETOOLONG);
  }

  if (kind_ == kind::stream) {
    // Standard output and FIFOs get the file once it is complete (a WAV header is written last):
    // the result waits in an unnamed file in the temporary directory.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    fd_ = unnamedtemp(dir, 0600);
    if (fd_ < 0) {
      std::string pattern = dir + "/.sonavix-stream-XXXXXX";
      fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd_ < 0) return ioerror("cannot make a temporary file in", dir, errno);
      ::unlink(pattern.c_str());
    }
    return {};
  }

  removestale(dir_);
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  fd_ = unnamedtemp(dir_, 0666);
  unnamed_ = fd_ >= 0;
  if (fd_ < 0 && errno == EOPNOTSUPP) {
    std::string pattern = tempprefix(dir_, basenameof(target_)) + "XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      temp_ = pattern;
      const mode_t mask = ::umask(0);  // mkstemp makes the file private; give it the usual mode
      ::umask(mask);
      ::fchmod(fd_, 0666 & ~mask);
    }
  }
  if (fd_ < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return "cannot write '" + path + "': there is no directory '" + dir_ + "'";
    if (err == EACCES || err == EPERM)
      return ioerror("cannot write", path, err) + " (the directory '" + dir_ + "' is not writable)";
    return ioerror("cannot write", path, err);
  }
  if (exists) {
    (void)!::fchown(fd_, old.st_uid, old.st_gid);  // where we may: a user keeps only their own
    ::fchmod(fd_, old.st_mode & 07777);
  }
  return {};
}

std::string resultfile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioerror("cannot write", name_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string resultfile::commit() {
  if (kind_ == kind::device) return {};
  if (kind_ == kind::stream) {
    int to = 1;
    if (name_ != "-") {
      to = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (to < 0) return ioerror("cannot write", name_, errno);
    }
    const int err = copyall(fd_, to);
    if (to != 1) ::close(to);
    return err != 0 ? ioerror("cannot write", name_, err) : std::string();
  }
  if (inplace_) {
    // Other hard links share the file: it is rewritten where it is, from the complete temporary.
    const int to = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) return ioerror("cannot write", name_, errno);
    int err = 0;
    while (::flock(to, LOCK_EX) != 0 && errno == EINTR) {
    }
    err = copyall(fd_, to);
    struct stat st {};
    if (err == 0 && (::fstat(fd_, &st) != 0 || ::ftruncate(to, st.st_size) != 0)) err = errno;
    if (err == 0) err = syncfile(to);
    if (::close(to) != 0 && err == 0) err = errno;
    return err != 0 ? ioerror("cannot write", name_, err) : std::string();
  }
  if (int err = syncfile(fd_); err != 0) return ioerror("cannot write", name_, err);
  if (unnamed_) {
    // The unnamed file gets a name of our pattern for the moment of the rename.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    const std::string prefix = tempprefix(dir_, basenameof(target_));
    for (int tries = 0; tries < 100 && temp_.empty(); ++tries) {
      const std::string name = prefix + randomsuffix();
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temp_ = name;
      else if (errno != EEXIST)
        break;
    }
    if (temp_.empty()) {  // no /proc: a named copy
      std::string pattern = prefix + "XXXXXX";
      const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) return ioerror("cannot write", name_, errno);
      temp_ = pattern;
      struct stat st {};
      ::fstat(fd_, &st);
      ::fchmod(fd, st.st_mode & 07777);
      int err = copyall(fd_, fd);
      if (err == 0) err = syncfile(fd);
      if (::close(fd) != 0 && err == 0) err = errno;
      if (err != 0) return ioerror("cannot write", name_, err);
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return ioerror("cannot write", name_, errno);
  temp_.clear();
  if (int err = syncdir(dir_); err != 0) return ioerror("cannot write", name_, err);
  return {};
}

settingsread readsettingsfile(const std::string& path, std::size_t limit) {
  settingsread r;
  const auto fail = [&r](int err) {
    r.status = settingsread::state::unreadable;
    r.why = causeof(err);
    return r;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return r;
    return fail(errno);
  }
  // Not blocking on a FIFO that no one writes; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT && S_ISLNK(st.st_mode)) return r;  // a dangling symlink
    return fail(errno);
  }
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } const closefd{fd};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    r.status = settingsread::state::unreadable;
    r.why = "not a regular file";
    return r;
  }
  if (static_cast<std::size_t>(st.st_size) > limit) {
    r.status = settingsread::state::toolarge;
    return r;
  }
  r.bytes.resize(limit + 1);
  std::size_t got = 0;
  while (got < r.bytes.size()) {
    const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.bytes.clear();
      return fail(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {  // it grew while we read
    r.bytes.clear();
    r.status = settingsread::state::toolarge;
    return r;
  }
  r.bytes.resize(got);
  r.status = settingsread::state::read;
  return r;
}

std::string asidename(const std::string& path) { return path + ".new"; }

void keptfile::loaded(const std::filesystem::path& file, bool usable, std::string why) {
  if (!usable) {
    file_ = file;
    why_ = std::move(why);
  } else if (!file_.empty() && samefile(file_.string(), file.string())) {
    file_.clear();
  }
}

std::filesystem::path keptfile::savename(const std::filesystem::path& file) const {
  return !file_.empty() && samefile(file_.string(), file.string())
             ? std::filesystem::path(asidename(file.string()))
             : file;
}

std::string keptfile::note(std::string_view what) const {
  if (file_.empty()) return {};
  return "'" + file_.string() + "' " + why_ + ": " + std::string(what) + " will be saved to '" +
         asidename(file_.string()) + "'";
}

bool samefile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<fileid> x = identify(a);
  if (x && x == identify(b)) return true;
  std::error_code ec1, ec2;
  const std::filesystem::path p = std::filesystem::absolute(a, ec1).lexically_normal();
  const std::filesystem::path q = std::filesystem::absolute(b, ec2).lexically_normal();
  return !ec1 && !ec2 && p == q;
}

std::string replacefile(const std::string& path, std::string_view bytes) {
  resultfile file;
  if (std::string err = file.prepare(path, false); !err.empty()) return err;
  if (std::string err = file.write(bytes); !err.empty()) return err;
  return file.commit();
}

}  // namespace sonavix
