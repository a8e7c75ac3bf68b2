// Every file the programs write (the filtered recording, the report, config.dat, sonavix.ini, the
// language template): each destination is checked first and the result goes into a temporary of
// its own; the temporary replaces the destination only once the result is complete, so a failure
// or a signal at any point leaves the destination as it was. Two programs writing one name at
// once each use their own temporary: the later rename wins and neither fails.
//
// A destination that is a symlink is written at the end of its links; a file with other hard links
// is rewritten in place (under a lock, so two such writes do not mix), so the links keep sharing
// it; a replaced file keeps its mode and, where we may set it, its owner. The temporary is synced
// before it takes the destination's name and the directory after, so that after a power cut the
// name holds either the old file or the whole new one (the in-place rewrite of a hard-linked file
// is synced too, but cannot be all or nothing).
//
// Temporaries are unnamed (O_TMPFILE) wherever the file system has them, so that not even SIGKILL
// can leave one behind; elsewhere they are named ".NAME.sonavix-PID-XXXXXX" beside the destination,
// and the next write into that directory removes those of ours whose process has gone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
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
  // it to standard output or a FIFO. Files are synced to the disk first.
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

// A settings file read whole, at most `limit` bytes. `missing` only when there is nothing under the
// name (a dangling symlink counts, as writing creates its target); anything else that cannot be
// read (no permission, a directory or other non-file, a symlink loop, an I/O error) is
// `unreadable` with the cause in `why`, and a file of more than `limit` bytes is `toolarge` with
// nothing read.
struct settingsread {
  enum class state { read, missing, unreadable, toolarge };
  state status = state::missing;
  std::string bytes;
  std::string why;
};
// The most a settings or language file may hold: more is refused unread.
inline constexpr std::size_t settingslimit = 1 << 20;
settingsread readsettingsfile(const std::string& path, std::size_t limit);

// True when the two names lead to the same file: the same name, the same file through links or
// other paths (".", "..") to it, or for a file that cannot be opened, the same place once "." and
// ".." are resolved.
bool samefile(const std::string& a, const std::string& b);

// The name a settings file's replacement takes when the file itself could not be read and so is
// kept: NAME.new beside it.
std::string asidename(const std::string& path);

// A settings file found but not usable, kept as it is: saving to its name writes asidename() beside
// it instead, until a load of that name can use it again.
class keptfile {
 public:
  // After a load of `file`: `usable` clears the kept file when it is this one; otherwise this one
  // is kept, for `why`.
  void loaded(const std::filesystem::path& file, bool usable, std::string why = {});
  // Where a save to `file` goes.
  std::filesystem::path savename(const std::filesystem::path& file) const;
  // "'NAME' WHY: WHAT will be saved to 'NAME.new'", or empty when nothing is kept.
  std::string note(std::string_view what) const;

 private:
  std::filesystem::path file_;
  std::string why_;
};

// The whole of `bytes` into `path` as resultfile writes it (prepare, write, commit). Returns an
// empty string or why the file could not be written (it is then left as it was).
std::string replacefile(const std::string& path, std::string_view bytes);

}  // namespace sonavix
