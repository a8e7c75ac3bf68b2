// The first program's side of the door (platform/instancedoor.h): listens at it while the program
// runs and, on the one knock it understands, shows the window and answers. Interface thread only.
#pragma once

#include <QLocalServer>
#include <filesystem>
#include <functional>
#include <string>

namespace sonavix {

class doorkeeper {
 public:
  doorkeeper() = default;
  doorkeeper(const doorkeeper&) = delete;
  doorkeeper& operator=(const doorkeeper&) = delete;
  ~doorkeeper();

  // Listens at `door`, taking the place of a socket a program killed left there (the caller holds
  // the settings directory's lock, so no live program listens at it); `show` runs on each knock.
  // False, with error(), when it cannot listen: the program runs on without a door.
  bool open(const std::filesystem::path& door, std::function<void()> show);
  const std::string& error() const { return error_; }

 private:
  void answer(QLocalSocket* peer);

  QLocalServer server_;
  std::function<void()> show_;
  std::string error_;
};

}  // namespace sonavix
