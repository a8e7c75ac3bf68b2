// The rules of the FIR band filters' width sliders, which the FIR handler and the loading of
// presets and config.dat share: with "abs. Bandbreite" checked a slider counts tens of Hz, else
// per cent of the centre.
#pragma once

#include "settings/optionen.h"

namespace sonavix {

// Range, tick interval and the three scale labels of band filter `bandfilter`'s width slider
// (1: TrackBar3, 2: TrackBar1) for relative or absolute width; the position is clamped into the
// new range but otherwise left alone. For loading values with the handlers held off: call it
// before setting the slider's position.
void firwidthcontrols(toptions& form, int bandfilter, bool absolute);

}  // namespace sonavix
