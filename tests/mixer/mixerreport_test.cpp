/*
 * Builds small fake mixers in memory and checks the text that mixerlisting makes of them for an
 * input and an output device. Expectations look for fragments, so other text around them may
 * change, and a failed text check prints the whole listing. Control and line ids are taken from
 * the fake's return values and formatted by a helper, so no test depends on how ids are assigned.
 */
#include "mixer/mixerreport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fakemixer.h"

namespace sonavix {
namespace {

using testing::fakemixer;

// "0x", eight digits and the terminator take 11 of the 16 bytes; leading zeros are kept because
// the searches compare text exactly.
std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

TEST(mixerlisting, showsLinesSourcesControlsAndSlotsWithoutChangingTheMixer) {
  fakemixer fm;
  const auto rec = fm.adddestination("In", dst_wavein, "Recording");
  const auto vol = fm.addcontrol("In", rec, type_volume, "Recording Volume", 0, 32768);
  const auto mux = fm.addcontrol("In", rec, type_mux, "Recording Source", 2);
  const auto mic = fm.addsource("In", rec, "Microphone");
  const auto micmute = fm.addcontrol("In", mic, type_mute, "Mic Mute", 0, 1);
  const auto boost = fm.addcontrol("In", mic, 0x20010000, "Mic Boost", 0, 0);
  const auto line = fm.addsource("In", rec, "Line In");
  // The items tie the list control to the source lines by id. Line In has no controls of its own,
  // so it counts as a recording source only through its item here.
  fm.setitems("In", mux, {{mic, "Microphone"}, {line, "Line In"}});
  const auto spk = fm.adddestination("Out", dst_speakers, "Speakers");
  fm.addsource("Out", spk, "Synth");  // without controls: not a source

  const std::string text = mixerlisting(fm, "In", "Out");
  EXPECT_NE(text.find("input device: \"In\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Recording Volume\" = 32768"), std::string::npos) << text;
  // Positions run from 10 at silence down to 0 at full volume, in steps of 6553: 32768 is five
  // steps up, hence 10 - 5 = 5.
  EXPECT_NE(text.find("volume: " + hex(vol) + " = 32768 (position 5)"), std::string::npos) << text;
  EXPECT_NE(
      text.find("recording sources: 2, items of the list control " + hex(mux) + " (values 0 0)"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("item \"Line In\": line " + hex(line)), std::string::npos) << text;
  EXPECT_NE(text.find("mute: " + hex(micmute) + " \"Mic Mute\" = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("switch 1: " + hex(boost) + " \"Mic Boost\" = 0"), std::string::npos) << text;
  // Sources are numbered from 0, so the second one added is 1.
  EXPECT_NE(text.find("1  \"Line In\": line " + hex(line) + "\n        no controls"),
            std::string::npos)
      << text;
  // Out has no list control, so its sources are found by their controls instead, and Synth drops
  // out.
  EXPECT_NE(text.find("playback sources: 0, source lines with controls"), std::string::npos)
      << text;
  EXPECT_TRUE(fm.writes.empty());
  EXPECT_TRUE(fm.openhandles().empty());
  EXPECT_EQ(fm.stalecalls, 0);
}

TEST(mixerlisting, saysWhenADeviceHasNoMixer) {
  fakemixer fm;
  // Out does have a mixer, but its only destination is for recording, so the speakers lookup fails
  // with a different message from that of the unknown device.
  fm.adddestination("Out", dst_wavein, "Recording");
  const std::string text = mixerlisting(fm, "Nothing", "Out");
  EXPECT_NE(text.find("input device: \"Nothing\"\n  no mixer\n"), std::string::npos) << text;
  EXPECT_NE(text.find("output device: \"Out\"\n  no speakers destination\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace sonavix
