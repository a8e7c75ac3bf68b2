#include "platform/pasession.h"

namespace sonavix {

// The probe of every host API prints JACK's and ALSA's complaints (cards that do not exist,
// plugins without a server) on stderr: the programs hold them back in their log (librarylog.h).
pasession::pasession() : result(Pa_Initialize()) {}

pasession::~pasession() {
  if (result == paNoError) Pa_Terminate();
}

std::string patext(PaError e) { return Pa_GetErrorText(e); }

}  // namespace sonavix
