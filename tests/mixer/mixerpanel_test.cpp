#include "mixer/mixerpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "tests/support/fakemixer.h"

namespace sonavix {
namespace {

using testing::fakemixer;
using testing::fakestream;

// An engine whose panel runs on a fake mixer and a fake stream: an output card with a master line
// (volume, mute, two switches) and three playback sources, one of them without controls; an input
// card whose recording sources are the items of a multiplexer.
struct panelfixture : ::testing::Test {
  panelfixture() {
    const auto speakers = fm.adddestination("Out card", dst_speakers, "Speakers");
    outvolume = fm.addcontrol("Out card", speakers, type_volume, "Master Volume", 0, 65535);
    outmute = fm.addcontrol("Out card", speakers, type_mute, "Master Mute", 0, 0);
    loudness = fm.addcontrol("Out card", speakers, 0x20010000, "Loudness", 0, 1);
    fm.addcontrol("Out card", speakers, 0x20010000, "3D Enhancement", 0, 0);
    wave = fm.addsource("Out card", speakers, "Wave");
    wavevolume = fm.addcontrol("Out card", wave, type_volume, "Wave Volume", 0, 32768);
    wavemute = fm.addcontrol("Out card", wave, type_mute, "Wave Mute", 0, 0);
    fm.addsource("Out card", speakers, "Synth");  // no controls
    const auto line = fm.addsource("Out card", speakers, "Line");
    fm.addcontrol("Out card", line, type_volume, "Line Volume", 0, 0);

    for (const char* card : {"In card", "Other in card"}) {
      const auto rec = fm.adddestination(card, dst_wavein, "Recording");
      recvolume = fm.addcontrol(card, rec, type_volume, "Recording Volume", 0, 0);
      recmute = fm.addcontrol(card, rec, type_mute, "Recording Mute", 0, 0);
      mux = fm.addcontrol(card, rec, type_mux, "Recording Source", 3);
      mic = fm.addsource(card, rec, "Microphone");
      micmute = fm.addcontrol(card, mic, type_mute, "Mic Mute", 0, 0);
      micboost = fm.addcontrol(card, mic, 0x20010000, "Mic Boost", 0, 1);
      linein = fm.addsource(card, rec, "Line In");
      lineinvolume = fm.addcontrol(card, linein, type_volume, "Line In Volume", 0, 13106);
      lineinmute = fm.addcontrol(card, linein, type_mute, "Line In Mute", 0, 1);
      const auto mix = fm.addsource(card, rec, "Stereo Mix");
      fm.setitems(card, mux, {{mic, "Microphone"}, {linein, "Line In"}, {mix, "Stereo Mix"}});
    }

    e.mixer.setmixer(&fm);
    e.mixer.setstream(&fs);
    e.options.setitems(ctl::ComboBox1, {"In card", "Other in card"});
    e.options.setitems(ctl::ComboBox2, {"Out card"});
    e.options.setvalue(ctl::ComboBox1, 0);
    e.options.setvalue(ctl::ComboBox2, 0);
    e.options.settingsready = true;
  }

  // The start-up step: both devices, then the saved source selections.
  void startup() {
    e.mixerupdate(ctl::ComboBox1);
    e.mixerupdate(ctl::ComboBox2);
  }

  std::uint32_t in(std::uint32_t control) const { return fm.value(incard(), control); }
  std::string incard() const {
    return e.options.value(ctl::ComboBox1) == 0 ? "In card" : "Other in card";
  }
  std::uint32_t out(std::uint32_t control) const { return fm.value("Out card", control); }

  fakemixer fm;
  fakestream fs;
  engine e;
  std::uint32_t outvolume, outmute, loudness, wave, wavevolume, wavemute;
  std::uint32_t recvolume, recmute, mux, mic, micmute, micboost, linein, lineinvolume, lineinmute;
};

TEST_F(panelfixture, gainsFollowTheVolumeTrackBarsMuteAndDspOff) {
  struct {
    int digaus, beep;
    bool mute;
    double outgain, beepgain;
  } const cases[] = {
      {0, 0, false, 2.0, 1.0},
      {10, 10, false, 0.001953125, 0.0},
      {5, 2, false, 1.0 / 16, 0.36787944117144233},
      {0, 5, true, 0.0, 0.0820849986238988},
  };
  for (const auto& c : cases) {
    e.sig.muteon = c.mute;
    e.options.uservalue(ctl::TrackBar11, c.beep);
    e.options.uservalue(ctl::TrackBardigaus, c.digaus);
    EXPECT_DOUBLE_EQ(e.sig.outgain.load(), c.outgain) << c.digaus;
    EXPECT_DOUBLE_EQ(e.sig.beepgain.load(), c.beepgain) << c.beep;
  }
  e.sig.muteon = false;
  e.dspoffkey();
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  e.dspoffkey();
  EXPECT_DOUBLE_EQ(e.sig.outgain.load(), 2.0);
}

TEST_F(panelfixture, nothingHappensWhileSettingsAreLoading) {
  e.options.settingsready = false;
  e.mixerupdate(ctl::ComboBox1);
  e.options.uservalue(ctl::TrackBardigaus, 0);
  e.dspoffkey();
  EXPECT_EQ(fs.closes, 0);
  EXPECT_TRUE(fm.opened.empty());
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
}

TEST_F(panelfixture, anInputDeviceChangeReopensTheStreamAndFillsTheInputSide) {
  e.options.setvalue(ctl::ComboBox1, 1);
  e.options.setvalue(ctl::CheckBox1, 1);
  e.options.uservalue(ctl::ComboBox1, 1);  // the user picks the second input device
  ASSERT_EQ(fs.opens.size(), 1u);
  EXPECT_EQ(fs.closes, 1);
  EXPECT_EQ(fs.opens[0].indevice, 1);
  EXPECT_EQ(fs.opens[0].outdevice, 0);
  EXPECT_TRUE(fs.opens[0].inputfirst);
  EXPECT_EQ(fm.opened, (std::vector<std::string>{"Other in card", "Out card"}));

  // Line 2: the recording master.
  EXPECT_TRUE(e.options.enabled(ctl::TrackBar12));
  EXPECT_EQ(e.options.value(ctl::TrackBar12), 10);
  EXPECT_TRUE(e.options.enabled(ctl::CheckBox29));
  EXPECT_EQ(e.options.caption(ctl::CheckBox29), "Recording Mute");
  EXPECT_FALSE(e.options.enabled(ctl::CheckBox25));
  EXPECT_EQ(e.options.caption(ctl::CheckBox25), "control1");
  // The source list, its first entry selected on the multiplexer, and line 4 showing it.
  EXPECT_EQ(e.options.items(ctl::ComboBoxmixereingang),
            (std::vector<std::string>{"Microphone", "Line In", "Stereo Mix"}));
  EXPECT_EQ(e.options.value(ctl::ComboBoxmixereingang), 0);
  EXPECT_EQ(fm.values("Other in card", mux), (std::vector<std::uint32_t>{1, 0, 0}));
  EXPECT_EQ(e.mixer.access.insource.lineid, mic);
  EXPECT_FALSE(e.options.enabled(ctl::trackbareingang));
  EXPECT_EQ(e.options.caption(ctl::CheckBox30), "Mic Mute");
  EXPECT_EQ(e.options.caption(ctl::CheckBox17), "Mic Boost");
  EXPECT_TRUE(e.options.checked(ctl::CheckBox17));
  EXPECT_FALSE(e.options.enabled(ctl::CheckBox20));
}

TEST_F(panelfixture, anOutputDeviceChangeFillsTheOutputSideAndLeavesTheInputSideWorking) {
  startup();
  EXPECT_EQ(fs.opens.size(), 2u);
  EXPECT_EQ(fm.openhandles().size(), 2u);          // the mixers of the first opening are closed
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 0);  // 65535
  EXPECT_EQ(e.options.caption(ctl::CheckBox27), "Master Mute");
  EXPECT_EQ(e.options.caption(ctl::CheckBox23), "Loudness");
  EXPECT_EQ(e.options.caption(ctl::CheckBox24), "3D Enhancement");
  EXPECT_TRUE(e.options.checked(ctl::CheckBox23));
  EXPECT_FALSE(e.options.checked(ctl::CheckBox24));
  // The card's playback sources, then the program's own software line, which DSP off uses here.
  EXPECT_EQ(e.options.items(ctl::ComboBox3),
            (std::vector<std::string>{"Wave", "Line", "Software bypass (in use)"}));
  EXPECT_EQ(e.options.value(ctl::TrackBarwaveaus), 5);  // 32768
  EXPECT_EQ(e.options.caption(ctl::CheckBox28), "Wave Mute");
  EXPECT_FALSE(e.options.enabled(ctl::CheckBox21));

  // Line 4 still reaches the input card through the new handle.
  e.options.uservalue(ctl::CheckBox30, 1);
  EXPECT_EQ(in(micmute), 1u);
  EXPECT_EQ(fm.stalecalls, 0);
}

TEST_F(panelfixture, mixerVolumesShowAsPositionsAndAPositionWritesItsSteps) {
  struct {
    std::uint32_t volume;
    int position;
  } const shown[] = {{65535, 0}, {0, 10}, {32768, 5}, {6553 * 3 + 3276, 7}, {6553 * 3 + 3277, 6}};
  startup();
  for (const auto& c : shown) {
    fm.setvalue("Out card", outvolume, c.volume);
    e.mixer.access.scancontrols(e.mixer.access.outmaster);
    e.mixer.showline(e.mixer.visu1);
    EXPECT_EQ(e.options.value(ctl::TrackBar13), c.position) << c.volume;
  }
  e.options.uservalue(ctl::TrackBar13, 3);
  EXPECT_EQ(out(outvolume), 7u * 6553);
  e.options.uservalue(ctl::TrackBarwaveaus, 0);
  EXPECT_EQ(out(wavevolume), 10u * 6553);
}

TEST_F(panelfixture, showingALineWritesNothingToTheMixer) {
  startup();
  fm.writes.clear();
  // Every value differs from what the panel shows, so every control's event is raised.
  fm.setvalue("Out card", outvolume, 13106);
  fm.setvalue("Out card", outmute, 1);
  fm.setvalue("Out card", loudness, 0);
  e.mixer.access.scancontrols(e.mixer.access.outmaster);
  e.mixer.showline(e.mixer.visu1);
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 8);
  EXPECT_TRUE(e.options.checked(ctl::CheckBox27));
  EXPECT_FALSE(e.options.checked(ctl::CheckBox23));
  EXPECT_TRUE(fm.writes.empty());
  EXPECT_FALSE(e.mixer.visuupdating);
  EXPECT_EQ(out(outvolume), 13106u);  // not rounded to a step by a write-back
}

TEST_F(panelfixture, theBoxesOfEveryLineReachTheMixer) {
  startup();
  e.options.uservalue(ctl::CheckBox27, 1);  // line 1 mute
  EXPECT_EQ(out(outmute), 1u);
  e.options.uservalue(ctl::CheckBox24, 1);  // line 1 switch 2
  EXPECT_EQ(fm.value("Out card", loudness + 1), 1u);
  e.options.uservalue(ctl::CheckBox29, 1);  // line 2 mute, a box without an event of its own
  EXPECT_EQ(in(recmute), 1u);
  e.options.uservalue(ctl::TrackBar12, 4);
  EXPECT_EQ(in(recvolume), 6u * 6553);
  e.options.uservalue(ctl::CheckBox28, 1);  // line 3 mute
  EXPECT_EQ(out(wavemute), 1u);
  e.options.uservalue(ctl::CheckBox17, 0);  // line 4 switch 1
  EXPECT_EQ(in(micboost), 0u);
}

TEST_F(panelfixture, choosingASourceSwitchesTheMultiplexerAndShowsThatLine) {
  startup();
  e.options.uservalue(ctl::ComboBoxmixereingang, 1);
  EXPECT_EQ(fm.values("In card", mux), (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(e.mixer.access.insource.lineid, linein);
  EXPECT_TRUE(e.options.enabled(ctl::trackbareingang));
  EXPECT_EQ(e.options.value(ctl::trackbareingang), 8);  // 13106
  EXPECT_TRUE(e.options.checked(ctl::CheckBox30));
  EXPECT_FALSE(e.options.enabled(ctl::CheckBox17));
  EXPECT_EQ(e.options.caption(ctl::CheckBox17), "control1");

  e.options.uservalue(ctl::ComboBox3, 1);
  EXPECT_EQ(e.options.caption(ctl::CheckBox28), "mute");
  EXPECT_FALSE(e.options.enabled(ctl::CheckBox28));
  EXPECT_EQ(e.options.value(ctl::TrackBarwaveaus), 10);
}

TEST_F(panelfixture, resetReopensTheStreamButLeavesTheMixer) {
  startup();
  const auto opened = fm.opened.size();
  e.options.click(ctl::Button1);
  EXPECT_EQ(fs.opens.size(), 3u);
  EXPECT_EQ(fs.closes, 3);
  EXPECT_EQ(fm.opened.size(), opened);
  e.options.uservalue(ctl::CheckBox27, 1);
  EXPECT_EQ(out(outmute), 1u);
}

TEST_F(panelfixture, theDspOffKeyBeforeSaveDspOffChangesNoMixerControl) {
  startup();
  fm.writes.clear();
  e.dspoffkey();
  e.dspoffkey();
  EXPECT_TRUE(fm.writes.empty());
}

TEST_F(panelfixture, bypassRestoresWhatTheUserSetAfterSaving) {
  startup();
  ASSERT_EQ(in(micmute), 0u);
  e.options.click(ctl::Button2);            // record: mic not muted while bypassed
  e.options.uservalue(ctl::CheckBox30, 1);  // the user mutes it by hand
  ASSERT_EQ(in(micmute), 1u);
  e.options.uservalue(ctl::CheckBox28, 1);  // and the wave line, too
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 0u);
  EXPECT_EQ(out(wavemute), 0u);
  EXPECT_FALSE(e.options.checked(ctl::CheckBox30));  // the box shows what the mixer holds
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 1u);
  EXPECT_EQ(out(wavemute), 1u);
  EXPECT_TRUE(e.options.checked(ctl::CheckBox30));
}

TEST_F(panelfixture, bypassActsOnTheSourceSelectedWhenItWasSaved) {
  startup();
  fm.setvalue("In card", micboost, 0);
  e.options.click(ctl::Button2);  // mic: not muted, no boost
  fm.setvalue("In card", micboost, 1);
  fm.setvalue("In card", micmute, 1);
  e.options.uservalue(ctl::ComboBoxmixereingang, 1);  // now line in is recorded
  fm.writes.clear();
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 0u);
  EXPECT_EQ(in(micboost), 0u);
  EXPECT_EQ(in(lineinmute), 1u);
  for (const auto& w : fm.writes) EXPECT_NE(w.control, lineinmute);
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 1u);
  EXPECT_EQ(in(micboost), 1u);
}

TEST_F(panelfixture, bypassFollowsItsSideAcrossReopenedMixersOfTheSameDevice) {
  startup();
  e.options.click(ctl::Button2);
  e.options.uservalue(ctl::CheckBox30, 1);
  e.options.uservalue(ctl::ComboBox2, 0);  // the output side reopens every mixer
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 0u);
  e.dspoffkey();
  EXPECT_EQ(in(micmute), 1u);
  EXPECT_EQ(fm.stalecalls, 0);

  // A new input device: the memory belonged to the other card, which the key now leaves alone.
  e.options.uservalue(ctl::ComboBox1, 1);
  fm.writes.clear();
  e.dspoffkey();
  e.dspoffkey();
  for (const auto& w : fm.writes) EXPECT_EQ(w.device, "Out card");
  EXPECT_EQ(fm.stalecalls, 0);
}

// One card for both sides, as most are: playback sources PCM (the program's own sound) and Line,
// which plays the recording source of the same name directly (the hardware bypass path).
struct bypassfixture : ::testing::Test {
  bypassfixture() {
    const auto speakers = fm.adddestination("Card", dst_speakers, "Master");
    fm.addcontrol("Card", speakers, type_volume, "Master Volume", 0, 65535);
    const auto pcm = fm.addsource("Card", speakers, "PCM");
    fm.addcontrol("Card", pcm, type_volume, "PCM Volume", 0, 65535);
    fm.addcontrol("Card", pcm, type_mute, "PCM Mute", 0, 0);
    const auto line = fm.addsource("Card", speakers, "Line");
    fm.addcontrol("Card", line, type_volume, "Line Volume", 0, 32768);
    linemute = fm.addcontrol("Card", line, type_mute, "Line Mute", 0, 1);
    const auto rec = fm.adddestination("Card", dst_wavein, "Capture");
    const auto mux = fm.addcontrol("Card", rec, type_mux, "Input Source", 2);
    const auto mic = fm.addsource("Card", rec, "Mic");
    fm.addcontrol("Card", mic, type_volume, "Mic Capture Volume", 0, 0);
    const auto linein = fm.addsource("Card", rec, "Line Capture");
    fm.addcontrol("Card", linein, type_volume, "Line Capture Volume", 0, 0);
    fm.setitems("Card", mux, {{mic, "Mic"}, {linein, "Line"}});
    fm.adddestination("Other card", dst_speakers, "Master");

    e.mixer.setmixer(&fm);
    e.mixer.setstream(&fs);
    e.options.setitems(ctl::ComboBox1, {"Card"});
    e.options.setitems(ctl::ComboBox2, {"Card", "Other card"});
    e.options.setvalue(ctl::ComboBox1, 0);
    e.options.setvalue(ctl::ComboBox2, 0);
    e.options.settingsready = true;
    e.options.uservalue(ctl::TrackBardigaus, 2);  // a gain of 1/2
    e.mixerupdate(ctl::ComboBox1);
    e.mixerupdate(ctl::ComboBox2);
  }

  // Records the bypass with playback source `index` chosen, the line unmuted meanwhile, then muted
  // again as it is while the filters run.
  void savewith(int index) {
    e.options.uservalue(ctl::ComboBox3, index);
    e.options.uservalue(ctl::CheckBox28, 0);
    e.options.click(ctl::Button2);
    e.options.uservalue(ctl::CheckBox28, 1);
  }

  // A 500 Hz tone into block `k` of the stream, processed; returns the played samples.
  std::vector<double> block(long k) {
    const int slot = static_cast<int>(k % buffercount);
    for (int i = 0; i < blocksize; ++i)
      e.sig.inslot(slot)[i] = static_cast<std::int16_t>(
          std::nearbyint(8000.0 * std::sin(2.0 * M_PI * 500.0 * (k * blocksize + i) / samplerate)));
    e.processblock(slot);
    const auto out = e.sig.outslot(slot);
    return {out.begin(), out.end()};
  }

  fakemixer fm;
  fakestream fs;
  engine e;
  std::uint32_t linemute = 0;
};

TEST_F(bypassfixture, theRecordedLineDecidesWhoPlaysWhileDspIsOff) {
  EXPECT_EQ(e.options.items(ctl::ComboBox3),
            (std::vector<std::string>{"PCM", "Line", "Software bypass (in use)"}));
  EXPECT_EQ(e.mixer.bypass(), bypassmode::software);  // nothing recorded yet
  struct {
    int source;  // chosen when "save_DSPoff" is pressed
    bypassmode mode;
    const char* item;
  } const cases[] = {
      {0, bypassmode::software, "Software bypass (in use)"},  // PCM: the program, not the radio
      {1, bypassmode::hardware, "Software bypass (not used: Line)"},
      {2, bypassmode::software, "Software bypass (in use)"},  // the software line itself
  };
  for (const auto& c : cases) {
    savewith(c.source);
    EXPECT_EQ(e.mixer.bypass(), c.mode) << c.source;
    EXPECT_EQ(e.options.items(ctl::ComboBox3).back(), c.item) << c.source;
  }
  savewith(1);
  // On another output card the recorded line is out of reach: the program plays again.
  e.options.uservalue(ctl::ComboBox2, 1);
  EXPECT_EQ(e.mixer.bypass(), bypassmode::software);
  EXPECT_EQ(e.options.items(ctl::ComboBox3),
            (std::vector<std::string>{"Software bypass (in use)"}));
}

TEST_F(bypassfixture, aHardwareLineKeepsTheProgramSilentAndSwitchesTheMixer) {
  savewith(1);
  ASSERT_EQ(e.mixer.bypass(), bypassmode::hardware);
  ASSERT_EQ(fm.value("Card", linemute), 1u);
  block(0);
  e.dspoffkey();
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  EXPECT_EQ(fm.value("Card", linemute), 0u);  // the line plays the radio
  for (long k = 1; k < 3; ++k)
    for (double v : block(k)) ASSERT_EQ(v, 0.0) << k;
  e.dspoffkey();
  EXPECT_EQ(fm.value("Card", linemute), 1u);  // restored
  EXPECT_EQ(e.sig.outgain.load(), 0.5);
  const std::vector<double> y = block(3);
  for (int i = 0; i < blocksize; ++i) ASSERT_EQ(y[i], outputsample(0.5 * e.sig.inblock[i])) << i;
}

TEST_F(bypassfixture, withoutALineTheProgramPlaysTheUnfilteredInputAtTheVolume) {
  // A low-pass whose phase at 500 Hz differs from the dry tone's: a hard switch would click.
  for (const auto& [c, v] :
       {std::pair{ctl::tpfreq, 1500}, std::pair{ctl::tpord, 4}, std::pair{ctl::Tpein, 1}})
    e.options.uservalue(c, v);
  std::vector<double> played;
  const auto run = [&](long from, long to) {
    for (long k = from; k < to; ++k) {
      const std::vector<double> y = block(k);
      played.insert(played.end(), y.begin(), y.end());
    }
  };
  run(0, 4);
  EXPECT_NE(e.sig.outblock, e.sig.inblock);
  e.dspoffkey();
  EXPECT_EQ(e.sig.outgain.load(), 0.5);
  EXPECT_EQ(fm.value("Card", linemute), 1u);  // no mixer control is touched
  run(4, 7);
  // Past the first block the unfiltered input, at the output volume.
  for (int i = 0; i < blocksize; ++i)
    ASSERT_EQ(played[6 * blocksize + i], outputsample(0.5 * e.sig.inblock[i])) << i;
  e.sig.beepon = true;  // the key click as usual
  const std::vector<double> beep = block(7);
  for (int i = 0; i < blocksize; ++i)
    ASSERT_EQ(beep[i],
              outputsample(0.5 * e.sig.inblock[i] + e.sig.beeptable[i] * e.sig.beepgain.load()))
        << i;
  e.dspoffkey();
  run(8, 12);
  EXPECT_NE(e.sig.outblock, e.sig.inblock);  // filtered again

  // No click at either switch: no step larger than the tone's own (4000 at 500 Hz), give or take
  // the rounding.
  const double own = 2.0 * 4000.0 * std::sin(M_PI * 500.0 / samplerate);
  for (const long at : {4L * blocksize, 8L * blocksize}) {
    double worst = 0.0;
    for (long n = at - 100; n < at + blocksize + 100; ++n)
      worst = std::max(worst, std::abs(played[n] - played[n - 1]));
    EXPECT_LE(worst, own * 1.02 + 1.0) << "at block " << at / blocksize;
  }

  // Mute silences it; so does the software line's own mute.
  e.dspoffkey();
  e.sig.muteon = true;
  e.mixerupdate(ctl::TrackBardigaus);
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  e.sig.muteon = false;
  e.mixerupdate(ctl::TrackBardigaus);
  EXPECT_EQ(e.sig.outgain.load(), 0.5);
  e.options.uservalue(ctl::ComboBox3, 2);
  EXPECT_EQ(e.options.caption(ctl::CheckBox28), "Software bypass Mute");
  e.options.uservalue(ctl::CheckBox28, 1);
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  EXPECT_NE(e.mixer.bypassdescription().find("muted"), std::string::npos);
}

}  // namespace
}  // namespace sonavix
