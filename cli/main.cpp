// sonavix-filter: runs a recording through the same engine the live program uses, block by block.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "cli/live.h"
#include "cli/mixerlist.h"
#include "cli/settingsargs.h"
#include "display/fft.h"
#include "platform/librarylog.h"
#include "platform/soundfile.h"
#include "settings/resultfile.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

// Filled by the parser in run() and read by runoffline. INPUT and OUTPUT stay optional for the
// parser because --live and the lists do without them, so run() itself demands both before an
// offline run.
struct offlineargs {
  std::string input;
  std::string output;
  // In command-line order, which parsechanges keeps for changes that fall into the same block.
  std::vector<std::pair<std::string, std::string>> at;  // --at T NAME=VALUE
  // Kept as text: runoffline, not the parser, turns it into a sampleformat and rejects unknown
  // words.
  std::string format = "pcm16";
  std::optional<std::string> report;
  bool quiet = false;
  bool noclobber = false;
};

// One parsed --at. A change takes effect at the start of the block that contains its time, so up
// to one block early.
struct timedchange {
  // Index of that block, floor(seconds * samplerate / blocksize): 60 s gives 661500 / 1024 =
  // 645.99, so block 645, which begins at about 59.91 s.
  long block = 0;
  double seconds = 0.0;
  std::string time;  // as given
  assignment change;
};

// A signal that stopped the run: the files stay as they were and the status is 128 + signal.
struct interrupted {
  int signal = 0;
  std::vector<std::string> kept;  // the destinations left as they were
};

// The exit status of a run whose input was damaged or shorter than its header said.
constexpr int shortinput = 3;

// The latest --at time taken: beyond it the block number no longer fits (and no recording is
// that long).
constexpr double latestchange = 1e12;

// Parses the --at changes and checks each value against the range its control has when the change
// happens: the changes run in order on a second engine built from the same settings. `gainon`
// becomes true when the noise reduction's gain is on after one of them.
std::vector<timedchange> parsechanges(const settingsargs& settings, const offlineargs& args,
                                      bool& gainon) {
  std::vector<timedchange> changes;
  if (args.at.empty()) return changes;
  auto dry = std::make_unique<engine>();
  buildsettings(*dry, settings, false);
  for (const auto& [time, text] : args.at) {
    char* end = nullptr;
    const double t = std::strtod(time.c_str(), &end);
    if (time.empty() || end != time.c_str() + time.size() || !std::isfinite(t) || t < 0.0)
      throw usage_error("malformed time '" + time + "' for --at (expected seconds >= 0)");
    if (t > latestchange)
      throw usage_error("time '" + time + "' for --at is too large (at most 1e12 seconds)");
    changes.push_back({static_cast<long>(std::floor(t * samplerate / blocksize)), t, time,
                       parseassignment(dry->options, text, true)});
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const timedchange& a, const timedchange& b) { return a.block < b.block; });
  for (const timedchange& c : changes) {
    checkrange(dry->options, c.change, "at " + c.time + " s");
    applyasuser(*dry, c.change);
    if (dry->options.published().on(ctl::rauschein)) gainon = true;
  }
  return changes;
}

// hh:mm:ss of a number of seconds.
std::string clocktime(double seconds) {
  // The fraction is cut off and the hours are not wrapped: 3725.9 s becomes 01:02:05.
  const long s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

using wallclock = std::chrono::steady_clock;

// The progress on a terminal: bar, position, time left and speed.
class progressbar {
 public:
  // Draws only when standard error is a terminal and there are more than 50 blocks, about 4.6 s of
  // sound. This also keeps a total of 0 away from the division in update().
  progressbar(long total, bool enabled)
      : total_(total), on_(enabled && isatty(2) && total > 50), start_(wallclock::now()) {}
  // An exception that leaves the block loop wipes the bar here during unwinding, before main()
  // prints its message on the same line.
  ~progressbar() { clear(); }
  void clear() {
    // Overwrites the line with 78 blanks and returns to its start. Calling it twice does no harm.
    if (on_) std::fprintf(stderr, "\r%78s\r", "");
  }
  // Takes the number of finished blocks, from 1 to the total.
  void update(long done) {
    if (!on_) return;
    // Redrawing only when the thousandth changes limits the terminal output to about a thousand
    // lines, however long the recording is.
    const int permille = static_cast<int>(1000 * done / total_);
    if (permille == last_) return;
    last_ = permille;
    const double elapsed = std::chrono::duration<double>(wallclock::now() - start_).count();
    const double at = static_cast<double>(done) * blocksize / samplerate;
    const double length = static_cast<double>(total_) * blocksize / samplerate;
    // Stays 0 while no time has measurably passed. The time left is then omitted, since it divides
    // by the speed.
    const double speed = elapsed > 0.0 ? at / elapsed : 0.0;
    // 1000 / 40 gives the full 25 marks; at the half, 500 / 40 gives 12 marks and 13 blanks.
    const int filled = permille / 40;
    char left[48] = "";
    if (speed > 0.0)
      std::snprintf(left, sizeof left, ", %s left", clocktime((length - at) / speed).c_str());
    // The carriage return redraws in place, and the trailing blanks cover what a slightly longer
    // previous line left behind.
    std::fprintf(stderr, "\r[%.*s%*s] %s / %s, %.0fx real time%s  ", filled,
                 "#########################", 25 - filled, "", clocktime(at).c_str(),
                 clocktime(length).c_str(), speed, left);
  }

 private:
  long total_;
  bool on_;
  wallclock::time_point start_;
  int last_ = -1;
};

// Ctrl-C, SIGTERM and SIGHUP, blocked for the whole run and looked for every 16 blocks and before
// the results go in place (a read from a pipe that stalls waits for its data first).
class stopsignals {
 public:
  stopsignals() {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      // One the caller ignores stays ignored (nohup, a background job of a script).
      struct sigaction now {};
      if (sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set_, s);
    }
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~stopsignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  stopsignals(const stopsignals&) = delete;
  stopsignals& operator=(const stopsignals&) = delete;
  // The signal that arrived, else 0.
  int pending() const {
    const timespec now{};
    const int s = sigtimedwait(&set_, nullptr, &now);
    return s > 0 ? s : 0;
  }
  const sigset_t& set() const { return set_; }

 private:
  // The signals blocked and polled, without those that were ignored at the start; it may be empty,
  // and pending() then returns 0.
  sigset_t set_{};
  sigset_t old_{};
};

// Input that can stall (standard input from a pipe or a terminal, a named pipe) comes through a
// pipe of our own: a thread copies it over and closes the pipe when a stop signal is pending (or
// the input ends), so that a reader waiting for data that does not come sees the end at once and
// the run stops within a block. The signals stay pending for stopsignals to take.
class inputrelay {
 public:
  // `stops`: the signals that end the run, blocked in every thread. `owned`: `from` is closed with
  // the relay.
  inputrelay(int from, bool owned, const sigset_t& stops) : from_(from), owned_(owned) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      if (owned_) ::close(from_);
      throw run_error("cannot make a pipe for the input");
    }
    read_ = fds[0];
    write_ = fds[1];
    stopfd_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    quitfd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopfd_ < 0 || quitfd_ < 0) throw run_error("cannot watch the stop signals");
    thread_ = std::thread([this] { copy(); });
  }
  ~inputrelay() {
    const std::uint64_t one = 1;
    (void)!::write(quitfd_, &one, sizeof one);
    thread_.join();
    if (owned_) ::close(from_);
    ::close(read_);
    ::close(stopfd_);
    ::close(quitfd_);
  }
  inputrelay(const inputrelay&) = delete;
  inputrelay& operator=(const inputrelay&) = delete;
  int fd() const { return read_; }

 private:
  // Waits until `fd` is ready for `events`; false when a stop signal is pending or we are told to
  // quit.
  bool wait(int fd, short events) const {
    pollfd p[3] = {{fd, events, 0}, {stopfd_, POLLIN, 0}, {quitfd_, POLLIN, 0}};
    for (;;) {
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (p[1].revents != 0 || p[2].revents != 0) return false;
      if (p[0].revents != 0) return true;
    }
  }
  void copy() {
    std::vector<char> buf(1 << 16);
    while (wait(from_, POLLIN)) {
      const ssize_t n = ::read(from_, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      bool open = true;
      for (ssize_t done = 0; open && done < n;) {
        if (!wait(write_, POLLOUT)) {
          open = false;
          break;
        }
        const ssize_t w = ::write(write_, buf.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w < 0)
          open = false;
        else
          done += w;
      }
      if (!open) break;
    }
    ::close(write_);  // the reader sees the end of the input
  }

  int from_;
  bool owned_;
  int read_ = -1;
  int write_ = -1;
  int stopfd_ = -1;
  int quitfd_ = -1;
  std::thread thread_;
};

std::string quoted(const std::string& name) {
  return name == "-" ? "standard output" : "'" + name + "'";
}

int runoffline(const settingsargs& settings, const offlineargs& args) {
  const stopsignals signals;
  sampleformat format = sampleformat::pcm16;
  if (args.format == "float")
    format = sampleformat::float32;
  else if (args.format == "double")
    format = sampleformat::float64;
  else if (args.format != "pcm16")
    throw usage_error("unknown --format '" + args.format + "' (pcm16, float or double)");
  if (args.report && *args.report == "-" && args.output == "-")
    throw usage_error("OUTPUT and --report cannot both go to standard output");

  // The recording is never one of the results, under whatever name, and no two results share a
  // file.
  const std::string inname = args.input == "-" ? "standard input" : "'" + args.input + "'";
  const std::optional<fileid> input = args.input == "-" ? identify(0) : identify(args.input);
  const auto idof = [](const std::string& name) {
    return name == "-" ? identify(1) : identify(name);
  };
  if (input && idof(args.output) == input)
    throw usage_error("OUTPUT " + quoted(args.output) + " is the same file as INPUT " + inname +
                      ": that would replace the recording with its filtered version; choose "
                      "another OUTPUT");
  std::vector<std::pair<std::string, std::string>> results{{"OUTPUT", args.output}};
  if (args.report) results.emplace_back("--report", *args.report);
  if (settings.saveconfig) results.emplace_back("--save-config", *settings.saveconfig);
  const auto place = [](const std::string& name) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(name), ec);
    return ec ? fs::path(name) : p;
  };
  for (std::size_t i = 1; i < results.size(); ++i) {
    const std::string& name = results[i].second;
    if (name == "-") continue;
    if (input && idof(name) == input)
      throw usage_error(results[i].first + " '" + name + "' is the same file as INPUT " + inname +
                        ": the recording is never replaced");
    for (std::size_t j = 0; j < i; ++j) {
      const std::string& other = results[j].second;
      if (other == "-") continue;
      const auto a = idof(name);
      if ((a && a == idof(other)) || place(name) == place(other))
        throw usage_error(results[j].first + " and " + results[i].first + " name the same file '" +
                          name + "'");
    }
  }

  auto e = std::make_unique<engine>();
  buildsettings(*e, settings);
  // What nothing in this run reads is not measured: the level meter's readings leave the engine
  // only for the report, and the noise floor and gain only through the gain once it is on.
  bool gainon = e->options.published().on(ctl::rauschein);
  std::vector<timedchange> changes = parsechanges(settings, args, gainon);
  e->measurefor(args.report.has_value(), gainon);

  // Input that can stall (standard input from a pipe or a terminal, a named pipe, a device) is
  // read through a relay that a stop signal closes; a file is read directly. A named pipe is
  // opened without waiting for its writer, so that a signal ends the run before one comes too.
  std::unique_ptr<inputrelay> relay;
  if (args.input == "-") {
    struct stat st {};
    if (::fstat(0, &st) == 0 && !S_ISREG(st.st_mode))
      relay = std::make_unique<inputrelay>(0, false, signals.set());
  } else if (struct stat st{}; ::stat(args.input.c_str(), &st) == 0 &&
                               (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    const int fd = ::open(args.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw run_error(ioerror("cannot read", args.input, errno));
    relay = std::make_unique<inputrelay>(fd, true, signals.set());
  }
  soundreader reader;
  if (std::string err = relay ? reader.open(relay->fd(), args.input) : reader.open(args.input);
      !err.empty()) {
    if (const int s = signals.pending(); s != 0) throw interrupted{s, {quoted(args.output)}};
    throw run_error(err);
  }
  for (const std::string& notice : reader.notices())
    std::fprintf(stderr, "sonavix-filter: notice: %s\n", notice.c_str());
  const double length = static_cast<double>(reader.frames()) / samplerate;
  if (reader.frames() == 0)
    std::fprintf(stderr, "sonavix-filter: notice: '%s' holds no samples: the output is empty\n",
                 args.input.c_str());
  for (const timedchange& c : changes)
    if (c.block * blocksize >= reader.frames())
      std::fprintf(stderr,
                   "sonavix-filter: warning: --at %s %s lies past the end of the input (%.2f s) "
                   "and is not applied\n",
                   c.time.c_str(), c.change.text.c_str(), length);

  // Every destination is checked and has its temporary before the first block.
  resultfile output;
  if (std::string err = output.prepare(args.output, args.noclobber); !err.empty())
    throw run_error(err);
  std::vector<std::string> kept{quoted(args.output)};
  resultfile reportfile;
  if (args.report && *args.report != "-") {
    if (std::string err = reportfile.prepare(*args.report, false); !err.empty())
      throw run_error(err);
    kept.push_back("the report '" + *args.report + "'");
  }
  configresult configfiles;
  if (settings.saveconfig) {
    if (std::string err = configfiles.prepare(*e, *settings.saveconfig); !err.empty())
      throw run_error(err);
    kept.push_back("the config '" + *settings.saveconfig + "'");
  }
  soundwriter writer;
  if (std::string err = writer.open(output.fd(), args.output, format, reader.frames());
      !err.empty())
    throw run_error(err);

  std::unique_ptr<fft> analysis;
  std::array<double, blocksize> dispin{};
  std::array<double, blocksize> dispout{};
  if (args.report) {
    analysis = std::make_unique<fft>();
    analysis->fftinit();
  }

  const auto started = wallclock::now();
  const long total = static_cast<long>((reader.frames() + blocksize - 1) / blocksize);
  progressbar progress(total, !args.quiet);
  std::array<double, blocksize> floatout{};
  std::size_t next = 0;
  long blocks = 0;
  std::int64_t samples = 0;
  std::int64_t clipped = 0;
  int slot = 0;
  for (;; ++blocks) {
    if (blocks % 16 == 0)  // about 1.5 s of sound, a millisecond or two of the run
      if (const int s = signals.pending(); s != 0) throw interrupted{s, kept};
    const auto in = e->sig.inslot(slot);
    const std::size_t n = reader.read(in);
    if (n == 0) break;
    samples += static_cast<std::int64_t>(n);
    std::fill(in.begin() + static_cast<long>(n), in.end(), 0);  // the last block is zero-padded
    for (; next < changes.size() && changes[next].block <= blocks; ++next)
      applyasuser(*e, changes[next].change);

    // In chunks, as the live stream would hand them on: the same output, sample for sample.
    for (int from = 0; from < blocksize; from += settings.chunk)
      e->processpart(slot, from, from + settings.chunk);

    std::string err;
    const double gain = e->sig.outgain.load();
    if (format == sampleformat::pcm16) {
      // Without a branch: the two tests never both hold (not a number fails only the second).
      for (std::size_t i = 0; i < n; ++i) {
        const double y = gain * e->sig.outblock[i];
        clipped += static_cast<int>(y > 32767.0) + static_cast<int>(!(y >= -32768.0));
      }
      err = writer.write(std::span<const std::int16_t>(e->sig.outslot(slot).data(), n));
    } else {
      for (std::size_t i = 0; i < n; ++i) floatout[i] = gain * e->sig.outblock[i] / 32768.0;
      err = writer.write(std::span<const double>(floatout.data(), n));
    }
    if (!err.empty()) throw run_error(err);
    if (analysis) {
      e->displaycopy(dispin, dispout);
      analysis->fftcalc(dispin, dispout);
      analysis->magmedium();
      analysis->snrcalc();
    }
    slot = (slot + 1) % buffercount;
    progress.update(blocks + 1);
  }
  if (std::string err = writer.commit(); !err.empty()) throw run_error(err);

  std::string reporttext;
  if (args.report) {
    displaysnapshot snap;
    e->snapshot(snap);
    const nlohmann::json report = {
        {"blocks", blocks},
        {"humfreq", snap.humfreq},
        {"peakcount", snap.peakcount},
        {"inlevel", snap.inlevel},
        {"outlevel", snap.outlevel},
        {"bf1rastfreq", snap.bf1rastfreq},
        {"bf2rastfreq", snap.bf2rastfreq},
        {"peakfreqin", analysis->peakfreqin},
        {"peakfreqout", analysis->peakfreqout},
        {"snrin", analysis->snrin},
        {"snrout", analysis->snrout},
    };
    reporttext = report.dump(2) + "\n";
  }
  if (args.report && *args.report != "-") {
    if (std::string err = reportfile.write(reporttext); !err.empty()) throw run_error(err);
  }
  if (settings.saveconfig) saveendconfig(*e, configfiles);

  // Every result is complete: a signal now still leaves everything as it was, after this the
  // results go in place.
  if (const int s = signals.pending(); s != 0) throw interrupted{s, kept};
  progress.clear();
  for (resultfile* f : {&output, &reportfile, &configfiles.config, &configfiles.extras}) {
    if (f->name().empty()) continue;
    if (std::string err = f->commit(); !err.empty()) throw run_error(err);
  }
  if (args.report && *args.report == "-") std::cout << reporttext << std::flush;

  // The input gave less than its header promised: what could be read is in the output, and the
  // exit status says so.
  const std::string shortfall = reader.shortfall();
  if (!shortfall.empty()) std::fprintf(stderr, "sonavix-filter: warning: %s\n", shortfall.c_str());
  const std::int64_t nonfinite = reader.nonfinite();
  if (nonfinite > 0)
    std::fprintf(stderr,
                 "sonavix-filter: notice: %lld input values were not numbers or infinite and were "
                 "taken as 0\n",
                 static_cast<long long>(nonfinite));
  if (!args.quiet) {
    const double elapsed = std::chrono::duration<double>(wallclock::now() - started).count();
    const double seconds = static_cast<double>(samples) / samplerate;
    std::fprintf(stderr, "sonavix-filter: %s of audio filtered into %s in %.1f s",
                 clocktime(seconds).c_str(), quoted(args.output).c_str(), elapsed);
    if (elapsed > 0.0 && seconds > 0.0)
      std::fprintf(stderr, ", %.0fx real time", seconds / elapsed);
    std::fprintf(stderr, "; clipped %lld samples\n", static_cast<long long>(clipped));
  } else if (clipped > 0) {
    std::fprintf(stderr, "sonavix-filter: clipped %lld samples\n", static_cast<long long>(clipped));
  }
  return shortfall.empty() ? 0 : shortinput;
}

// The usage lines: INPUT and OUTPUT are required for files, and the other ways to run.
class usageformatter : public CLI::Formatter {
 public:
  // Replaces only the usage lines; the rest of the help keeps CLI11's layout. The parser sees
  // INPUT and OUTPUT as optional and would show them so.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: sonavix-filter [OPTIONS] INPUT OUTPUT\n"
           "       sonavix-filter --live [OPTIONS]\n"
           "       sonavix-filter --list-controls [PATTERN] | --list-devices | --list-mixer\n";
  }
};

int run(int argc, char** argv) {
  CLI::App app{
      "Runs a recording through Sonavix's filter chain, block by block, exactly as the live "
      "program processes it, and writes the result as a mono 11025 Hz WAV file of the same "
      "length; or filters live from one sound device to another (--live).\n\n"
      "Settings start at their defaults (see --list-controls for every control, its readable "
      "name and its range). The output volume (volume, the form's TrackBardigaus) starts at 5, a "
      "gain of 1/16: --set volume=1 or --set TrackBardigaus=1 gives unity gain.\n",
      "sonavix-filter"};
  app.formatter(std::make_shared<usageformatter>());
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string("sonavix-filter ") + SONAVIX_VERSION);
  app.footer(
      "Examples:\n"
      "  sonavix-filter --set volume=1 --set hum=1 --set click-filter=1 in.wav out.wav\n"
      "      remove 50 Hz hum and clicks at unity gain\n"
      "  sonavix-filter --set lowpass=1 --set lowpass-freq=2500 --at 60 lowpass=0 in.flac -\n"
      "      low-pass for the first minute, WAV to standard output\n"
      "  sonavix-filter --live --input-device 1 --output-device 0 --seconds 600\n"
      "      ten minutes live between two sound devices\n"
      "  sonavix-filter --live --set hum=1 --record-in in.wav --record-out out.wav\n"
      "      filter live and keep what came in and what was played\n\n"
      "INPUT '-' reads standard input, OUTPUT '-' writes standard output. OUTPUT, the report and "
      "the saved config replace their files only when the whole run succeeded; the recording "
      "itself is never replaced.\n\n"
      "Exit status: 0 done (--live: also when Ctrl-C or SIGTERM ends it); 1 a file or device "
      "problem; 2 a bad command line; 3 the input was damaged or shorter than its header says (a "
      "warning says how much was read; OUTPUT holds that much); 4 a live run that ended without "
      "sound; 129, 130, 143 a file run stopped by SIGHUP, Ctrl-C (SIGINT) or SIGTERM, every file "
      "left as it was.");

  settingsargs settings;
  offlineargs offline;
  std::string listpattern;
  bool listmixer = false;
  liveargs live;
  const std::string files = "Files";
  const std::string setup = "Settings (files and live)";
  const std::string other = "Information";
  app.add_option("INPUT", offline.input,
                 "Recording to read: any format libsndfile reads; '-' for standard input")
      ->type_name("")
      ->group(files);
  app.add_option("OUTPUT", offline.output,
                 "WAV file to write (mono, 11025 Hz, the same length); '-' for standard output")
      ->type_name("")
      ->group(files);
  app.add_option("--at", offline.at,
                 "T NAME=VALUE: change a control T seconds into the recording, as a user would; "
                 "NAME may also be dspoff or shiftfreq; repeatable")
      ->type_name("T NAME=VALUE")
      ->allow_extra_args(false)
      ->group(files);
  app.add_option("--format", offline.format,
                 "pcm16 (default): 16-bit samples as played; float or double: before clipping "
                 "and rounding, scaled to +-1")
      ->type_name("pcm16|float|double")
      ->group(files);
  app.add_option("--report", offline.report,
                 "Write the measurements after the last block as JSON to FILE ('-' for standard "
                 "output)")
      ->type_name("FILE")
      ->group(files);
  app.add_flag("-n,--no-clobber", offline.noclobber, "Never replace an existing OUTPUT")
      ->group(files);
  app.add_flag("-q,--quiet", offline.quiet, "No progress bar and no summary")->group(files);
  app.add_option("--set", settings.set,
                 "NAME=VALUE: a control's value at the start (slider position, 0/1 for a switch, "
                 "item number for a choice); NAME as --list-controls shows it; repeatable, in "
                 "order")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->group(setup);
  app.add_option("--shift", settings.shift, "Frequency shift in Hz, -4000..4000, 0.1 Hz steps")
      ->type_name("HZ")
      ->group(setup);
  app.add_option("--config", settings.config,
                 "Start from a saved config.dat: its general settings and working preset, and "
                 "the controls of our own stages from the sonavix.ini beside it")
      ->type_name("FILE")
      ->group(setup);
  app.add_option("--preset", settings.preset, "Then load preset N (1..6) as its key would")
      ->type_name("N")
      ->check(CLI::Range(1, 6))
      ->group(setup);
  app.add_option("--save-config", settings.saveconfig,
                 "Write the settings the run ended with to FILE as config.dat holds them, and our "
                 "own stages' controls to the sonavix.ini beside it")
      ->type_name("FILE")
      ->group(setup);
  app.add_option("--chunk", settings.chunk,
                 "Run the chain on N samples at a time (64, 128, 256 or 512; 1024, the default, "
                 "is a whole block): live the stream captures and plays in chunks of N, about "
                 "1024/N times sooner; the output samples are the same for every N")
      ->type_name("N")
      ->check(CLI::IsMember({64, 128, 256, 512, 1024}))
      ->group(setup);
  app.add_flag("--dsp-off", settings.dspoff,
               "Start with the DSP-off key pressed: no filtering; offline the output is silent, "
               "live the program plays the unfiltered input at the output volume")
      ->group(setup);
  CLI::Option* list = app.add_option("--list-controls", listpattern,
                                     "List the controls (those matching PATTERN) and exit")
                          ->type_name("[PATTERN]")
                          ->expected(0, 1)
                          ->group(other);
  app.add_flag("--list-mixer", listmixer,
               "List the mixer lines, sources and controls of the chosen (or default) devices "
               "and exit")
      ->group(other);
  addliveoptions(app, live);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "sonavix-filter: %s\nTry 'sonavix-filter --help'.\n", e.what());
    return 2;
  }

  if (list->count() > 0) {
    std::cout << listcontrols(toptions(), listpattern);
    return 0;
  }
  if (!live.live) {
    if (live.seconds) throw usage_error("--seconds only works with --live");
    if (!live.recordin.empty() || !live.recordout.empty())
      throw usage_error("--record-in and --record-out only work with --live");
    if ((!live.input.empty() || !live.output.empty()) && !listmixer && !live.listdevices)
      throw usage_error("--input-device and --output-device only work with --live or --list-mixer");
  }
  if (listmixer) return runlistmixer(live.input, live.output);
  if (live.requested()) return runlive(settings, live);
  if (offline.input.empty() || offline.output.empty())
    throw usage_error("INPUT and OUTPUT are required");
  return runoffline(settings, offline);
}

}  // namespace
}  // namespace sonavix

int main(int argc, char** argv) {
  // The sound libraries' diagnostics, where the sound devices are used: only with --verbose.
  bool devices = false;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    devices = devices || a == "--live" || a == "--list-devices" || a == "--list-mixer";
    verbose = verbose || a == "--verbose";
  }
  std::optional<sonavix::librarylog> log;
  if (devices) log.emplace(verbose);
  try {
    return sonavix::run(argc, argv);
  } catch (const sonavix::usage_error& e) {
    std::fprintf(stderr, "sonavix-filter: %s\nTry 'sonavix-filter --help'.\n", e.what());
    return 2;
  } catch (const sonavix::run_error& e) {
    std::fprintf(stderr, "sonavix-filter: %s\n", e.what());
    return 1;
  } catch (const sonavix::interrupted& e) {
    std::string kept;
    for (std::size_t i = 0; i < e.kept.size(); ++i)
      kept += (i == 0 ? "" : i + 1 == e.kept.size() ? " and " : ", ") + e.kept[i];
    const std::string name = e.signal == SIGINT    ? "Ctrl-C (SIGINT)"
                             : e.signal == SIGTERM ? "SIGTERM"
                                                   : "SIGHUP";
    std::fprintf(stderr, "sonavix-filter: stopped by %s: %s left as %s\n", name.c_str(),
                 kept.c_str(), e.kept.size() > 1 ? "they were" : "it was");
    return 128 + e.signal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sonavix-filter: %s\n", e.what());
    return 1;
  }
}
