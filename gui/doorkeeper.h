// The first program's side of the door (platform/instancedoor.h): listens at it while the program
// runs and, on the one knock it understands, shows the window and answers. A plain local socket
// watched by the message loop; interface thread only.
#pragma once

#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sonavix {

class doorkeeper {
 public:
  doorkeeper();
  doorkeeper(const doorkeeper&) = delete;
  doorkeeper& operator=(const doorkeeper&) = delete;
  ~doorkeeper();  // closes the door and removes its socket

  // Listens at `door`, taking the place of a socket a program killed left there (the caller holds
  // the settings directory's lock, so no live program listens at it); `show` runs on each knock.
  // False, with error(), when it cannot listen: the program runs on without a door.
  bool open(const std::filesystem::path& door, std::function<void()> show);
  const std::string& error() const { return error_; }

 private:
  struct caller;
  void accept();
  void hear(caller& c);
  void drop(const caller& c);

  int fd_ = -1;
  std::filesystem::path door_;
  std::unique_ptr<QSocketNotifier> listening_;
  std::vector<std::unique_ptr<caller>> callers_;
  std::function<void()> show_;
  std::string error_;
};

}  // namespace sonavix
