/*
 * Asks the sound server for its sources and sinks over a libpulse main loop of its own, turned by
 * hand on the calling thread, and builds ALSA device strings from server names. Both requests go
 * out once the connection is ready. Their callbacks run while the loop dispatches and fill one
 * shared record, so it needs no lock. The result is all or nothing: a failed or late answer gives
 * two empty lists.
 */
#include "platform/serverdevices.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace sonavix {

namespace {

struct asking {
  serverdevicelist list;
  int pending = 0;  // answers still to come
  bool failed = false;
};

template <class info>
void collect(std::vector<serverdevice>& into, const info* i, int eol, asking& a) {
  if (eol < 0) a.failed = true;
  // Non-zero ends a list and brings no entry, so `i` must not be read. A failure counts as an
  // answer too, so the wait need not run to the time limit.
  if (eol != 0) {
    --a.pending;
    return;
  }
  into.push_back(
      {i->name != nullptr ? i->name : "", i->description != nullptr ? i->description : ""});
}

}  // namespace

serverdevicelist listserverdevices() {
  asking a;
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "sonavix device list");
  if (context == nullptr ||
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (context != nullptr) pa_context_unref(context);
    pa_mainloop_free(loop);
    return {};
  }
  using clock = std::chrono::steady_clock;
  const clock::time_point until = clock::now() + std::chrono::seconds(1);
  bool asked = false;
  while (clock::now() < until) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    if (state == PA_CONTEXT_READY && !asked) {
      asked = true;
      a.pending = 2;
      pa_operation* sources = pa_context_get_source_info_list(
          context,
          [](pa_context*, const pa_source_info* i, int eol, void* self) {
            auto& s = *static_cast<asking*>(self);
            collect(s.list.sources, i, eol, s);
          },
          &a);
      pa_operation* sinks = pa_context_get_sink_info_list(
          context,
          [](pa_context*, const pa_sink_info* i, int eol, void* self) {
            auto& s = *static_cast<asking*>(self);
            collect(s.list.sinks, i, eol, s);
          },
          &a);
      if (sources != nullptr) pa_operation_unref(sources);
      if (sinks != nullptr) pa_operation_unref(sinks);
      if (sources == nullptr || sinks == nullptr) break;
    }
    if (asked && a.pending == 0) break;
    // One event at most, waiting up to 50 ms for it, so that the time limit holds.
    if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      break;
  }
  const bool complete = asked && a.pending == 0 && !a.failed;
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return complete ? a.list : serverdevicelist{};
}

std::string pulsepcm(const std::string& name) {
  if (name.empty()) return {};
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61, below 0x20, and an
  // accented name would be refused.
  for (const char c : name)
    if (c == '"' || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return {};
  return "pulse:\"" + name + "\"";
}

}  // namespace sonavix
