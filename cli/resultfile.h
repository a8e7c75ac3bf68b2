// The files a run of sonavix-filter writes (the filtered recording, the report, the saved config).
// Each is checked before any processing starts and written into a temporary of its own; the
// temporaries replace the destinations only once every result is complete, so a failure or a
// signal at any point leaves every destination as it was.
//
// Temporaries are unnamed (O_TMPFILE) wherever the file system has them, so that not even SIGKILL
// can leave one behind; elsewhere they are named ".NAME.sonavix-PID-XXXXXX" beside the destination,
// and the next run into that directory removes those of ours whose process has gone.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace sonavix {

// Device and inode of an existing regular file, through symlinks; nullopt for anything else.
struct fileid {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const fileid&) const = default;
};
std::optional<fileid> identify(const std::string& path);
std::optional<fileid> identify(int fd);

// "cannot read 'NAME': no such file or directory" and the like, from errno.
std::string ioerror(std::string_view verb, const std::string& name, int err);

class resultfile {
 public:
  resultfile() = default;
  ~resultfile();  // removes a named temporary unless committed
  resultfile(const resultfile&) = delete;
  resultfile& operator=(const resultfile&) = delete;

  // Checks `path` ("-": standard output) and opens the temporary the result goes into. Empty on
  // success, else a message naming `path` and the cause. `noclobber` refuses an existing file.
  std::string prepare(const std::string& path, bool noclobber);

  // Where the result is written: a temporary, or the device itself.
  int fd() const { return fd_; }
  // The destination exists already (a file, a device or a FIFO).
  const std::optional<fileid>& existing() const { return existing_; }
  const std::string& name() const { return name_; }
  // Appends bytes to the result. Empty on success, else a message.
  std::string write(std::string_view bytes);

  // Puts the complete result in place: renames the temporary over the file (which keeps its mode,
  // its owner where we may set it, and its other hard links, which are written in place), or copies
  // it to standard output or a FIFO.
  std::string commit();

 private:
  enum class kind { file, device, stream };
  kind kind_ = kind::file;
  std::string name_;    // as the user gave it, for messages
  std::string target_;  // the file replaced: the end of any symlinks
  std::string dir_;     // its directory
  int fd_ = -1;
  bool unnamed_ = false;  // O_TMPFILE: no name until commit
  bool inplace_ = false;  // a file with other hard links: rewritten, not replaced
  std::string temp_;      // the named temporary, while there is one
  std::optional<fileid> existing_;
};

}  // namespace sonavix
