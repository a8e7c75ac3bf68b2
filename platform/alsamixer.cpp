/*
 * Presents ALSA's simple mixer as destinations, source lines and numbered controls. open loads a
 * card's elements once, sorts them by playback and capture side and picks a destination element
 * for a side that has any. Line and control identifiers pack the element's index, so the other
 * methods decode an identifier, check it against the card and call the ALSA functions listed for
 * that side. Volumes are converted between the hardware's range and 0 to volume_max, and switches
 * are turned round into mutes. Unknown handles or identifiers yield empty results, zeros or no
 * action.
 */
#include "platform/alsamixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace sonavix {

namespace {

// Line identifiers: a destination, a source line (one element of one side) or a line that only a
// multiplexer item stands for. Never 0, which means no line.
constexpr std::uint32_t line_destination = 0x01000000;
// The side goes in bits 16 to 23 and the element index in the low 16 bits: capture element 5 is
// 0x02010005.
constexpr std::uint32_t line_source = 0x02000000;
// The selector's element index is shifted left by 8 and the item number added: item 2 of element 7
// is 0x03000702.
constexpr std::uint32_t line_item = 0x03000000;
constexpr std::uint32_t line_kind = 0xFF000000;

// Control identifiers: element index times 16 plus the kind.
enum kind : std::uint32_t {
  playbackvolume = 1,
  playbackswitch = 2,
  capturevolume = 3,
  captureswitch = 4,
  captureenum = 5,
};

constexpr int playback = 0;
constexpr int capture = 1;

// Element 5 with captureswitch gives 0x54. Shifting right by 4 returns the element and the low
// four bits the kind, so a kind must stay below 16.
std::uint32_t controlid(std::size_t element, kind k) {
  return static_cast<std::uint32_t>(element) << 4 | k;
}

// The simple-mixer calls of one side, and the kinds of its two controls.
struct sidecalls {
  int (*hasvolume)(snd_mixer_elem_t*);
  int (*hasswitch)(snd_mixer_elem_t*);
  int (*haschannel)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t);
  int (*volumerange)(snd_mixer_elem_t*, long*, long*);
  int (*getvolume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
  int (*setvolume)(snd_mixer_elem_t*, long);
  int (*getswitch)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int*);
  int (*setswitch)(snd_mixer_elem_t*, int);
  kind volume;
  kind mute;
};

// Indexed by the constants playback and capture, so the order of the two entries matters. The same
// two numbers index the card's arrays and appear in line identifiers.
constexpr sidecalls sides[2] = {
    {snd_mixer_selem_has_playback_volume, snd_mixer_selem_has_playback_switch,
     snd_mixer_selem_has_playback_channel, snd_mixer_selem_get_playback_volume_range,
     snd_mixer_selem_get_playback_volume, snd_mixer_selem_set_playback_volume_all,
     snd_mixer_selem_get_playback_switch, snd_mixer_selem_set_playback_switch_all, playbackvolume,
     playbackswitch},
    {snd_mixer_selem_has_capture_volume, snd_mixer_selem_has_capture_switch,
     snd_mixer_selem_has_capture_channel, snd_mixer_selem_get_capture_volume_range,
     snd_mixer_selem_get_capture_volume, snd_mixer_selem_set_capture_volume_all,
     snd_mixer_selem_get_capture_switch, snd_mixer_selem_set_capture_switch_all, capturevolume,
     captureswitch},
};

// The side of a volume or switch control kind, or nullptr.
const sidecalls* sideof(std::uint32_t k) {
  for (const sidecalls& c : sides)
    if (k == c.volume || k == c.mute) return &c;
  return nullptr;
}

// The source line an element stands for on a side.
std::uint32_t sourceline(std::uint32_t side, std::size_t element) {
  return line_source | side << 16 | static_cast<std::uint32_t>(element);
}

std::string elementname(snd_mixer_elem_t* e) {
  // ALSA tells elements of one name apart by an index: a "Mic" with index 1 becomes "Mic 1", while
  // index 0 adds nothing.
  std::string name = snd_mixer_selem_get_name(e);
  if (const unsigned i = snd_mixer_selem_get_index(e); i != 0) name += " " + std::to_string(i);
  return name;
}

bool onside(snd_mixer_elem_t* e, int side) {
  return sides[side].hasvolume(e) || sides[side].hasswitch(e);
}

// The first channel an element has on a side.
snd_mixer_selem_channel_id_t firstchannel(snd_mixer_elem_t* e, const sidecalls& side) {
  // One channel stands for the whole element when a value is read; an element that reports no
  // channel falls back to mono.
  for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
    const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
    if (side.haschannel(e, ch)) return ch;
  }
  return SND_MIXER_SCHN_MONO;
}

std::uint32_t toscale(long raw, long min, long max) {
  // An empty range would lead to a division by zero, so it reads as 0.
  if (max <= min) return 0;
  // In a range of 0 to 64 a raw 16 becomes a quarter of volume_max, and fromscale turns that back
  // into 16. The clamp catches a raw value outside the stated range.
  const double v = std::nearbyint(static_cast<double>(raw - min) * volume_max / (max - min));
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(volume_max)));
}

long fromscale(std::uint32_t v, long min, long max) {
  const double x = std::min(v, volume_max);
  return min + std::lround(x * static_cast<double>(max - min) / volume_max);
}

}  // namespace

struct alsamixer::card {
  // Closing the mixer also frees its elements, so the pointers below are good only as long as this
  // handle is open.
  snd_mixer_t* mixer = nullptr;
  std::vector<snd_mixer_elem_t*> elements;  // every simple element, in the mixer's order
  std::vector<std::size_t> side[2];         // the elements of each side
  long dest[2] = {-1, -1};                  // the destination element of each side
  std::vector<std::size_t> enums;           // the capture source selectors

  ~card() {
    if (mixer != nullptr) snd_mixer_close(mixer);
  }

  // A card may offer only a capture selector. It then has a capture destination although dest
  // stays -1, which is why code that uses dest tests it first.
  bool hasdestination(int s) const { return !side[s].empty() || (s == capture && !enums.empty()); }

  std::optional<std::size_t> elementof(std::uint32_t id) const {
    const std::size_t e = id >> 4;
    if (e >= elements.size()) return {};
    return e;
  }

  // The source line an element stands for on the capture side, if any.
  std::optional<std::uint32_t> captureline(const std::string& name) const {
    // Lets an item of a capture selector share the line of the capture element with exactly the
    // same name, so an item "Line" leads to that element's volume and mute. The first match wins.
    for (std::size_t e : side[capture])
      if (elementname(elements[e]) == name) return sourceline(capture, e);
    return {};
  }

  void addcontrols(std::size_t e, int s, std::vector<mixercontrolinfo>& out) const {
    snd_mixer_elem_t* el = elements[e];
    const std::string name = elementname(el);
    const sidecalls& c = sides[s];
    if (c.hasvolume(el)) out.push_back({controlid(e, c.volume), type_volume, 0, name + " Volume"});
    if (c.hasswitch(el)) out.push_back({controlid(e, c.mute), type_mute, 0, name + " Mute"});
  }
};

alsamixer::alsamixer() = default;
// Defaulted here, after the definition of card, because destroying the owned cards needs the
// complete type.
alsamixer::~alsamixer() = default;

std::string alsamixer::mixername(std::string_view wavedevice) {
  // Matches "hw:" inside a longer name too: "plughw:1,0" gives "hw:1" and "hw:CARD=PCH,DEV=0"
  // gives "hw:PCH". The comma ends the card name, which drops the device number.
  const std::size_t at = wavedevice.find("hw:");
  if (at != std::string_view::npos) {
    std::string_view rest = wavedevice.substr(at + 3);
    if (rest.starts_with("CARD=")) rest.remove_prefix(5);
    std::size_t n = 0;
    while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '_'))
      ++n;
    if (n > 0) return "hw:" + std::string(rest.substr(0, n));
  }
  return "default";
}

mixerhandle alsamixer::open(std::string_view wavedevice) {
  const std::string name = mixername(wavedevice);
  auto c = std::make_unique<card>();
  if (snd_mixer_open(&c->mixer, 0) < 0) {
    c->mixer = nullptr;
    return nomixer;
  }
  // The elements can be walked only after attach, register and load have run in this order. If one
  // fails, the card's destructor closes the mixer on return.
  if (snd_mixer_attach(c->mixer, name.c_str()) < 0 ||
      snd_mixer_selem_register(c->mixer, nullptr, nullptr) < 0 || snd_mixer_load(c->mixer) < 0)
    return nomixer;

  for (snd_mixer_elem_t* e = snd_mixer_first_elem(c->mixer); e != nullptr;
       e = snd_mixer_elem_next(e)) {
    const std::size_t i = c->elements.size();
    c->elements.push_back(e);  // inactive ones too: the indices are the identifiers
    if (!snd_mixer_selem_is_active(e)) continue;
    for (int s : {playback, capture})
      if (onside(e, s)) c->side[s].push_back(i);
    if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e))
      c->enums.push_back(i);
  }
  for (int s : {playback, capture}) {
    // The element with this exact name becomes the destination; without one, the side's first
    // element does. "Master 1" does not match, as the index is part of the name.
    const char* wanted = s == playback ? "Master" : "Capture";
    for (std::size_t e : c->side[s]) {
      if (elementname(c->elements[e]) == wanted) {
        c->dest[s] = static_cast<long>(e);
        break;
      }
    }
    if (c->dest[s] < 0 && !c->side[s].empty()) c->dest[s] = static_cast<long>(c->side[s].front());
  }

  // Counting up means a closed mixer's handle is not given to the next one, so an outdated handle
  // finds no card.
  const mixerhandle h = next_++;
  cards_[h] = std::move(c);
  return h;
}

void alsamixer::close(mixerhandle h) { cards_.erase(h); }

alsamixer::card* alsamixer::cardof(mixerhandle h) {
  const auto i = cards_.find(h);
  if (i == cards_.end()) return nullptr;
  snd_mixer_handle_events(i->second->mixer);  // take in what others changed meanwhile
  return i->second.get();
}

std::optional<mixerlineinfo> alsamixer::destination(mixerhandle h, std::uint32_t componenttype) {
  card* c = cardof(h);
  if (c == nullptr) return {};
  const int s = componenttype == dst_speakers ? playback
                : componenttype == dst_wavein ? capture
                                              : -1;
  if (s < 0 || !c->hasdestination(s)) return {};
  std::string name = c->dest[s] >= 0 ? elementname(c->elements[c->dest[s]])
                                     : (s == playback ? "Master" : "Capture");
  // The connection count is the range of index in source. It includes the destination's own
  // element, since that is on the side too.
  return mixerlineinfo{line_destination | static_cast<std::uint32_t>(s),
                       static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(c->side[s].size()),
                       std::move(name)};
}

std::optional<mixerlineinfo> alsamixer::source(mixerhandle h, std::uint32_t dest,
                                               std::uint32_t index) {
  card* c = cardof(h);
  if (c == nullptr || dest > 1 || index >= c->side[dest].size()) return {};
  // index counts places on the side, not elements: if the capture side holds elements 2 and 5,
  // index 1 is element 5.
  const std::size_t e = c->side[dest][index];
  return mixerlineinfo{sourceline(dest, e), dest, 0, elementname(c->elements[e])};
}

std::vector<mixercontrolinfo> alsamixer::controls(mixerhandle h, std::uint32_t lineid) {
  std::vector<mixercontrolinfo> out;
  card* c = cardof(h);
  if (c == nullptr) return out;
  if ((lineid & line_kind) == line_destination) {
    const std::uint32_t s = lineid & 0xFFFF;
    if (s > 1 || !c->hasdestination(static_cast<int>(s))) return out;
    if (c->dest[s] >= 0) c->addcontrols(static_cast<std::size_t>(c->dest[s]), s, out);
    if (s == capture) {
      // Selectors hang on the capture destination, after its own volume and mute. A negative error
      // from ALSA becomes a count of 0.
      for (std::size_t e : c->enums) {
        const int n = snd_mixer_selem_get_enum_items(c->elements[e]);
        out.push_back({controlid(e, captureenum), type_mux,
                       static_cast<std::uint32_t>(std::max(n, 0)), elementname(c->elements[e])});
      }
    }
  } else if ((lineid & line_kind) == line_source) {
    const std::uint32_t s = (lineid >> 16) & 0xFF;
    const std::size_t e = lineid & 0xFFFF;
    if (s <= 1 && std::find(c->side[s].begin(), c->side[s].end(), e) != c->side[s].end())
      c->addcontrols(e, static_cast<int>(s), out);
  }
  return out;  // a line that only an item stands for has no controls
}

std::vector<mixeritem> alsamixer::items(mixerhandle h, std::uint32_t id, std::uint32_t count) {
  std::vector<mixeritem> out;
  card* c = cardof(h);
  if (c == nullptr || (id & 0xF) != captureenum) return out;
  const auto e = c->elementof(id);
  if (!e) return out;
  snd_mixer_elem_t* el = c->elements[*e];
  const int n = std::min<int>(snd_mixer_selem_get_enum_items(el), static_cast<int>(count));
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    snd_mixer_selem_get_enum_item_name(el, static_cast<unsigned>(i), sizeof text - 1, text);
    std::string name(text);
    const auto line = c->captureline(name);
    out.push_back(
        {line ? *line
              : line_item | static_cast<std::uint32_t>(*e) << 8 | static_cast<std::uint32_t>(i),
         std::move(name)});
  }
  return out;
}

void alsamixer::getvalues(mixerhandle h, std::uint32_t id, std::span<std::uint32_t> v) {
  // Cleared first, so the early returns below report 0.
  std::fill(v.begin(), v.end(), 0u);
  card* c = cardof(h);
  if (c == nullptr || v.empty()) return;
  const auto e = c->elementof(id);
  if (!e) return;
  snd_mixer_elem_t* el = c->elements[*e];
  const std::uint32_t k = id & 0xF;
  if (k == captureenum) {
    if (!snd_mixer_selem_is_enumerated(el)) return;
    unsigned item = 0;
    // The selected item is marked by its place: item 1 of three gives 0, 1, 0. An item past the
    // end of v leaves only zeros.
    if (snd_mixer_selem_get_enum_item(el, SND_MIXER_SCHN_MONO, &item) >= 0 && item < v.size())
      v[item] = 1;
    return;
  }
  const sidecalls* side = sideof(k);
  if (side == nullptr) return;
  if (k == side->volume) {
    if (!side->hasvolume(el)) return;
    long raw = 0, min = 0, max = 0;
    side->volumerange(el, &min, &max);
    side->getvolume(el, firstchannel(el, *side), &raw);
    v[0] = toscale(raw, min, max);
  } else {
    if (!side->hasswitch(el)) return;
    // Starts as on, so a failed read counts as not muted. ALSA's switch is 1 when sound passes,
    // the reverse of a mute.
    int sw = 1;
    side->getswitch(el, firstchannel(el, *side), &sw);
    v[0] = sw == 0 ? 1 : 0;
  }
}

void alsamixer::setvalues(mixerhandle h, std::uint32_t id, std::span<const std::uint32_t> v) {
  card* c = cardof(h);
  if (c == nullptr || v.empty()) return;
  const auto e = c->elementof(id);
  if (!e) return;
  snd_mixer_elem_t* el = c->elements[*e];
  const std::uint32_t k = id & 0xF;
  if (k == captureenum) {
    if (!snd_mixer_selem_is_enumerated(el)) return;
    const auto on = std::find_if(v.begin(), v.end(), [](std::uint32_t x) { return x != 0; });
    if (on == v.end()) return;  // no item selected: leave the selector as it is
    const auto item = static_cast<unsigned>(on - v.begin());
    if (static_cast<int>(item) >= snd_mixer_selem_get_enum_items(el)) return;
    // Channels are set from 0 upwards until ALSA refuses one, because a selector may have fewer
    // channels than the loop covers.
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
      if (snd_mixer_selem_set_enum_item(el, static_cast<snd_mixer_selem_channel_id_t>(ch), item) <
          0)
        break;
    }
    return;
  }
  const sidecalls* side = sideof(k);
  if (side == nullptr) return;
  if (k == side->volume) {
    if (!side->hasvolume(el)) return;
    long min = 0, max = 0;
    side->volumerange(el, &min, &max);
    side->setvolume(el, fromscale(v[0], min, max));
  } else if (side->hasswitch(el)) {
    // Inverted as in getvalues: a mute of 1 turns the switch off.
    side->setswitch(el, v[0] != 0 ? 0 : 1);
  }
}

}  // namespace sonavix
