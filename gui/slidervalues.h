// What a slider's position means, as a user reads it: the value with its unit ("500 Hz", "30 dB",
// "2 s", "Volume 7 of 10"). The settings form shows it as the slider's tooltip while it is hovered
// or dragged, and beside the sliders of our own page. A slider this table does not know reads as
// its bare position.
#pragma once

#include <QString>

#include "settings/optionen.h"

namespace sonavix {

// Slider c at `position`, with the settings it depends on (a FIR band width's unit follows its
// "absolute" box).
QString slidervalue(const toptions& form, ctl c, int position);

// The Page Up / Page Down step of a slider: the table's page step, or a tenth of the range when
// that is coarser.
int pagestep(int tablestep, int minimum, int maximum);

}  // namespace sonavix
