// A report of what mixer access finds for the mixers of a wave input and a wave output device:
// each side's destination line, its sources, every line's controls as the mixer gives them and the
// four slots the mixer panel fills, with their present values. It reads the mixer only: nothing is
// selected or switched. Interface thread.
#pragma once

#include <string>
#include <string_view>

#include "mixer/mixeraccess.h"

namespace sonavix {

// The report for the wave devices `indevice` and `outdevice` (names as the device lists show them,
// "" for the default device). `mixername`, when given, names the platform mixer of a device. The
// mixers it opens are closed again.
std::string mixerlisting(mixerinterface& mixer, const std::string& indevice,
                         const std::string& outdevice,
                         std::string (*mixername)(std::string_view) = nullptr);

}  // namespace sonavix
