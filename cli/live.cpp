#include "cli/live.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include "audio/engine.h"
#include "platform/portaudiodevice.h"
#include "platform/recorder.h"

namespace sonavix {

void addliveoptions(CLI::App& app, liveargs& args) {
  const std::string group = "Live";
  app.add_flag("--live", args.live,
               "Filter live: capture from the input device, play on the output device one block "
               "later, until --seconds are up or Ctrl-C / SIGTERM")
      ->group(group);
  app.add_flag("--list-devices", args.listdevices,
               "List the sound devices with the numbers --input-device and --output-device take")
      ->group(group);
  app.add_option("--input-device", args.input,
                 "Capture device, by number or name (default: the "
                 "system's default device)")
      ->type_name("N|NAME")
      ->group(group);
  app.add_option("--output-device", args.output, "Playback device, by number or name")
      ->type_name("N|NAME")
      ->group(group);
  app.add_option("--seconds", args.seconds, "Stop after S seconds")->type_name("S")->group(group);
  app.add_option("--record-in", args.recordin,
                 "Record the input as captured, before any filter, into FILE (a new 16-bit WAV "
                 "file; an existing one is not replaced)")
      ->type_name("FILE")
      ->group(group);
  app.add_option("--record-out", args.recordout,
                 "Record the output as played into FILE: running the --record-in file through "
                 "sonavix-filter with the same settings gives it sample for sample")
      ->type_name("FILE")
      ->group(group);
  app.add_flag("--verbose", args.verbose,
               "Live: the sound libraries' own diagnostics on stderr too, and every overrun and "
               "underrun with its time")
      ->group(group);
}

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A device given by number or by name: the whole name, else the one name that contains it
// (case ignored). Empty: the default device, -1.
int pickdevice(const std::vector<std::string>& names, const std::string& given, const char* side) {
  if (given.empty()) return -1;
  const std::string what = std::string(side) + " device '" + given + "'";
  if (std::all_of(given.begin(), given.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const long n = given.size() < 9 ? std::stol(given) : -1;
    if (n < 0 || n >= static_cast<long>(names.size()))
      throw run_error("there is no " + what + " (" + std::to_string(names.size()) +
                      " listed; see --list-devices)");
    return static_cast<int>(n);
  }
  if (given == "-1") return -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == given) return static_cast<int>(i);
  int found = -1;
  std::string candidates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lower(names[i]).find(lower(given)) == std::string::npos) continue;
    candidates += (candidates.empty() ? "'" : ", '") + names[i] + "'";
    found = found == -1 ? static_cast<int>(i) : -2;
  }
  if (found == -2) throw run_error("the " + what + " is ambiguous: " + candidates);
  if (found < 0) throw run_error("there is no " + what + " (see --list-devices)");
  return found;
}

using clock = std::chrono::steady_clock;

// Waits for SIGINT or SIGTERM (blocked in every thread) until `until` (for ever without it). True
// when a signal came.
bool waitforsignal(const sigset_t& stop, std::optional<clock::time_point> until) {
  for (;;) {
    int got = 0;
    if (until) {
      const double left = std::chrono::duration<double>(*until - clock::now()).count();
      if (left <= 0.0) return false;
      timespec t{};
      t.tv_sec = static_cast<time_t>(left);
      t.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
      got = sigtimedwait(&stop, nullptr, &t);
    } else {
      got = sigwaitinfo(&stop, nullptr);
    }
    if (got > 0) return true;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace

int runlive(const settingsargs& settings, const liveargs& args) {
  if (args.seconds && !(*args.seconds > 0.0 && std::isfinite(*args.seconds)))
    throw usage_error("--seconds wants a positive number of seconds");

  // Ctrl-C and SIGTERM are taken by this thread alone, in its own time: blocked here before
  // PortAudio starts any thread, so that every later thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  portaudiodevices devices;
  if (!devices.ok()) throw run_error(devices.error());
  auto e = std::make_unique<engine>();
  e->stream.setdevices(&devices);
  e->stream.listdevices();
  const std::vector<std::string> innames = e->stream.innames();
  const std::vector<std::string> outnames = e->stream.outnames();

  if (args.listdevices) {
    std::cout << "input devices:\n";
    for (std::size_t i = 0; i < innames.size(); ++i)
      std::cout << "  " << i << "  " << innames[i] << "\n";
    std::cout << "output devices:\n";
    for (std::size_t i = 0; i < outnames.size(); ++i)
      std::cout << "  " << i << "  " << outnames[i] << "\n";
    if (!args.live) return 0;
  }

  const int in = pickdevice(innames, args.input, "input");
  const int out = pickdevice(outnames, args.output, "output");
  const std::string inname = in < 0 ? "default" : innames[static_cast<std::size_t>(in)];
  const std::string outname = out < 0 ? "default" : outnames[static_cast<std::size_t>(out)];

  buildsettings(*e, settings);
  e->mixer.setlive(true);  // DSP off: the program plays the input, there is no mixer line for it
  // The config's destinations are checked before the stream starts; they are written at the end.
  configresult configfiles;
  if (settings.saveconfig) {
    if (std::string err = configfiles.prepare(*e, *settings.saveconfig); !err.empty())
      throw run_error(err);
  }
  // The recording starts with the stream's first block, so that it holds all the chain saw.
  recorder rec;
  const bool recording = !args.recordin.empty() || !args.recordout.empty();
  if (recording) {
    if (args.recordin == "-" || args.recordout == "-")
      throw usage_error("--record-in and --record-out want a file name, not '-'");
    if (std::string err = rec.start(args.recordin, args.recordout); !err.empty())
      throw run_error(err);
    e->settap(&rec);
  }
  // The desktop program's first start-up tick: the stream on the chosen devices (the lists hold
  // every device; -1 is the default one).
  e->stream.setchunk(settings.chunk);
  e->options.setvalue(ctl::ComboBox1, in);
  e->options.setvalue(ctl::ComboBox2, out);
  e->startaudio();
  // A device the command line names must open now; the default devices are waited for (the
  // sound server may not be up yet), as is everything once the stream ran.
  std::string failed;
  if (!e->stream.inputopen() && !args.input.empty())
    failed += "cannot open the input device '" + inname + "': " + e->stream.inputerror();
  if (!e->stream.outputopen() && !args.output.empty())
    failed += (failed.empty() ? "" : "\nsonavix-filter: ") +
              ("cannot open the output device '" + outname + "': " + e->stream.outputerror());
  if (!failed.empty()) {
    e->stream.closeaudio();
    e->settap(nullptr);
    rec.stop();
    for (const std::string& file : {args.recordin, args.recordout})
      if (!file.empty()) std::filesystem::remove(file);  // nothing was recorded
    throw run_error(failed);
  }
  std::fprintf(stderr, "sonavix-filter: live from '%s' to '%s'%s\n", inname.c_str(),
               outname.c_str(), args.seconds ? "" : " until Ctrl-C");
  std::fprintf(stderr, "sonavix-filter: %s\n", e->mixer.bypassdescription().c_str());

  const clock::time_point started = clock::now();
  std::optional<clock::time_point> end;
  if (args.seconds)
    end = started +
          std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(*args.seconds));
  // The stream is watched ten times a second: an outage is told once, and so is the sound's
  // return. A device that opens but never delivers (stopped, or held by another program) is one.
  clock::time_point lost = started;
  const auto tell = [&] {
    std::fprintf(stderr, "sonavix-filter: warning: no sound: %s; trying again every second\n",
                 e->stream.downreason().c_str());
  };
  if (e->stream.down()) tell();
  // With --verbose every overrun and underrun is told with its time (the wall clock's, to set
  // beside what else ran on the machine then): seen within a tenth of a second.
  long overruns = e->stream.overruns();
  long underruns = e->stream.underruns();
  const auto xruns = [&] {
    const long o = e->stream.overruns();
    const long u = e->stream.underruns();
    if (args.verbose && (o != overruns || u != underruns)) {
      const double at =
          std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      std::fprintf(stderr, "sonavix-filter: xrun at %.3f: %ld overruns, %ld underruns so far\n", at,
                   o, u);
    }
    overruns = o;
    underruns = u;
  };
  // A recording that stops by itself (a full disk) is told at once; the live filtering goes on.
  bool told = false;
  for (;;) {
    if (recording && !told && !rec.recording()) {
      told = true;
      std::fprintf(stderr,
                   "sonavix-filter: recording stopped after %.1f s: %s; the file holds what "
                   "was written, the live filtering goes on\n",
                   rec.seconds(), rec.failure().c_str());
    }
    const clock::time_point now = clock::now();
    if (end && now >= *end) break;
    const clock::time_point next = now + std::chrono::milliseconds(100);
    if (waitforsignal(stop, end ? std::min(*end, next) : next)) break;
    xruns();
    switch (e->watchaudio()) {
      case audiostream::watchevent::lost:
        lost = clock::now();
        tell();
        break;
      case audiostream::watchevent::back:
        std::fprintf(stderr, "sonavix-filter: the sound is back after %.1f s\n",
                     std::chrono::duration<double>(clock::now() - lost).count());
        break;
      default:
        break;
    }
  }
  const double delay = e->stream.delay();
  const bool silent = e->stream.down();
  const long outages = e->stream.outages();
  const double silentseconds = e->stream.silentseconds();
  e->stream.closeaudio();
  e->settap(nullptr);
  const bool recordfailed = recording && !rec.failure().empty();
  rec.stop();

  std::printf("blocks processed: %ld\n", e->stream.blocks());
  if (settings.chunk < blocksize)
    std::printf("chunk: %d samples\n", settings.chunk);
  else
    std::printf("chunk: %d samples (block mode)\n", settings.chunk);
  if (delay >= 0.0)
    std::printf("delay: %.1f ms (capture, queue and playback buffers)\n", delay * 1000.0);
  else
    std::printf("delay: not known\n");
  std::printf("overruns: %ld\nunderruns: %ld\n", e->stream.overruns(), e->stream.underruns());
  if (recording) {
    std::printf("recorded: %.3f s (%ld blocks)%s\n", rec.seconds(), rec.blocks(),
                recordfailed ? ", stopped early" : "");
    if (recordfailed && !told)
      std::fprintf(stderr, "sonavix-filter: recording stopped after %.1f s: %s\n", rec.seconds(),
                   rec.failure().c_str());
  }
  std::printf("outages: %ld\nwithout sound: %.1f s\n", outages, silentseconds);
  std::fflush(stdout);
  if (settings.saveconfig) {
    saveendconfig(*e, configfiles);
    if (std::string err = configfiles.commit(); !err.empty()) throw run_error(err);
  }
  if (silent) {
    std::fprintf(stderr, "sonavix-filter: the run ended without sound\n");
    return nosoundstatus;
  }
  return recordfailed ? 1 : 0;
}

}  // namespace sonavix
