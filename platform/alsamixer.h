// The sound-card mixer on ALSA's simple mixer API.
//
// A card's simple elements are mapped onto the mixer model of mixer access: the playback side is
// the speakers destination (number 0), the capture side the wave-input destination (number 1). A
// side's destination line is its element "Master" (playback) or "Capture" (capture), else its first
// element; the elements of a side are its source lines, the destination's own element among them.
// An element's volume of that side is its volume control (0..65535 scaled to the element's range,
// every channel set alike, the first channel read), its switch the mute control with the opposite
// sense (mute 1 = switch off). An enumerated capture element (a capture source selector) is the
// list control of the wave-input destination; its items stand for the capture elements of the same
// name, or for lines of their own without controls.
//
// The mixer of a wave device is the card named in the device's name ("hw:N"), else the `default`
// mixer (the default device and the plugin devices such as pulse). Identifiers depend only on the
// card's element order, so they stay valid across openings of the same card.
// Interface thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "mixer/mixeraccess.h"

namespace sonavix {

class alsamixer final : public mixerinterface {
 public:
  alsamixer();
  ~alsamixer() override;  // closes every mixer still open
  alsamixer(const alsamixer&) = delete;
  alsamixer& operator=(const alsamixer&) = delete;

  // The ALSA mixer device of a wave device: "hw:N" (or "hw:NAME") when its name carries one, else
  // "default".
  static std::string mixername(std::string_view wavedevice);

  mixerhandle open(std::string_view wavedevice) override;
  void close(mixerhandle h) override;
  std::optional<mixerlineinfo> destination(mixerhandle h, std::uint32_t componenttype) override;
  std::optional<mixerlineinfo> source(mixerhandle h, std::uint32_t dest,
                                      std::uint32_t index) override;
  std::vector<mixercontrolinfo> controls(mixerhandle h, std::uint32_t lineid) override;
  std::vector<mixeritem> items(mixerhandle h, std::uint32_t controlid,
                               std::uint32_t count) override;
  void getvalues(mixerhandle h, std::uint32_t controlid, std::span<std::uint32_t> v) override;
  void setvalues(mixerhandle h, std::uint32_t controlid, std::span<const std::uint32_t> v) override;

 private:
  struct card;
  card* cardof(mixerhandle h);

  std::map<mixerhandle, std::unique_ptr<card>> cards_;
  mixerhandle next_ = 1;
};

}  // namespace sonavix
