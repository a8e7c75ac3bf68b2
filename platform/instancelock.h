// One desktop program per settings directory: an exclusive lock on the directory itself, held for
// as long as the object lives (and released by the kernel when the process ends, however it ends).
// Nothing is written into the directory; where its file system refuses locks on directories (NFS
// emulates them with record locks, which need a file open for writing), the lock is taken on the
// file ".sonavix.lock" in it instead.
#pragma once

#include <filesystem>
#include <string>

namespace sonavix {

class instancelock {
 public:
  enum class result { locked, busy, failed };

  instancelock() = default;
  instancelock(const instancelock&) = delete;
  instancelock& operator=(const instancelock&) = delete;
  ~instancelock();

  // Takes the lock on the existing directory `dir` without waiting: `busy` when another process
  // holds it, `failed` (with error()) when it cannot be taken at all.
  result lock(const std::filesystem::path& dir);
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace sonavix
