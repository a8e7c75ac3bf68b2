#include "platform/pasession.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

namespace sonavix {

namespace {

// ALSA reports every configuration it cannot evaluate (cards that do not exist, plugins without a
// server); PortAudio's own results say what matters.
void quietalsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

pasession::pasession() {
  snd_lib_error_set_handler(quietalsa);
  // The probe of every host API prints JACK's and OSS's complaints on stderr: hold them back.
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, 2);
  result = Pa_Initialize();
  if (saved >= 0 && null >= 0) dup2(saved, 2);
  if (null >= 0) close(null);
  if (saved >= 0) close(saved);
}

pasession::~pasession() {
  if (result == paNoError) Pa_Terminate();
}

std::string patext(PaError e) { return Pa_GetErrorText(e); }

}  // namespace sonavix
