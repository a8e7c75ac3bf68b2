// A mixer for tests: cards by wave-device name, each with destinations, source lines, controls,
// list items and values, built by the test. Records every open, close and write, so that a test
// sees what reached the mixer and on which handle.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mixer/mixeraccess.h"
#include "mixer/mixerpanel.h"

namespace sonavix::testing {

class fakemixer final : public mixerinterface {
 public:
  struct write {
    std::string device;
    std::uint32_t control = 0;
    std::vector<std::uint32_t> values;
  };

  // Building a card ("" is the default device's mixer). Identifiers are unique within a card.
  std::uint32_t adddestination(const std::string& device, std::uint32_t componenttype,
                               const std::string& name);
  std::uint32_t addsource(const std::string& device, std::uint32_t destline,
                          const std::string& name);
  std::uint32_t addcontrol(const std::string& device, std::uint32_t line, std::uint32_t type,
                           const std::string& name, std::uint32_t items = 0,
                           std::uint32_t value = 0);
  void setitems(const std::string& device, std::uint32_t control, std::vector<mixeritem> items);
  void setvalue(const std::string& device, std::uint32_t control, std::uint32_t value);
  std::uint32_t value(const std::string& device, std::uint32_t control) const;
  std::vector<std::uint32_t> values(const std::string& device, std::uint32_t control) const;
  // A card can refuse to open, as a device without a mixer does.
  void setabsent(const std::string& device) { absent_.insert(device); }

  // What happened.
  std::vector<write> writes;
  std::vector<std::string> opened;  // devices, in the order of the opens
  int closes = 0;
  int stalecalls = 0;  // calls on a handle that is closed or was never given
  std::set<mixerhandle> openhandles() const;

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
  struct control {
    mixercontrolinfo info;
    std::vector<std::uint32_t> values;
    std::vector<mixeritem> items;
  };
  struct line {
    std::string name;
    std::vector<std::uint32_t> controls;
    std::vector<std::uint32_t> sources;  // destinations only
    std::uint32_t componenttype = 0;     // destinations only
    bool destination = false;
  };
  struct card {
    std::uint32_t nextid = 1;
    std::vector<std::uint32_t> destinations;  // line ids, in mixer order
    std::map<std::uint32_t, line> lines;
    std::map<std::uint32_t, control> controls;
  };
  card* cardof(mixerhandle h);
  const control* controlof(const std::string& device, std::uint32_t id) const;

  std::map<std::string, card> cards_;
  std::set<std::string> absent_;
  std::map<mixerhandle, std::string> handles_;
  mixerhandle next_ = 1;
};

// A stream that records what the panel asks of it.
class fakestream final : public streamcontrol {
 public:
  struct opening {
    int indevice;
    int outdevice;
    bool inputfirst;
  };
  void closeaudio() override { ++closes; }
  void openaudio(int indevice, int outdevice, bool inputfirst) override {
    opens.push_back({indevice, outdevice, inputfirst});
  }
  int closes = 0;
  std::vector<opening> opens;
};

}  // namespace sonavix::testing
