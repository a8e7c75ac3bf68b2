/*
 * Lets a second start reach the program already running on the same settings through a Unix stream
 * socket. Both sides get the same socket path from instancedoor; the running one listens there
 * with opendoor, and the later one calls knock, which sends one word and reads until the answer is
 * whole or the time is up. opendoor only listens: accepting and answering are up to whoever holds
 * its descriptor.
 */
#include "platform/instancedoor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace sonavix {

namespace {

// FNV-1a, 64 bits: the same name for the same directory in every build.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Without the cast, a byte above 127 is sign-extended where char is signed and flips the upper
    // bits too, so the hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Closes the descriptor however the knock ends.
class socketfd {
 public:
  explicit socketfd(int fd) : fd_(fd) {}
  socketfd(const socketfd&) = delete;
  socketfd& operator=(const socketfd&) = delete;
  ~socketfd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The socket address of `door`; false when the path does not fit one.
bool addressof(const std::filesystem::path& door, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const std::string name = door.string();
  // Strictly shorter than the array: the copy below writes no terminator, so one of the zeroed
  // bytes must remain as the end of the string.
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  name.copy(address.sun_path, name.size());
  return true;
}

}  // namespace

std::filesystem::path instancedoor(const std::filesystem::path& settingsdir,
                                   std::string_view runtimedir) {
  if (runtimedir.empty() || runtimedir.front() != '/') return {};
  const std::string dir(runtimedir);
  struct stat st {};
  // Mode 0700 passes; 0750 is refused for its group bits.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return {};
  std::error_code ec;
  // Resolves links and dots, also when the last parts do not exist yet, so that two spellings of
  // one directory hash to the same door. The fallback only tidies the text and leaves links as
  // they are.
  std::filesystem::path settings = std::filesystem::weakly_canonical(settingsdir, ec);
  if (ec) settings = settingsdir.lexically_normal();
  // Sixteen hex digits, padded with zeros, and the terminator.
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx",
                static_cast<unsigned long long>(fnv1a(settings.string())));
  std::filesystem::path door = std::filesystem::path(dir) / ("sonavix-" + std::string(hex.data()));
  if (door.string().size() >= sizeof(sockaddr_un::sun_path)) return {};
  return door;
}

int opendoor(const std::filesystem::path& door, std::string& error) {
  sockaddr_un address{};
  if (!addressof(door, address)) {
    error = "no room for a socket at " + door.string();
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  // bind refuses a path that exists. The result is not looked at: usually there is nothing to
  // remove, and a file that stays makes bind fail.
  unlink(door.c_str());  // a killed program's socket; nobody listens at it
  // Only the user may knock: the socket is made without access for the group and the others.
  const mode_t before = umask(S_IRWXG | S_IRWXO);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(before);
  if (!bound || listen(fd, 4) != 0) {
    error = "cannot listen at " + door.string() + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool knock(const std::filesystem::path& door, int timeoutms) {
  sockaddr_un address{};
  if (!addressof(door, address)) return false;
  const socketfd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return false;
  // If the other end has already closed, MSG_NOSIGNAL turns the SIGPIPE that would end this
  // process into an ordinary error.
  if (send(fd.get(), doorknock.data(), doorknock.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(doorknock.size()))
    return false;
  std::string answer;
  // One fixed deadline for all rounds: with 500 ms, a piece that arrives after 200 leaves 300 for
  // the rest.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  // A stream may split the answer, say "sho" and then "wn\n", so pieces are collected until there
  // are enough bytes.
  while (answer.size() < dooranswer.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0) return false;
    pollfd p{fd.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    std::array<char, 16> buffer{};
    const ssize_t got = recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    answer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return answer.starts_with(dooranswer);
}

}  // namespace sonavix
