/*
 * Runs a private sound server and other programs as child processes, then reads back what they
 * wrote or recorded. The pulseserver constructor writes the configuration, exports environment
 * variables and only then starts the server, because children inherit the environment at fork.
 * start() polls pactl until the server answers. child records the exit status once, and its
 * signal(), wait() and destructor consult that status before touching the pid. The functions at
 * the end launch short-lived children, poll for a condition, or compute on sample vectors.
 */
#include "tests/support/pulseserver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sonavix::test {

namespace {

void writetext(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace

pulseserver::pulseserver() {
  namespace fs = std::filesystem;
  const fs::path home = dir_.path() / "home";
  const fs::path run = dir_.path() / "run";
  fs::create_directories(home / ".config" / "pulse");
  fs::create_directories(run);
  // The XDG specification requires mode 0700 for the runtime directory; create_directories leaves
  // the mode to the umask.
  chmod(run.c_str(), 0700);
  writetext((home / ".config" / "pulse" / "client.conf").string(), "autospawn = no\n");
  // Only the pulseaudio branch of start() reads this script. loadsinks() repeats the same sinks
  // and defaults as pactl commands, so a change here belongs there too.
  writetext(file("server.pa"),
            "load-module module-null-sink sink_name=radio rate=11025 channels=1 norewinds=1\n"
            "load-module module-null-sink sink_name=speakers norewinds=1\n"
            "load-module module-native-protocol-unix auth-anonymous=1\n"
            "set-default-sink speakers\n"
            "set-default-source radio.monitor\n");
  writetext((home / ".asoundrc").string(),
            "pcm.radiomon { type pulse; device radio.monitor }\n"
            "pcm.radio { type pulse; device radio }\n");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + (run / "pulse" / "native").string()).c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  const char* kind = std::getenv("SONAVIX_SOUNDSERVER");
  pipewire_ = kind != nullptr && std::string(kind) == "pipewire";
  if (pipewire_) {
    setenv("PIPEWIRE_RUNTIME_DIR", run.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (run / "pulse").c_str(), 1);
    const std::string bus = "unix:path=" + (run / "bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // The bus starts here and not in start(), and kill() leaves it running, so a restarted
    // PipeWire finds it at the same address.
    bus_ = std::make_unique<child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                            "--nopidfile", "--address=" + bus},
                                   "/dev/null", file("dbus.log"));
  }
  start();
}

void pulseserver::startpipewire() {
  // Each after what it connects to is there: the bus, then PipeWire's socket; the PulseAudio side
  // started before PipeWire answers gives up ("Host is down").
  const std::string run = getenv("XDG_RUNTIME_DIR");
  const auto appears = [](const std::string& path) {
    // At most 400 sleeps of 10 ms, about 4 seconds.
    for (int i = 0; i < 400 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
  };
  if (!appears(run + "/bus")) throw std::runtime_error("no D-Bus session bus for PipeWire");
  server_ = std::make_unique<child>(std::vector<std::string>{"pipewire"}, "/dev/null",
                                    file("pipewire.log"));
  if (!appears(run + "/pipewire-0"))
    throw std::runtime_error("PipeWire did not come up:\n" + readtext(file("pipewire.log")));
  manager_ = std::make_unique<child>(std::vector<std::string>{"wireplumber"}, "/dev/null",
                                     file("wireplumber.log"));
  pulse_ = std::make_unique<child>(std::vector<std::string>{"pipewire-pulse"}, "/dev/null",
                                   file("pulse.log"));
  for (int i = 0; i < 200; ++i) {
    child info({"pactl", "info"});
    if (info.wait() == 0) {
      // PipeWire does not read server.pa, so the sinks and defaults are made over the protocol
      // once pactl has connected.
      loadsinks();
      return;
    }
    // The 0.05 s wait is also the pause between attempts, so 200 rounds take at least 10 seconds;
    // wait(0.0) just polls once.
    if (server_->wait(0.05) >= 0 || pulse_->wait(0.0) >= 0) break;  // one of them gave up
  }
  throw std::runtime_error("PipeWire did not come up:\n" + readtext(file("pipewire.log")) +
                           readtext(file("wireplumber.log")) + log());
}

void pulseserver::start() {
  if (pipewire_) {
    startpipewire();
    return;
  }
  // -n skips the default startup script, and the idle time of -1 keeps the server up while no
  // client is connected.
  server_ = std::make_unique<child>(
      std::vector<std::string>{"pulseaudio", "-n", "-F", file("server.pa"), "--exit-idle-time=-1",
                               "--daemonize=no", "--log-target=file:" + file("pulse.log")});
  for (int i = 0; i < 200; ++i) {
    child info({"pactl", "info"});
    if (info.wait() == 0) return;
    if (server_->wait(0.05) >= 0) break;  // the server gave up
  }
  throw std::runtime_error("the PulseAudio server did not come up:\n" + log());
}

// Stops the dependents before what they connect to, the bus last; pointers unused in PulseAudio
// mode are null. A child that ignores SIGTERM for 10 seconds gets SIGKILL and is reaped by its own
// destructor. dir_ is declared before the children, so it is destroyed after them.
pulseserver::~pulseserver() {
  for (child* c : {pulse_.get(), manager_.get(), server_.get(), bus_.get()}) {
    if (c == nullptr) continue;
    c->signal(SIGTERM);
    if (c->wait(10.0) < 0) c->signal(SIGKILL);
  }
}

void pulseserver::kill() {
  for (child* c : {pulse_.get(), manager_.get(), server_.get()}) {
    if (c == nullptr) continue;
    c->signal(SIGKILL);
    // Reaping records the status (128 + 9 = 137), so later signals to this child do nothing and
    // start() can replace it.
    c->wait(10.0);
  }
}

void pulseserver::unloadsinks() {
  // By their modules' numbers: both servers take those.
  const std::string list = file("modules.txt");
  child modules({"pactl", "list", "short", "modules"}, list);
  if (modules.wait() != 0) throw std::runtime_error("cannot list the modules:\n" + log());
  std::istringstream lines(readtext(list));
  for (std::string line; std::getline(lines, line);) {
    // The first two columns of the short listing are the index and the module name; the arguments
    // after them are not read, so null sinks of any name are unloaded.
    std::istringstream fields(line);
    std::string index, name;
    fields >> index >> name;
    if (name != "module-null-sink") continue;
    child unload({"pactl", "unload-module", index});
    if (unload.wait() != 0) throw std::runtime_error("cannot unload the null sinks:\n" + log());
  }
}

// The commands run one at a time, sinks before the defaults that name them; the first failure
// throws and leaves the rest undone.
void pulseserver::loadsinks() {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"pactl", "load-module", "module-null-sink", "sink_name=radio",
                                 "rate=11025", "channels=1", "norewinds=1"},
        // PipeWire's speakers in mono: its stereo monitor, recorded in mono, sums the channels
        // 3 dB above what went in (PulseAudio takes their mean), and the program plays mono.
        pipewire_ ? std::vector<std::string>{"pactl", "load-module", "module-null-sink",
                                             "sink_name=speakers", "channels=1"}
                  : std::vector<std::string>{"pactl", "load-module", "module-null-sink",
                                             "sink_name=speakers", "norewinds=1"},
        std::vector<std::string>{"pactl", "set-default-sink", "speakers"},
        std::vector<std::string>{"pactl", "set-default-source", "radio.monitor"}}) {
    child c(command);
    if (c.wait() != 0) throw std::runtime_error("cannot load the null sinks again:\n" + log());
  }
}

// pulseaudio writes this file through --log-target; in PipeWire mode it is the stderr of
// pipewire-pulse.
std::string pulseserver::log() const { return readtext(file("pulse.log")); }

child::child(const std::vector<std::string>& argv, const std::string& outfile,
             const std::string& errfile) {
  pid_ = fork();
  if (pid_ == 0) {
    // The setting survives execvp. Linux ties it to the thread that forked, so a child started
    // from a helper thread dies when that thread ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    const int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // A program that cannot be executed shows up as exit status 127 from wait(), not as an
    // exception. _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv.front());
}

child::~child() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void child::signal(int sig) const {
  if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

// waitpid has no timeout, so this polls with WNOHANG every 5 ms. The poll comes before the
// deadline check, so even wait(0.0) notices a child that has already ended.
int child::wait(double seconds) {
  if (status_ >= 0) return status_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The exit status is dropped. On a timeout the text written so far is returned, and the child's
// destructor kills the program.
std::string output(const std::vector<std::string>& argv, double seconds) {
  const tempdir dir;
  const std::string out = dir.file("out.txt");
  child c(argv, out);
  c.wait(seconds);
  return readtext(out);
}

std::string xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return output(argv);
}

// The condition is tested before the deadline, so it runs at least once; its own running time is
// not cut short.
bool waitfor(const std::function<bool()>& condition, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return true;
}

// process_ uses path_, which relies on path_ being declared first in the class. The constructor
// returns right after the fork, so recording may begin a little later.
recorder::recorder(const std::string& source, std::string path)
    : path_(std::move(path)),
      process_({"parecord", "--device=" + source, "--rate=11025", "--channels=1", "--format=s16le",
                "--file-format=wav", "--latency-msec=5", path_}) {}

std::vector<double> recorder::stop() {
  // SIGINT lets parecord end in order and close its file; the samples are read only after it has
  // exited.
  process_.signal(SIGINT);
  if (process_.wait(10.0) < 0) throw std::runtime_error("parecord did not stop");
  return readsound(path_).samples;
}

void play(const std::string& sink, const std::string& path) {
  child p({"paplay", "--device=" + sink, path});
  // A file that takes longer than 30 seconds to play also throws, since wait() then returns -1.
  if (p.wait(30.0) != 0) throw std::runtime_error("paplay failed on " + path);
}

bool waitfortext(const std::string& path, const std::string& text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Unlike waitfor, the deadline is tested first: with zero seconds the file is never read.
  while (std::chrono::steady_clock::now() < until) {
    if (readtext(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

long counter(const std::string& text, const std::string& name) {
  // Takes the first match, even inside a longer name: "lost" is also found in "blocks lost: 3",
  // giving 3. Text without digits after the colon gives 0.
  const std::size_t at = text.find(name + ": ");
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + name.size() + 2, nullptr, 10);
}

double windowrms(const std::vector<double>& x, std::size_t from, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + n && i < x.size(); ++i) sum += x[i] * x[i];
  // Divides by n even when x ends early: for x = {3, 4}, from 0 and n 4, the result is sqrt(25 /
  // 4) = 2.5.
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

lagmatch bestlag(const std::vector<double>& x, const std::vector<double>& y, long maxlag) {
  lagmatch best;
  // Below any possible correlation, so the first lag compared is always taken. If x or y is empty,
  // this -2 is returned with lag 0.
  best.peak = -2.0;
  const long nx = static_cast<long>(x.size());
  const long ny = static_cast<long>(y.size());
  for (long lag = 0; lag <= maxlag; ++lag) {
    // With 100 samples in x and 120 in y, lags up to 20 compare 100 samples, but lag 50 only 70.
    // Very short overlaps correlate highly by chance (a single nonzero pair gives 1 or -1), so
    // maxlag should leave a long overlap.
    const long n = std::min(nx, ny - lag);
    if (n <= 0) break;
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (long i = 0; i < n; ++i) {
      xy += x[i] * y[i + lag];
      xx += x[i] * x[i];
      yy += y[i + lag] * y[i + lag];
    }
    // An overlap in which either side is silent counts as 0, avoiding a division by zero.
    const double c = (xx > 0.0 && yy > 0.0) ? xy / std::sqrt(xx * yy) : 0.0;
    // The strict comparison keeps the smallest lag among equal peaks.
    if (c > best.peak) best = {lag, c};
  }
  return best;
}

long onset(const std::vector<double>& x, double threshold) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) > threshold) return static_cast<long>(i);
  return -1;
}

}  // namespace sonavix::test
