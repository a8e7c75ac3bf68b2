/*
 * Holds a directory for one process by a flock that does not wait. The open descriptor is the
 * lock: lock keeps it in fd_ on success, and closing it lets go.
 */
#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sonavix {

namespace {

// EWOULDBLOCK: someone else holds it; anything else: this kind of lock does not work here.
instancelock::result trylock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return instancelock::result::locked;
  return errno == EWOULDBLOCK ? instancelock::result::busy : instancelock::result::failed;
}

}  // namespace

instancelock::~instancelock() {
  if (fd_ >= 0) close(fd_);
}

instancelock::result instancelock::lock(const std::filesystem::path& dir) {
  error_.clear();
  // An earlier lock goes first: flock treats a second descriptor on the same directory as a rival,
  // so this object would find itself busy.
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "cannot open " + dir.string() + ": " + std::strerror(errno);
    return result::failed;
  }
  result r = trylock(fd);
  // Only a refused lock leads to the file. Falling back on busy would let two programs run, one
  // holding the directory and the other the file.
  if (r == result::failed) {
    close(fd);
    const std::filesystem::path file = dir / ".sonavix.lock";
    fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error_ = "cannot lock " + dir.string() + ": " + std::strerror(errno);
      return result::failed;
    }
    r = trylock(fd);
    if (r == result::failed) error_ = "cannot lock " + file.string() + ": " + std::strerror(errno);
  }
  if (r == result::locked) {
    fd_ = fd;
  } else {
    close(fd);
  }
  return r;
}

}  // namespace sonavix
