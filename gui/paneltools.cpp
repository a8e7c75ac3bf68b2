/*
 * Drives the recorder and the waterfall window from key presses, option changes and the display
 * tick. The record key acts on the recorder directly, while the waterfall key only flips its
 * option, and changed() then opens or hides the window. Both keys and option changes are ignored
 * until start() has run. A recording that ends by itself is noticed in tick(), where recording_
 * still says yes and the recorder says no. Reports go through say(), and the tag functions show
 * them until their deadline passes.
 */
#include "gui/paneltools.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <ctime>
#include <vector>

#include "gui/screenplace.h"

namespace sonavix {

namespace {

// Fractions are dropped and minutes run on past the hour: 3725.9 seconds give "62:05".
QString minutes(double seconds) {
  const long s = static_cast<long>(seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString sides(const recordingpaths& p) {
  if (!p.in.empty() && !p.out.empty()) return QStringLiteral("input + output");
  return p.in.empty() ? QStringLiteral("output") : QStringLiteral("input");
}

// A path for the form's narrow label: the home as ~, the middle left out past `room` characters.
QString shortpath(const std::filesystem::path& p, int room) {
  QString s = QString::fromStdString(p.string());
  const QString home = qEnvironmentVariable("HOME");
  // The slash after the home keeps a sibling folder that merely begins with the same letters from
  // being shortened.
  if (!home.isEmpty() && home != QStringLiteral("/") && s.startsWith(home + '/'))
    s = '~' + s.mid(home.size());
  // The result is exactly `room` long: for 60, 20 characters from the start, the ellipsis and 39
  // from the end.
  if (s.size() > room) s = s.left(room / 3) + QStringLiteral("…") + s.right(room - room / 3 - 1);
  return s;
}

}  // namespace

paneltools::paneltools(engine& e, QWidget* panel)
    : e_(e), panel_(panel), folder_(musicfolder() / "Sonavix") {
  e_.options.subscribe(this);
  e_.settap(&tap_);
}

paneltools::~paneltools() {
  // The engine must let go of tap_ before the members it refers to are destroyed.
  e_.settap(nullptr);
  e_.options.unsubscribe(this);
  recorder_.stop();
}

void paneltools::start() {
  started_ = true;
  e_.options.setcaption(ctl::Label93, shortpath(folder_, 60).toStdString());
  // Called directly because the option already has its value, so no change would come to open the
  // window.
  openwaterfall(e_.options.checked(ctl::waterfall));
}

void paneltools::recordkey() {
  if (!started_) return;
  // This asks recording_, not the recorder: if the recorder has just stopped by itself and no tick
  // has seen it, the key reports that end instead of starting a new recording.
  if (recording_) {
    recorder_.stop();
    recordingstopped();
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The form's items: both, the input, the output.
  const int item = e_.options.value(ctl::recordsource);
  const recordsource source = item == 1   ? recordsource::input
                              : item == 2 ? recordsource::output
                                          : recordsource::both;
  // An empty string means success. On failure recording_ stays false, so the next press tries
  // again.
  if (const std::string err = recorder_.startin(folder_, local, source); !err.empty()) {
    std::fprintf(stderr, "sonavix: cannot record: %s\n", err.c_str());
    say(QStringLiteral("Cannot record: see the tooltip"), QString::fromStdString(err),
        std::chrono::seconds(10), true);
    return;
  }
  recording_ = true;
  // Otherwise an older report could hide the REC text until its time ran out.
  message_.clear();
}

// Reached from the key and from tick(); failure() decides between the warning and the plain
// report. Length and paths are read here after the recorder has stopped.
void paneltools::recordingstopped() {
  recording_ = false;
  const recordingpaths& p = recorder_.paths();
  const QString where = QString::fromStdString((p.in.empty() ? p.out : p.in).string());
  if (const std::string why = recorder_.failure(); !why.empty()) {
    std::fprintf(stderr, "sonavix: recording stopped after %.1f s: %s\n", recorder_.seconds(),
                 why.c_str());
    // The tag line has room for the cause ("the disk is full"); the tooltip tells the whole.
    const QString whole = QString::fromStdString(why);
    // Takes what follows the last ": ", so "a.wav: the disk is full" gives "the disk is full".
    // Without a separator, -1 + 1 is 0 and the whole text stays.
    const QString cause = whole.mid(whole.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
    say(QStringLiteral("Recording stopped: ") + cause,
        whole + QStringLiteral("\nKept %1 in %2").arg(minutes(recorder_.seconds()), where),
        std::chrono::seconds(15), true);
  } else {
    say(QStringLiteral("Recorded %1, %2").arg(minutes(recorder_.seconds()), sides(p)),
        QStringLiteral("Saved as %1").arg(where), std::chrono::seconds(5), false);
  }
}

void paneltools::say(const QString& text, const QString& detail, std::chrono::seconds lasting,
                     bool warning) {
  message_ = text;
  messagewarning_ = warning;
  messagedetail_ = detail;
  // The steady clock keeps the duration right when the system time is changed.
  messageuntil_ = std::chrono::steady_clock::now() + lasting;
}

void paneltools::waterfallkey() {
  if (!started_) return;
  e_.options.setvalue(ctl::waterfall, e_.options.checked(ctl::waterfall) ? 0 : 1);
}

void paneltools::changed(ctl c, change what) {
  if (!started_ || what != change::value) return;
  if (c == ctl::waterfall) openwaterfall(e_.options.checked(ctl::waterfall));
  if (c == ctl::waterfallcolors && waterfall_)
    waterfall_->setcolours(static_cast<colourmap>(e_.options.value(ctl::waterfallcolors)));
}

// Closing only hides the window, so a later opening reuses it where it was and skips the placement
// below.
void paneltools::openwaterfall(bool open) {
  if (!open) {
    spectrogram_.seton(false);
    if (waterfall_) waterfall_->hide();
    return;
  }
  if (!waterfall_) {
    waterfall_ = std::make_unique<waterfallwindow>(spectrogram_, panel_);
    waterfall_->closed = [this] {
      // Closed by the user or the window manager: the form's box follows.
      spectrogram_.seton(false);
      // Setting the option comes back as openwaterfall(false). While the panel closes it is left
      // alone, so the waterfall opens again at the next start.
      if (!closing_) e_.options.setvalue(ctl::waterfall, 0);
    };
    waterfall_->moved = [this] { keepplace(); };
    const extrasettings::windowplace& kept = e_.extras.waterfall;
    // A width of 0 means no place was kept: the window then goes 40 pixels below the panel, 720 x
    // 400.
    QRect want = kept.width > 0 ? QRect(kept.left, kept.top, kept.width, kept.height)
                                : QRect(panel_->x(), panel_->y() + panel_->height() + 40, 720, 400);
    // Whole on the screen it overlaps most (else the nearest), shrunk if that screen is smaller.
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
      areas.push_back(screen->availableGeometry());
    if (!areas.empty()) want = fitonscreen(want, screenof(want, areas));
    waterfall_->resize(want.size());
    waterfall_->move(want.topLeft());
  }
  // changed() passes colours only to an existing window, so a choice made before the first opening
  // is picked up here.
  waterfall_->setcolours(static_cast<colourmap>(e_.options.value(ctl::waterfallcolors)));
  spectrogram_.seton(true);
  waterfall_->show();
  waterfall_->raise();
  keepplace();
}

// A hidden window is skipped, so the last place seen on screen stays in the settings.
void paneltools::keepplace() {
  if (waterfall_ && waterfall_->isVisible())
    e_.extras.waterfall = {waterfall_->x(), waterfall_->y(), waterfall_->width(),
                           waterfall_->height()};
}

void paneltools::panelclosing() {
  // Must come while the waterfall is still visible, or its place would not be stored.
  keepplace();
  closing_ = true;
}

void paneltools::tick(const displaysnapshot& s) {
  if (waterfall_ && waterfall_->isVisible()) waterfall_->tick(s);
  // recordingstopped() clears recording_, so the end is reported once.
  if (recording_ && !recorder_.recording()) recordingstopped();  // it stopped by itself
}

QString paneltools::tagtext() const {
  // No timer clears a message; it expires by this comparison, which tagwarning() and tagdetail()
  // repeat so that all three agree.
  if (!message_.isEmpty() && std::chrono::steady_clock::now() < messageuntil_) return message_;
  if (recording_)
    return QStringLiteral("\u25cf REC %1  %2")
        .arg(minutes(recorder_.seconds()), sides(recorder_.paths()));
  return {};
}

bool paneltools::tagwarning() const {
  return !message_.isEmpty() && std::chrono::steady_clock::now() < messageuntil_ && messagewarning_;
}

QString paneltools::tagdetail() const {
  if (!message_.isEmpty() && std::chrono::steady_clock::now() < messageuntil_)
    return messagedetail_;
  if (!recording_) return {};
  QString files;
  for (const std::filesystem::path& p : {recorder_.paths().in, recorder_.paths().out})
    if (!p.empty()) files += (files.isEmpty() ? "" : "\n") + QString::fromStdString(p.string());
  return QStringLiteral("Recording to\n") + files;
}

}  // namespace sonavix
