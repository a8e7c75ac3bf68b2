// sonavix: the desktop program. The main window, then the hidden settings form and the start-up
// that needs no sound card; the main window's first timer tick opens the sound card. However the
// program ends (the END key, the window manager, Ctrl-C, SIGTERM, the terminal or the session
// going away) the stream is closed first and config.dat is still written.
//
// Settings live in one directory (settings/settingsdir.h says which), held by one program at a
// time; the program says on stderr which directory and which language it uses.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine.h"
#include "gui/doorkeeper.h"
#include "gui/dsp.h"
#include "gui/settingsform.h"
#include "platform/alsamixer.h"
#include "platform/instancedoor.h"
#include "platform/instancelock.h"
#include "platform/librarylog.h"
#include "platform/portaudiodevice.h"
#include "settings/settingsdir.h"

namespace {

// The stop signals that end the program, taken by a descriptor the message loop watches: blocked
// here before Qt or PortAudio start a thread, so that every thread inherits the mask.
int stopsignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
}

// The directory this program runs from, for the files shipped beside it.
std::filesystem::path bindir(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

// The window icon from the icon theme's files shipped beside the program, else the theme's.
QIcon programicon(const std::filesystem::path& datadir) {
  QIcon icon;
  const std::filesystem::path hicolor = datadir / ".." / "icons" / "hicolor";
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path file = hicolor / dim / "apps" / (SONAVIX_APPID ".png");
    if (std::filesystem::is_regular_file(file)) icon.addFile(QString::fromStdString(file.string()));
  }
  return icon.isNull() ? QIcon::fromTheme(QStringLiteral(SONAVIX_APPID)) : icon;
}

// What the command line asks for: one member and one add_option line in parse() per option.
struct commandline {
  int chunk = 0;  // the low-latency mode's chunk size for this run; 0: the one the form keeps
  std::filesystem::path settingsdir;  // --settings-dir; empty: found as settingsdir.h says
  bool verbose = false;               // --verbose
};

// Qt's own options, passed on to Qt untouched; everything else is ours, and an option we do not
// know is refused. Whether each takes a value.
struct qtoption {
  std::string_view name;
  bool value;
};
constexpr qtoption qtoptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-display", true},
    {"-geometry", true},
    {"-qwindowgeometry", true},
    {"-qwindowtitle", true},
    {"-qwindowicon", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-session", true},
    {"-name", true},
    {"-reverse", false},
    {"-widgetcount", false},
    {"-nograb", false},
    {"-dograb", false},
    {"-sync", false},
};

// Splits argv into Qt's options (kept in `qt`, the program's name first) and ours (`ours`).
void splitarguments(int argc, char** argv, std::vector<char*>& qt, std::vector<std::string>& ours) {
  qt.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const qtoption* known = nullptr;
    for (const qtoption& o : qtoptions)
      if (arg == o.name) known = &o;
    if (known == nullptr) {
      ours.emplace_back(arg);
      continue;
    }
    qt.push_back(argv[i]);
    if (known->value && i + 1 < argc) qt.push_back(argv[++i]);
  }
}

// Parses our options. Returns the exit status when the program ends here: 0 after --help or
// --version, 2 (the option named, and a pointer to --help) for a bad command line.
std::optional<int> parse(std::vector<std::string> args, commandline& line) {
  CLI::App cli(
      "Sonavix: filters a short-wave receiver's audio live, from the sound card's "
      "input to its output, in a window of its own. Settings and presets are kept in "
      "config.dat in the settings directory: the one --settings-dir names, else the "
      "working directory when it holds a config.dat, else $XDG_CONFIG_HOME/sonavix "
      "(~/.config/sonavix). A *.lng file there translates the settings form; without one "
      "the form speaks German under a German locale and English under any other. F1 in the "
      "window lists the keys.",
      "sonavix");
  cli.set_version_flag("--version", "sonavix " SONAVIX_VERSION);
  cli.add_option("--chunk", line.chunk,
                 "Low-latency live mode for this run: capture, filter and play chunks of N = 64, "
                 "128, 256 or 512 samples, or whole blocks (1024); without it, the choice kept on "
                 "the settings form's own page (whole blocks unless changed there)")
      ->type_name("N")
      ->check(CLI::IsMember({64, 128, 256, 512, 1024}));
  cli.add_option("--settings-dir", line.settingsdir,
                 "Keep config.dat, sonavix.ini and the language files in DIR (created when "
                 "missing); one program at a time per directory")
      ->type_name("DIR");
  cli.add_flag("--verbose", line.verbose, "The sound libraries' own diagnostics on stderr too");
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector last argument first
  try {
    cli.parse(args);
  } catch (const CLI::ParseError& e) {
    const int status = cli.exit(e);
    return status == 0 ? 0 : 2;  // a bad command line
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  commandline line;
  std::vector<char*> qtargs;
  {
    std::vector<std::string> ours;
    splitarguments(argc, argv, qtargs, ours);
    if (const std::optional<int> status = parse(std::move(ours), line)) return *status;
  }
  // The sound libraries' diagnostics only with --verbose; set up before any thread starts.
  const sonavix::librarylog log(line.verbose);
  int qtargc = static_cast<int>(qtargs.size());
  qtargs.push_back(nullptr);

  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const sonavix::settingsdir place =
      sonavix::findsettingsdir(line.settingsdir, cwd, sonavix::settingsenvfromenvironment());
  // Beside the binary (the build tree, an unpacked package), else where it was installed.
  std::filesystem::path datadir = sonavix::datadirof(bindir(argv[0]));
  if (!std::filesystem::is_directory(datadir, ec)) datadir = SONAVIX_INSTALL_DATADIR;
  const sonavix::languagechoice language = sonavix::chooselanguage(
      place.dir, datadir, sonavix::messagelocale(sonavix::localeenvfromenvironment()));
  std::fprintf(stderr, "sonavix: %s; language: %s\n", sonavix::describe(place).c_str(),
               language.why.c_str());
  // The directory exists from the start: the lock that keeps a second program off it lives there.
  if (const std::string failed = sonavix::makesettingsdir(place.dir); !failed.empty()) {
    std::fprintf(stderr, "sonavix: %s\n", failed.c_str());
    return 1;
  }
  const char* runtimedir = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path door =
      sonavix::instancedoor(place.dir, runtimedir != nullptr ? runtimedir : "");
  sonavix::instancelock lock;
  switch (lock.lock(place.dir)) {
    case sonavix::instancelock::result::locked:
      break;
    case sonavix::instancelock::result::busy:
      // A second click on the menu entry: the program already running shows its window.
      if (sonavix::knock(door, 3000)) {
        std::fprintf(stderr,
                     "sonavix: the sonavix already running on the settings in %s shows its "
                     "window; this one ends. Use --settings-dir for a second set of settings.\n",
                     place.dir.c_str());
        return 0;
      }
      std::fprintf(stderr,
                   "sonavix: another sonavix is running on the settings in %s; this one ends "
                   "(both would write config.dat at exit). Use --settings-dir for a second "
                   "set of settings.\n",
                   place.dir.c_str());
      return 1;
    case sonavix::instancelock::result::failed:
      // Not worth refusing to start over: the program runs, without the guard.
      std::fprintf(stderr, "sonavix: %s; a second program would not be stopped\n",
                   lock.error().c_str());
      break;
  }

  const int stopfd = stopsignals();
  // The desktop entry's name, so that the window is matched to the entry and its icon: the Wayland
  // app id. X11 window managers match WM_CLASS ("sonavix", "Sonavix") to the entry's
  // StartupWMClass.
  QGuiApplication::setDesktopFileName(QStringLiteral(SONAVIX_APPID));
  QApplication app(qtargc, qtargs.data());
  QApplication::setApplicationName(QStringLiteral("Sonavix"));
  QApplication::setWindowIcon(programicon(datadir));
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's closing ends the program

  sonavix::portaudiodevices devices;
  if (!devices.ok())
    std::fprintf(stderr, "sonavix: no sound devices: %s\n", devices.error().c_str());
  sonavix::alsamixer alsamixer;
  auto e = std::make_unique<sonavix::engine>();
  e->stream.setdevices(&devices);
  e->mixer.setmixer(&alsamixer);

  {
    sonavix::dspwindow form1(*e);
    // The form is a tool window of the panel: transient for it, no task-bar entry of its own.
    sonavix::settingsform options(*e, &form1);
    form1.hooks().colordialog = [&options] { return options.choosecolor(); };
    form1.setoptionsform(&options);
    form1.devicereport = [told = false](const QString& message) mutable {
      if (!message.isEmpty())
        std::fprintf(stderr, "sonavix: %s\n", message.toLocal8Bit().constData());
      else if (told)
        std::fprintf(stderr, "sonavix: the sound is back\n");
      told = !message.isEmpty();
    };

    // The start-up rule keeps the saved place within the whole desktop; the window then keeps
    // itself whole on the screen that place is on.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    sonavix::startupplaces places;
    places.langdir = place.dir;
    places.langfile = language.file;
    places.config = place.dir / sonavix::configname;
    places.screenwidth = desktop.right() + 1;
    places.screenheight = desktop.bottom() + 1;
    e->optionsinit(places);
    for (const std::string& note : e->takenotes())
      std::fprintf(stderr, "sonavix: %s\n", note.c_str());
    // The low-latency mode as the form keeps it, unless --chunk chose one for this run.
    e->stream.setchunk(line.chunk != 0 ? line.chunk
                                       : sonavix::engine::lowlatencychunk(
                                             e->options.value(sonavix::ctl::lowlatency)));
    form1.placeonscreen(QPoint(e->options.windowleft, e->options.windowtop));
    form1.show();
    sonavix::doorkeeper keeper;
    if (!door.empty() && !keeper.open(door, [&form1] {
          if (form1.isMinimized()) form1.showNormal();
          form1.show();
          form1.raise();
          form1.activateWindow();
        }))
      std::fprintf(stderr, "sonavix: %s; a second start will not show this window\n",
                   keeper.error().c_str());

    QSocketNotifier stop(stopfd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &form1, [&form1, stopfd] {
      signalfd_siginfo info{};
      while (read(stopfd, &info, sizeof info) == sizeof info) {
      }
      form1.close();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form1,
                     [&form1] { form1.close(); });
    form1.closed = [] { QCoreApplication::quit(); };

    app.exec();
    e->options.windowleft = form1.x();
    e->options.windowtop = form1.y();
    const std::string failed = e->formdestroy();
    for (const std::string& note : e->takenotes())
      std::fprintf(stderr, "sonavix: %s\n", note.c_str());
    // Blocks the sound card or the waterfall lost are worth a word; none, none is said.
    const long over = e->stream.overruns(), under = e->stream.underruns();
    const long dropped = form1.tools().analysis().dropped();
    if (over > 0 || under > 0 || dropped > 0)
      std::fprintf(stderr,
                   "sonavix: %ld blocks: %ld overruns, %ld underruns, %ld waterfall rows dropped\n",
                   e->stream.blocks(), over, under, dropped);
    if (!failed.empty()) {
      std::fprintf(stderr, "sonavix: config.dat not written: %s\n", failed.c_str());
      return 1;
    }
  }
  return 0;
}
