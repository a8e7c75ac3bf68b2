// Test helpers for the live audio path: a private PulseAudio server as the sound card, child
// processes (the program under test, paplay, parecord) started and stopped by their pid, and the
// measurements a listener's ear makes of a recording.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/wavfixture.h"

namespace sonavix::test {

// A child process with stdout and stderr going to files. Destroying it kills it if it still runs.
class child {
 public:
  child(const std::vector<std::string>& argv, const std::string& outfile = "/dev/null",
        const std::string& errfile = "/dev/null");
  ~child();
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  void signal(int sig) const;
  // Waits for the exit; the exit status, 128 + the signal's number when it was killed, or -1 when
  // `seconds` passed first (the child then still runs).
  int wait(double seconds = 30.0);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs argv to its end (at most `seconds`) and returns what it wrote on standard output.
std::string output(const std::vector<std::string>& argv, double seconds = 20.0);
// xdotool with `args`: its standard output.
std::string xdotool(const std::vector<std::string>& args);
// Polls `condition` every 30 ms until it holds (true) or `seconds` have passed (false).
bool waitfor(const std::function<bool()>& condition, double seconds = 20.0);

// A PulseAudio server of this test program's own: its own home and runtime directory, no network
// modules, two null sinks: `radio` (11025 Hz mono; its monitor is the default source, the
// receiver's audio) and `speakers` (the server's default format; the default sink). This process's
// HOME, XDG_RUNTIME_DIR and PULSE_SERVER point at it, so the children it starts reach it too;
// ALSA's `default` and `pulse` devices lead to it. The home's .asoundrc adds the ALSA devices
// `radiomon` (capture from radio's monitor) and `radio` (playback into radio).
//
// With SONAVIX_SOUNDSERVER=pipewire in the environment it is PipeWire instead, as Debian's desktop
// runs it: `pipewire`, the session manager `wireplumber` (on a D-Bus session bus of its own, which
// it needs) and `pipewire-pulse`, which serves the PulseAudio protocol, with the same two null
// sinks (`speakers` in mono); the test reaches it the same way.
class pulseserver {
 public:
  pulseserver();   // starts the server and waits until it answers; throws std::runtime_error
  ~pulseserver();  // stops it by its pid
  pulseserver(const pulseserver&) = delete;
  pulseserver& operator=(const pulseserver&) = delete;

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string log() const;  // the server's log, for failure messages

  // The server killed (SIGKILL: gone at once, as a crashed server is), and started again in the
  // same place with the same sinks; start() throws std::runtime_error as the constructor does.
  void kill();
  void start();
  bool pipewire() const { return pipewire_; }
  // Both null sinks unloaded (with their monitors: no device of the program is left), and loaded
  // again under the same names, the defaults as before.
  void unloadsinks();
  void loadsinks();

 private:
  void startpipewire();

  tempdir dir_;
  bool pipewire_ = false;
  std::unique_ptr<child> bus_;      // PipeWire's D-Bus session bus
  std::unique_ptr<child> server_;   // pulseaudio, or pipewire
  std::unique_ptr<child> manager_;  // wireplumber
  std::unique_ptr<child> pulse_;    // pipewire-pulse
};

// parecord of `source` at 11025 Hz mono 16-bit into a WAV file, until stop().
class recorder {
 public:
  recorder(const std::string& source, std::string path);
  std::vector<double> stop();  // ends the recording and returns its samples

 private:
  std::string path_;
  child process_;
};

// Plays a WAV file into `sink` with paplay and waits until it has been played.
void play(const std::string& sink, const std::string& path);

// Waits until `path` contains `text`, at most `seconds`; true when it does.
bool waitfortext(const std::string& path, const std::string& text, double seconds);

// The value after "NAME: " in the text the live mode prints at its end, or -1.
long counter(const std::string& text, const std::string& name);

// Root mean square of x[from, from + n), samples past the end counting as zeros (a name of its own:
// adaptivesignals.h's rms takes the end index instead of the count).
double windowrms(const std::vector<double>& x, std::size_t from, std::size_t n);

// The lag (in samples, 0..maxlag) at which y best matches x: the peak of the normalised
// cross-correlation, and that peak's height (1 for a perfect match).
struct lagmatch {
  long lag = 0;
  double peak = 0.0;
};
lagmatch bestlag(const std::vector<double>& x, const std::vector<double>& y, long maxlag);

// The first sample at which |x| exceeds `threshold`, or -1.
long onset(const std::vector<double>& x, double threshold);

}  // namespace sonavix::test
