// The sound libraries' own diagnostics (ALSA's error lines, PortAudio's "Expression ... failed"
// lines when a device goes away, the JACK and ALSA probe lines at start-up) are the program's log,
// not its messages: they reach stderr only with --verbose. ALSA's lines come through its error
// handler; PortAudio writes its own to stderr and has no hook outside its library, so stderr itself
// passes through a small filter process that holds those lines back and lets everything else
// through as it comes (the program's own messages, Qt's, a sanitizer's report). A separate process,
// so that what was written before a crash still comes out.
#pragma once

namespace sonavix {

// Routes the libraries' diagnostics as above while it exists; `verbose` lets them through. Made
// first in main, before any thread starts; its end (main's) waits until the filter has passed
// everything on. Where the filter cannot be set up, stderr stays as it is.
class librarylog {
 public:
  explicit librarylog(bool verbose);
  ~librarylog();
  librarylog(const librarylog&) = delete;
  librarylog& operator=(const librarylog&) = delete;

  bool filtering() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// Whether a line of stderr is one of the libraries' diagnostics.
bool librarynoise(const char* line, unsigned long length);

}  // namespace sonavix
