// sonavix: the desktop program. The main window, then the hidden settings form and the start-up
// that needs no sound card; the main window's first timer tick opens the sound card. However the
// program ends (the END key, the window manager, Ctrl-C, SIGTERM, the terminal or the session
// going away) the stream is closed first and config.dat is still written.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "audio/engine.h"
#include "gui/dsp.h"
#include "gui/settingsform.h"
#include "platform/alsamixer.h"
#include "platform/portaudiodevice.h"

namespace {

// The stop signals that end the program, taken by a descriptor the message loop watches: blocked here
// before Qt or PortAudio start a thread, so that every thread inherits the mask.
int stopsignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  int chunk = sonavix::blocksize;
  {
    CLI::App cli(
        "Sonavix: filters a short-wave receiver's audio live, from the sound card's "
        "input to its output, in a window of its own. Settings and presets are kept in "
        "config.dat in the working directory; a *.lng file there translates the "
        "settings form.",
        "sonavix");
    cli.add_option("--chunk", chunk,
                   "Low-latency live mode: capture, filter and play chunks of N = 64, 128, 256 or "
                   "512 samples instead of whole blocks of 1024 (the default); the same output, "
                   "sooner")
        ->type_name("N")
        ->check(CLI::IsMember({64, 128, 256, 512, 1024}));
    cli.allow_extras();  // Qt's own options (-platform, -display ...)
    try {
      cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      const int status = cli.exit(e);
      return status == 0 ? 0 : 2;  // a bad command line
    }
  }

  const int stopfd = stopsignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sonavix"));
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's closing ends the program

  sonavix::portaudiodevices devices;
  if (!devices.ok())
    std::fprintf(stderr, "sonavix: no sound devices: %s\n", devices.error().c_str());
  sonavix::alsamixer alsamixer;
  auto e = std::make_unique<sonavix::engine>();
  e->stream.setdevices(&devices);
  e->stream.setchunk(chunk);
  e->mixer.setmixer(&alsamixer);

  {
    sonavix::dspwindow form1(*e);
    sonavix::settingsform options(*e);
    form1.hooks().colordialog = [&options] { return options.choosecolor(); };
    form1.showoptions = [&options](QPoint at) {
      options.move(at);
      options.show();
      options.raise();
    };
    form1.devicereport = [](const QString& message) {
      if (!message.isEmpty())
        std::fprintf(stderr, "sonavix: %s\n", message.toLocal8Bit().constData());
    };

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    sonavix::startupplaces places;
    places.langdir = std::filesystem::current_path();
    places.config = std::filesystem::current_path() / "config.dat";
    places.screenwidth = screen.width();
    places.screenheight = screen.height();
    e->optionsinit(places);
    form1.move(e->options.windowleft, e->options.windowtop);
    form1.show();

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
    if (!failed.empty()) {
      std::fprintf(stderr, "sonavix: config.dat not written: %s\n", failed.c_str());
      return 1;
    }
  }
  return 0;
}
