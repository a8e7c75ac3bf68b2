/*
 * Accepts connections on a local socket and compares what each one sends with a fixed knock.
 * Socket notifiers drive it: the listening one calls accept(), which gives each connection a
 * caller with its own notifier, and that one calls hear() until drop() erases the caller.
 */
#include "gui/doorkeeper.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/instancedoor.h"

namespace sonavix {

// One knocking program: what it has said so far, read as it comes.
struct doorkeeper::caller {
  // The notifier goes before the descriptor is closed, so Qt never watches a closed or reused
  // number.
  int fd = -1;
  std::string said;
  std::unique_ptr<QSocketNotifier> notifier;
  ~caller() {
    notifier.reset();
    if (fd >= 0) close(fd);
  }
};

doorkeeper::doorkeeper() = default;

doorkeeper::~doorkeeper() {
  callers_.clear();
  listening_.reset();
  if (fd_ >= 0) {
    close(fd_);
    unlink(door_.c_str());
  }
}

bool doorkeeper::open(const std::filesystem::path& door, std::function<void()> show) {
  show_ = std::move(show);
  // door_ is set only after this succeeds, and the destructor unlinks only with a valid fd_, so a
  // failed open removes no socket file.
  fd_ = opendoor(door, error_);
  if (fd_ < 0) return false;
  door_ = door;
  listening_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(listening_.get(), &QSocketNotifier::activated, listening_.get(),
                   [this] { accept(); });
  return true;
}

void doorkeeper::accept() {
  for (;;) {
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // EAGAIN: none left
    auto c = std::make_unique<caller>();
    c->fd = fd;
    c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The vector may move its pointers as it grows, but the caller itself stays put, so this
    // address holds until drop().
    caller* at = c.get();
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated, c->notifier.get(),
                     [this, at] { hear(*at); });
    callers_.push_back(std::move(c));
  }
}

// Reads up to the knock's length; the knock shows the window and is answered, anything else (or a
// caller that hangs up) is dropped.
void doorkeeper::hear(caller& c) {
  char buffer[16];
  // At least 1: a caller is kept only while its text is a shorter prefix of the knock.
  const std::size_t want = doorknock.size() - c.said.size();
  const ssize_t got = recv(c.fd, buffer, std::min(want, sizeof buffer), 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    drop(c);
    return;
  }
  c.said.append(buffer, static_cast<std::size_t>(got));
  if (c.said.size() < doorknock.size() && doorknock.starts_with(c.said)) return;
  if (c.said == doorknock) {
    if (show_) show_();
    (void)send(c.fd, dooranswer.data(), dooranswer.size(), MSG_NOSIGNAL);
  }
  drop(c);
}

void doorkeeper::drop(const caller& c) {
  std::erase_if(callers_, [&](const std::unique_ptr<caller>& p) { return p.get() == &c; });
}

}  // namespace sonavix
