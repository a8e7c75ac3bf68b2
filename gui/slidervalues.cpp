/*
 * Turns a slider's raw position into the text a user reads, choosing unit and scale by the
 * control's identity. The form is consulted just for the two sliders whose unit hangs on a check
 * box; the others depend on the position alone. The page step is worked out separately, from the
 * slider's range.
 */
#include "gui/slidervalues.h"

#include <algorithm>
#include <cmath>

namespace sonavix {

namespace {

QString withunit(int v, const char* unit) {
  return QString::number(v) + QLatin1Char(' ') + QLatin1String(unit);
}

// Volume positions count down: 0 is the loudest of eleven steps.
QString outof10(int position) { return QStringLiteral("%1 of 10").arg(10 - position); }

}  // namespace

QString slidervalue(const toptions& form, ctl c, int position) {
  const int v = position;
  switch (c) {
    case ctl::hpfreq:
    case ctl::tpfreq:
    case ctl::bf1freq:
    case ctl::bf2freq:
    case ctl::TrackBar2:
    case ctl::TrackBar4:
    case ctl::TrackBar5:
    case ctl::TrackBar8:
    case ctl::TrackBar6:
    case ctl::humcancelfreq:
    case ctl::whistlesparelow:
    case ctl::whistlesparehigh:
      return withunit(v, "Hz");
    case ctl::bf1breit:
    case ctl::bf2breit:
      return QStringLiteral("%1 % of the centre").arg(v);
    // With its box checked a step is worth 10 Hz, otherwise one per cent: position 30 reads "300
    // Hz" or "30 % of the centre".
    case ctl::TrackBar3:
      return form.checked(ctl::CheckBox18) ? withunit(10 * v, "Hz")
                                           : QStringLiteral("%1 % of the centre").arg(v);
    case ctl::TrackBar1:
      return form.checked(ctl::CheckBox19) ? withunit(10 * v, "Hz")
                                           : QStringLiteral("%1 % of the centre").arg(v);
    // The position counts sections, each adding two orders and 12 dB: position 3 reads "order 6
    // (36 dB per octave)".
    case ctl::hpord:
    case ctl::tpord: {
      const int sections = std::clamp(v, 1, 5);
      return QStringLiteral("order %1 (%2 dB per octave)").arg(2 * sections).arg(12 * sections);
    }
    // The length is a power of two plus one, from 17 taps at position 4 to 513 at position 9; the
    // clamp also bounds the shift.
    case ctl::TrackBar7:
      return QStringLiteral("%1 taps").arg((1 << std::clamp(v, 4, 9)) + 1);
    case ctl::rauschpegel:
      return withunit(v - 40, "dBFS");  // the threshold, from full scale
    case ctl::TrackBar9:
      return QStringLiteral("%1 dB above the noise").arg(v);
    case ctl::spectralstrength:
    case ctl::crashthreshold:
      return withunit(v, "dB");
    case ctl::spectrallearnsec:
      return withunit(v, "s");
    // Position 3 reads "Volume 7 of 10, -12 dB".
    case ctl::TrackBardigaus: {
      // Gain 2^(1 - position): 6 dB a step, +6 dB at the top.
      const double db = 20.0 * std::log10(2.0) * (1 - v);
      return QStringLiteral("Volume %1, %2 dB").arg(outof10(v)).arg(std::lround(db));
    }
    case ctl::TrackBar11:
      return v == 10 ? QStringLiteral("Key click off") : QStringLiteral("Key click ") + outof10(v);
    case ctl::TrackBar12:
    case ctl::trackbareingang:
    case ctl::TrackBarwaveaus:
    case ctl::TrackBar13:
      return QStringLiteral("Mixer ") + outof10(v);
    default:
      return QString::number(v);
  }
}

// Adding 5 before the division rounds the tenth to nearest: 0..100 gives 10. The final 1 keeps the
// step from being zero on a tiny range.
int pagestep(int tablestep, int minimum, int maximum) {
  return std::max({tablestep, (maximum - minimum + 5) / 10, 1});
}

}  // namespace sonavix
