// Real-time priority for the sound server's client threads in this process.
#pragma once

namespace sonavix {

// Through ALSA's pulse plugin our samples pass a thread of the sound server's client library in
// this process ("threaded-ml", one per open device), which moves them between the server and
// the device buffer the callback sees. With small buffers it must not wait behind busy programs:
// where the system allows it, it runs at the callback's real-time priority; elsewhere it stays
// as it is, without a word. Interface thread, right after a stream was opened.
void raiseclientthreads();

}  // namespace sonavix
