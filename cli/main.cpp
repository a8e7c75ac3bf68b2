// sonavix-filter: runs a recording through the same engine the live program uses, block by block.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "cli/live.h"
#include "cli/mixerlist.h"
#include "cli/settingsargs.h"
#include "display/fft.h"
#include "platform/soundfile.h"

namespace sonavix {
namespace {

struct offlineargs {
  std::string input;
  std::string output;
  std::vector<std::pair<std::string, std::string>> at;  // --at T NAME=VALUE
  std::string format = "pcm16";
  std::optional<std::string> report;
  bool quiet = false;
};

struct timedchange {
  long block = 0;
  assignment change;
};

std::vector<timedchange> parsechanges(const toptions& form, const offlineargs& args) {
  std::vector<timedchange> changes;
  for (const auto& [time, text] : args.at) {
    char* end = nullptr;
    const double t = std::strtod(time.c_str(), &end);
    if (time.empty() || end != time.c_str() + time.size() || !std::isfinite(t) || t < 0.0)
      throw usage_error("malformed time '" + time + "' for --at (expected seconds >= 0)");
    changes.push_back({static_cast<long>(std::floor(t * samplerate / blocksize)),
                       parseassignment(form, text, true)});
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const timedchange& a, const timedchange& b) { return a.block < b.block; });
  return changes;
}

class progressbar {
 public:
  progressbar(long total, bool enabled) : total_(total), on_(enabled && isatty(2) && total > 50) {}
  ~progressbar() {
    if (on_) std::fprintf(stderr, "\r%60s\r", "");
  }
  void update(long done) {
    if (!on_) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    const int filled = percent / 2;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
                 "##################################################", 50 - filled, "", percent);
  }

 private:
  long total_;
  bool on_;
  int last_ = -1;
};

int runoffline(const settingsargs& settings, const offlineargs& args) {
  sampleformat format = sampleformat::pcm16;
  if (args.format == "float")
    format = sampleformat::float32;
  else if (args.format == "double")
    format = sampleformat::float64;
  else if (args.format != "pcm16")
    throw usage_error("unknown --format '" + args.format + "' (pcm16, float or double)");

  auto e = std::make_unique<engine>();
  buildsettings(*e, settings);
  std::vector<timedchange> changes = parsechanges(e->options, args);

  soundreader reader;
  if (std::string err = reader.open(args.input); !err.empty()) throw run_error(err);
  for (const std::string& notice : reader.notices())
    std::fprintf(stderr, "sonavix-filter: notice: %s\n", notice.c_str());
  soundwriter writer;
  if (std::string err = writer.open(args.output, format); !err.empty()) throw run_error(err);

  std::unique_ptr<fft> analysis;
  std::array<double, blocksize> dispin{};
  std::array<double, blocksize> dispout{};
  if (args.report) {
    analysis = std::make_unique<fft>();
    analysis->fftinit();
  }

  const long total = static_cast<long>((reader.frames() + blocksize - 1) / blocksize);
  progressbar progress(total, !args.quiet);
  std::array<double, blocksize> floatout{};
  std::size_t next = 0;
  long blocks = 0;
  int slot = 0;
  for (;; ++blocks) {
    const auto in = e->sig.inslot(slot);
    const std::size_t n = reader.read(in);
    if (n == 0) break;
    std::fill(in.begin() + static_cast<long>(n), in.end(), 0);  // the last block is zero-padded
    for (; next < changes.size() && changes[next].block <= blocks; ++next)
      applyasuser(*e, changes[next].change);

    e->processblock(slot);

    std::string err;
    if (format == sampleformat::pcm16) {
      err = writer.write(std::span<const std::int16_t>(e->sig.outslot(slot).data(), n));
    } else {
      const double gain = e->sig.outgain.load();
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
  saveendconfig(*e, settings);

  if (args.report) {
    const nlohmann::json report = {
        {"blocks", blocks},
        {"humfreq", e->hum.humfreq.load()},
        {"peakcount", e->peak.peakcount.load()},
        {"inlevel", e->level.inlevel.load()},
        {"outlevel", e->level.outlevel.load()},
        {"bf1rastfreq", e->iir.bf1rastfreq.load()},
        {"bf2rastfreq", e->iir.bf2rastfreq.load()},
        {"peakfreqin", analysis->peakfreqin},
        {"peakfreqout", analysis->peakfreqout},
        {"snrin", analysis->snrin},
        {"snrout", analysis->snrout},
    };
    const std::string text = report.dump(2) + "\n";
    if (*args.report == "-") {
      std::cout << text;
    } else {
      if (std::string err = replacefile(*args.report, text); !err.empty()) throw run_error(err);
    }
  }
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Runs a recording through Sonavix's filter chain, block by block, exactly as the live "
      "program processes it.\n\n"
      "Settings start at the settings form's defaults (see --list-controls). The output volume "
      "TrackBardigaus starts at 5, a gain of 1/16: --set TrackBardigaus=1 gives unity gain.",
      "sonavix-filter"};
  app.set_help_flag("-h,--help", "Print this help and exit");

  settingsargs settings;
  offlineargs offline;
  bool list = false;
  bool listmixer = false;
  liveargs live;
  app.add_option("INPUT", offline.input, "Recording to read (any format libsndfile reads)");
  app.add_option("OUTPUT", offline.output, "WAV file to write: mono, 11025 Hz, same length");
  app.add_option("--set", settings.set,
                 "NAME=VALUE: a control's value before processing (slider position, 0/1 for a "
                 "check box, item index for a radio group or combo box); repeatable, in order")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  app.add_option("--at", offline.at,
                 "T NAME=VALUE: change a control at second T while the recording runs, as a user "
                 "would (its event runs); NAME may also be dspoff or shiftfreq; repeatable")
      ->type_name("T NAME=VALUE")
      ->allow_extra_args(false);
  app.add_option("--shift", settings.shift, "Frequency shift in Hz, -4000..4000, 0.1 Hz steps")
      ->type_name("HZ");
  app.add_option("--config", settings.config,
                 "Start from a config.dat: its general settings and working preset (slot 0), and "
                 "the controls of our own stages from the sonavix.ini beside it")
      ->type_name("FILE");
  app.add_option("--preset", settings.preset, "Then load preset N (1..6) as its key would")
      ->type_name("N")
      ->check(CLI::Range(1, 6));
  app.add_option("--save-config", settings.saveconfig,
                 "Write the settings the run ended with to FILE as config.dat holds them, and our "
                 "own stages' controls to the sonavix.ini beside it")
      ->type_name("FILE");
  app.add_flag("--dsp-off", settings.dspoff,
               "Press the DSP-off key: the filters are skipped and the program's own output is "
               "silent");
  app.add_option("--format", offline.format,
                 "pcm16 (default): the 16-bit playback samples; float or double: the output before "
                 "clipping and rounding, scaled to +-1")
      ->type_name("pcm16|float|double");
  app.add_option("--report", offline.report,
                 "Write the values after the last block as JSON to FILE (- for stdout)")
      ->type_name("FILE");
  app.add_flag("--quiet", offline.quiet, "No progress bar");
  app.add_flag("--list-controls", list, "List every settable control and exit");
  app.add_flag("--list-mixer", listmixer,
               "List the lines, sources and controls of the mixers of the chosen (or default) "
               "devices with their present values, and exit");
  addliveoptions(app, live);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "sonavix-filter: %s\nTry 'sonavix-filter --help'.\n", e.what());
    return 2;
  }

  if (list) {
    std::cout << listcontrols(toptions());
    return 0;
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
  try {
    return sonavix::run(argc, argv);
  } catch (const sonavix::usage_error& e) {
    std::fprintf(stderr, "sonavix-filter: %s\nTry 'sonavix-filter --help'.\n", e.what());
    return 2;
  } catch (const sonavix::run_error& e) {
    std::fprintf(stderr, "sonavix-filter: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sonavix-filter: %s\n", e.what());
    return 1;
  }
}
