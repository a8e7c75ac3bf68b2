// The audio stream's ring protocol against fake devices: priming, the order of the slots, what a
// notification does and does not do, closing while a block is in progress, reopening, many
// open/close cycles, and that the audio thread allocates nothing with every stage on.
#include "audio/audiostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/engine.h"
#include "display/spectrogram.h"
#include "platform/recorder.h"
#include "tests/support/engineaccess.h"
#include "tests/support/fakedevice.h"
#include "tests/support/wavfixture.h"

// Allocations and frees on the thread that plays the audio thread. A replaced global operator new
// needs program-wide counters; they belong to this test program alone.
namespace {
std::atomic<long> audiothreadallocations{0};
thread_local bool onaudiothread = false;

void* allocate(std::size_t n) {
  if (onaudiothread) ++audiothreadallocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* allocatealigned(std::size_t n, std::align_val_t a) {
  if (onaudiothread) ++audiothreadallocations;
  const std::size_t align = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void release(void* p) noexcept {
  if (p != nullptr && onaudiothread) ++audiothreadallocations;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocatealigned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocatealigned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;

class audiostreamtest : public ::testing::Test {
 protected:
  audiostreamtest() {
    e.stream.setdevices(&dev);
    // Bypassed at unity gain: every playback block is its capture block.
    e.sig.dspoff = true;
    e.sig.outgain = 1.0;
  }

  int inslot(const fakeevent& ev) const { return slotof(ev.buffer, e.sig.inring.data()); }
  int outslot(const fakeevent& ev) const { return slotof(ev.buffer, e.sig.outring.data()); }

  // The events after the first `skip`, of one kind.
  std::vector<fakeevent> events(fakeevent::kind k, std::size_t skip = 0) const {
    std::vector<fakeevent> all = dev.log.events();
    std::vector<fakeevent> some;
    for (std::size_t i = skip; i < all.size(); ++i)
      if (all[i].what == k) some.push_back(all[i]);
    return some;
  }

  // Waits until the stream has processed `n` blocks, at most half a minute (a sanitizer build
  // runs every stage many times slower).
  bool waitforblocks(long n) const {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (e.stream.blocks() < n)
      if (std::chrono::steady_clock::now() > until) return false;
    return true;
  }

  fakedevices dev;
  engine e;  // after dev: its stream closes before the devices go
};

// Every stage of the form on, and of our own those in `extra`, set up as start-up does.
void everystageon(engine& en, const std::vector<ctl>& extra = {ctl::spectralnr}) {
  toptions& o = en.options;
  o.settingsready = false;
  for (const auto& [c, v] : std::vector<std::pair<ctl, int>>{
           {ctl::hpein, 1},      {ctl::Tpein, 1},       {ctl::bf1ein, 1},     {ctl::bf2ein, 1},
           {ctl::bf1rast, 1},    {ctl::bf2rast, 1},     {ctl::bf2sperr, 1},   {ctl::CheckBox4, 1},
           {ctl::CheckBox8, 1},  {ctl::CheckBox9, 1},   {ctl::CheckBox12, 1}, {ctl::TrackBar7, 9},
           {ctl::CheckBox16, 1}, {ctl::RadioGroup1, 4}, {ctl::CheckBox7, 1},  {ctl::CheckBox3, 1},
           {ctl::rauschein, 1},  {ctl::rauschauto, 1},  {ctl::CheckBox6, 1},  {ctl::Radiolevel, 2}})
    o.setvalue(c, v);
  for (const ctl c : extra) o.setvalue(c, 1);
  en.setshiftfreq(100.0);
  o.settingsready = true;
  en.filtmodusupdate(ctl::PageControl1);
  en.sig.dspoff = false;
  en.sig.outgain = 0.5;
}

// Twelve blocks of a tone, noise and clicks, as a sound card would capture them.
std::vector<std::int16_t> capturedinput() {
  std::vector<std::int16_t> x(12 * blocksize);
  std::uint32_t noise = 99;
  for (std::size_t i = 0; i < x.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double v = 8000.0 * std::sin(0.37 * static_cast<double>(i)) +
                     (static_cast<double>(noise >> 16) - 32768.0) / 8.0 +
                     (i % 777 == 0 ? 15000 : 0);
    x[i] = static_cast<std::int16_t>(v);
  }
  return x;
}

// The same capture through a stream in chunks of `chunk` (blocksize: block mode), every stage on;
// a setting changes after block 5. What the output device was given, and how many writes.
std::vector<std::int16_t> playedthrough(int chunk, const std::vector<ctl>& extra, long& writes) {
  fakedevices d;
  engine en;
  en.stream.setdevices(&d);
  everystageon(en, extra);
  EXPECT_TRUE(en.stream.setchunk(chunk));
  en.stream.openaudio(0, 0, true);
  EXPECT_EQ(d.chunk, chunk);
  const std::vector<std::int16_t> x = capturedinput();
  d.output->keep(x.size());
  std::size_t at = 0;
  while (at < x.size()) {
    EXPECT_TRUE(d.input->deliver(x, at));
    if (at == 6 * blocksize) en.options.setvalue(ctl::tpfreq, 1500);  // a redesign between blocks
  }
  writes = d.output->writes();
  std::vector<std::int16_t> played = d.output->played();
  en.stream.closeaudio();
  return played;
}

TEST_F(audiostreamtest, ChunksPlayTheSamplesOfBlockModeWithEveryStageOn) {
  // Our own stages on beside the form's, and the samples the chain finishes at a time: each chunk
  // is played as soon as the chain has it, the spectral stage's by hops of 256, the hum
  // canceller's and the whistle remover's by whole blocks, the crash remover's sample by sample.
  struct stagecase {
    std::vector<ctl> extra;
    int step;
  };
  const std::vector<stagecase> cases{
      {{}, 0},
      {{ctl::spectralnr}, 256},
      {{ctl::crash}, 0},
      {{ctl::crash, ctl::spectralnr}, 256},
      {{ctl::humcancel}, blocksize},
      {{ctl::whistle}, blocksize},
      {{ctl::humcancel, ctl::whistle, ctl::crash, ctl::spectralnr}, blocksize}};
  for (const stagecase& c : cases) {
    long blockwrites = 0;
    const std::vector<std::int16_t> block = playedthrough(blocksize, c.extra, blockwrites);
    ASSERT_EQ(block.size(), 12u * blocksize);
    EXPECT_EQ(blockwrites, 12);
    for (const int chunk : {64, 128, 256, 512}) {
      long writes = 0;
      const std::vector<std::int16_t> played = playedthrough(chunk, c.extra, writes);
      EXPECT_TRUE(played == block) << "chunk " << chunk << ", step " << c.step;
      EXPECT_EQ(writes, 12 * blocksize / std::max(chunk, c.step)) << chunk << ", step " << c.step;
    }
  }
}

TEST_F(audiostreamtest, ChunkSizesAreTheStreamsOrRefused) {
  EXPECT_EQ(e.stream.chunk(), blocksize);
  for (const int bad : {0, 32, 100, 1000, 2048, -64}) EXPECT_FALSE(e.stream.setchunk(bad)) << bad;
  EXPECT_EQ(e.stream.chunk(), blocksize);
  // Chunked: the ring's chunks in order, the first before start, each queued again once played.
  ASSERT_TRUE(e.stream.setchunk(128));
  e.stream.openaudio(0, 0, true);
  const std::vector<fakeevent> primed = events(fakeevent::addbuffer);
  ASSERT_EQ(primed.size(), 32u);
  for (std::size_t i = 0; i < primed.size(); ++i)
    EXPECT_EQ(primed[i].buffer, e.sig.inring.data() + 128 * i) << i;
  const std::size_t skip = dev.log.events().size();
  for (int i = 0; i < 8 * 10 + 3; ++i)
    ASSERT_TRUE(dev.input->deliver(static_cast<std::int16_t>(i)));
  const std::vector<fakeevent> again = events(fakeevent::addbuffer, skip);
  ASSERT_EQ(again.size(), 83u);
  for (std::size_t i = 0; i < again.size(); ++i)
    EXPECT_EQ(again[i].buffer, e.sig.inring.data() + 128 * ((32 + i) % 80)) << i;
  const std::vector<fakeevent> written = events(fakeevent::write, skip);
  ASSERT_EQ(written.size(), 83u);
  EXPECT_EQ(written[9].buffer, e.sig.outring.data() + 128 * 9);  // block 1's second chunk
  EXPECT_EQ(e.stream.blocks(), 10);
  e.stream.closeaudio();
  EXPECT_EQ(e.stream.overruns(), 0);
}

TEST_F(audiostreamtest, OpensInTheChosenOrderPrimesSlotZeroBeforeStartAndTheRestAfter) {
  for (const bool inputfirst : {true, false}) {
    SCOPED_TRACE(inputfirst);
    dev.log.clear();
    e.sig.blockindex = 7;
    e.sig.beeptable.fill(0);
    e.stream.openaudio(0, -1, inputfirst);
    EXPECT_TRUE(e.sig.audioactive);
    EXPECT_EQ(e.sig.blockindex, 0);
    const std::vector<fakeevent> log = dev.log.events();
    ASSERT_EQ(log.size(), 13u);
    const fakeevent first = log[inputfirst ? 0 : 1];
    const fakeevent second = log[inputfirst ? 1 : 0];
    EXPECT_EQ(first.what, fakeevent::openinput);
    EXPECT_EQ(first.device, 0);
    EXPECT_EQ(second.what, fakeevent::openoutput);
    EXPECT_EQ(second.device, -1);  // the platform's default
    EXPECT_EQ(log[2].what, fakeevent::addbuffer);
    EXPECT_EQ(inslot(log[2]), 0);
    EXPECT_EQ(log[3].what, fakeevent::start);
    for (int i = 1; i < buffercount; ++i) {
      EXPECT_EQ(log[3 + i].what, fakeevent::addbuffer);
      EXPECT_EQ(inslot(log[3 + i]), i);
    }
    // The key-click tone is ready before the first block.
    EXPECT_EQ(e.sig.beeptable[1], -31);
    EXPECT_EQ(e.sig.beeptable[511], 10000);
    EXPECT_TRUE(events(fakeevent::write).empty());  // nothing is played before the first block
    e.stream.closeaudio();
    EXPECT_FALSE(e.sig.audioactive);
    EXPECT_EQ(dev.alive, 0);
  }
}

TEST_F(audiostreamtest, BlocksTakeTheSlotsZeroToNineAndThenZeroAgain) {
  e.stream.openaudio(0, 0, true);
  const std::size_t primed = dev.log.events().size();
  for (int k = 0; k < 11; ++k) {
    ASSERT_TRUE(dev.input->deliver(static_cast<std::int16_t>(100 + k)));
    const std::vector<fakeevent> requeued = events(fakeevent::addbuffer, primed);
    const std::vector<fakeevent> written = events(fakeevent::write, primed);
    ASSERT_EQ(requeued.size(), static_cast<std::size_t>(k + 1));
    ASSERT_EQ(written.size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(inslot(requeued.back()), k % 10);  // the buffer just filled goes back in the queue
    EXPECT_EQ(outslot(written.back()), k % 10);  // and the same slot of the output ring is played
    EXPECT_EQ(dev.output->last()[0], 100 + k);
    EXPECT_EQ(dev.output->last()[blocksize - 1], 100 + k);
    EXPECT_EQ(dev.input->queued(), 10u);
  }
  EXPECT_EQ(e.sig.blockindex, 1);
  EXPECT_EQ(e.stream.blocks(), 11);
}

TEST_F(audiostreamtest, NotificationsWhileClosedProcessNothingAndQueueNothing) {
  e.stream.openaudio(0, 0, true);
  dev.input->notify(wavemsg::open);  // no buffer: nothing happens
  EXPECT_EQ(e.stream.blocks(), 0);
  ASSERT_TRUE(dev.input->deliver(42));
  e.stream.closeaudio();
  const std::size_t closed = dev.log.events().size();
  const double lastin = e.sig.inblock[0];

  e.sig.inring.fill(7);  // a data notification arriving late, on a buffer the device returned
  e.stream.audiocallback(wavemsg::data);
  e.stream.audiocallback(wavemsg::close);
  EXPECT_EQ(e.stream.blocks(), 1);
  EXPECT_EQ(e.sig.inblock[0], lastin);
  EXPECT_EQ(e.sig.blockindex, 1);
  EXPECT_EQ(dev.log.events().size(), closed);
  e.stream.closeaudio();  // twice is harmless
  EXPECT_EQ(dev.log.events().size(), closed);
}

TEST_F(audiostreamtest, CloseWaitsForABlockInProgress) {
  e.stream.openaudio(0, 0, true);
  dev.hold();
  std::thread audio([this] { dev.input->deliver(1); });
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!dev.writing() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(dev.writing());

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    e.stream.closeaudio();
    closed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(closed) << "closed while a block was in progress";
  EXPECT_TRUE(events(fakeevent::resetinput).empty());
  dev.release();
  audio.join();
  closer.join();
  EXPECT_TRUE(closed);

  // The block finished, playback block and all, before the input was reset.
  const std::vector<fakeevent> log = dev.log.events();
  std::size_t write = log.size();
  std::size_t reset = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].what == fakeevent::write) write = i;
    if (log[i].what == fakeevent::resetinput) reset = i;
  }
  ASSERT_LT(write, log.size());
  EXPECT_LT(write, reset);
  EXPECT_EQ(e.stream.blocks(), 1);
}

TEST_F(audiostreamtest, ReopeningStartsAtSlotZeroAndPlaysNothingBeforeTheNewInput) {
  dev.inputs = {"Line In", "USB Audio"};
  dev.outputs = {"Speakers", "USB Audio"};
  e.stream.openaudio(0, 0, true);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(dev.input->deliver(static_cast<std::int16_t>(k)));
  e.stream.closeaudio();
  EXPECT_EQ(dev.alive, 0);

  const std::size_t before = dev.log.events().size();
  e.stream.openaudio(1, 1, false);
  EXPECT_EQ(e.sig.blockindex, 0);
  EXPECT_TRUE(events(fakeevent::write, before).empty());
  EXPECT_EQ(events(fakeevent::openinput, before).at(0).device, 1);
  ASSERT_TRUE(dev.input->deliver(9));
  const std::vector<fakeevent> written = events(fakeevent::write, before);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(outslot(written[0]), 0);
  EXPECT_EQ(dev.output->last()[0], 9);
}

TEST_F(audiostreamtest, ADeviceThatCannotBeOpenedStaysClosedWithItsReason) {
  // Without an output the blocks are processed but not heard.
  dev.failoutput = 0;
  e.stream.openaudio(0, 0, true);
  EXPECT_TRUE(e.stream.inputopen());
  EXPECT_FALSE(e.stream.outputopen());
  EXPECT_EQ(e.stream.outputerror(), "no output device 0");
  ASSERT_TRUE(dev.input->deliver(3));
  EXPECT_EQ(e.stream.blocks(), 1);
  EXPECT_EQ(e.sig.inblock[0], 3.0);
  e.stream.closeaudio();

  // Without an input nothing arrives; the stream still counts as open.
  dev.failoutput = -2;
  dev.failinput = 0;
  e.stream.openaudio(0, 0, true);
  EXPECT_FALSE(e.stream.inputopen());
  EXPECT_TRUE(e.stream.outputopen());
  EXPECT_EQ(e.stream.inputerror(), "no input device 0");
  EXPECT_TRUE(e.sig.audioactive);
  e.stream.closeaudio();
  EXPECT_EQ(dev.alive, 0);
}

TEST_F(audiostreamtest, CountsOverrunsAndUnderrunsOfBothSidesOverReopening) {
  e.stream.openaudio(0, 0, true);
  dev.input->devicefaults = 2;
  dev.output->dropped = 3;
  dev.output->dry = 4;
  EXPECT_EQ(e.stream.overruns(), 5);
  EXPECT_EQ(e.stream.underruns(), 4);
  e.stream.closeaudio();  // the counts outlive the devices
  EXPECT_EQ(e.stream.overruns(), 5);
  EXPECT_EQ(e.stream.underruns(), 4);
  e.stream.openaudio(0, 0, true);
  dev.input->devicefaults = 1;
  dev.output->dry = 1;
  EXPECT_EQ(e.stream.overruns(), 6);
  EXPECT_EQ(e.stream.underruns(), 5);
}

TEST_F(audiostreamtest, ListsEveryDeviceWithItsWholeName) {
  dev.inputs = {"in 0", "in 1", "in 2", "in 3", "in 4", "in 5"};
  dev.outputs = {"out 0", "out 1", "out 2",
                 "out 3", "out 4", "HDA Intel PCH: ALC892 Alt Analog (hw:0,2)"};
  e.stream.listdevices();
  ASSERT_EQ(e.stream.innames().size(), 6u);  // more than 11 in all
  ASSERT_EQ(e.stream.outnames().size(), 6u);
  EXPECT_EQ(e.stream.innames()[0], "in 0");
  EXPECT_EQ(e.stream.outnames()[0], "out 0");
  EXPECT_EQ(e.stream.outnames()[5], "HDA Intel PCH: ALC892 Alt Analog (hw:0,2)");  // not cut at 32

  dev.inputs.clear();
  e.stream.listdevices();
  EXPECT_TRUE(e.stream.innames().empty());
  EXPECT_EQ(e.stream.outnames().at(0), "out 0");
}

TEST_F(audiostreamtest, HundredOpenCloseCyclesWhileBlocksRunNeitherLeakNorHang) {
  dev.autorun = true;
  dev.period = 50us;
  for (int cycle = 0; cycle < 100; ++cycle) {
    const long before = e.stream.blocks();
    e.stream.openaudio(0, 0, cycle % 2 == 0);
    ASSERT_TRUE(waitforblocks(before + 3)) << "cycle " << cycle;
    e.stream.closeaudio();
    ASSERT_EQ(dev.alive, 0) << "cycle " << cycle;
  }
  EXPECT_EQ(e.stream.overruns(), 0);
}

TEST_F(audiostreamtest, NothingIsAllocatedOnTheAudioThreadWithEveryStageOn) {
  // The counter counts: one allocation on a marked thread is seen.
  const long start = audiothreadallocations;
  onaudiothread = true;
  delete new int(1);
  onaudiothread = false;
  ASSERT_EQ(audiothreadallocations - start, 2);

  toptions& o = e.options;
  o.settingsready = false;
  for (const auto& [c, v] : std::vector<std::pair<ctl, int>>{{ctl::hpein, 1},
                                                             {ctl::Tpein, 1},
                                                             {ctl::bf1ein, 1},
                                                             {ctl::bf2ein, 1},
                                                             {ctl::bf1rast, 1},
                                                             {ctl::bf2rast, 1},
                                                             {ctl::CheckBox4, 1},
                                                             {ctl::CheckBox8, 1},
                                                             {ctl::CheckBox9, 1},
                                                             {ctl::CheckBox12, 1},
                                                             {ctl::TrackBar7, 9},
                                                             {ctl::CheckBox16, 1},
                                                             {ctl::RadioGroup1, 4},
                                                             {ctl::CheckBox7, 1},
                                                             {ctl::CheckBox3, 1},
                                                             {ctl::rauschein, 1},
                                                             {ctl::rauschauto, 1},
                                                             {ctl::CheckBox6, 1}})
    o.setvalue(c, v);
  engineaccess::shift(e).shiftfreq = 100.0;
  o.settingsready = true;
  e.filtmodusupdate(ctl::PageControl1);
  e.sig.dspoff = false;

  dev.autorun = true;
  dev.period = 100us;
  dev.onthread = [](bool on) { onaudiothread = on; };
  const long before = audiothreadallocations;
  e.stream.openaudio(0, 0, true);
  ASSERT_TRUE(waitforblocks(200));
  e.stream.closeaudio();
  EXPECT_EQ(audiothreadallocations - before, 0);
  EXPECT_NE(e.sig.outblock, e.sig.inblock);  // the stages did run
}

TEST_F(audiostreamtest, NothingIsAllocatedOnTheAudioThreadInChunks) {
  everystageon(e);
  ASSERT_TRUE(e.stream.setchunk(64));
  dev.autorun = true;
  dev.period = 20us;
  dev.onthread = [](bool on) { onaudiothread = on; };
  const long before = audiothreadallocations;
  e.stream.openaudio(0, 0, true);
  ASSERT_TRUE(waitforblocks(100));
  e.stream.closeaudio();
  EXPECT_EQ(audiothreadallocations - before, 0);
  EXPECT_NE(e.sig.outblock, e.sig.inblock);
}

// The engine's tap with a recording running and the waterfall's analysis on: handing the blocks
// over allocates nothing either.
TEST_F(audiostreamtest, NothingIsAllocatedOnTheAudioThreadWhileRecordingForTheWaterfall) {
  everystageon(e);
  tempdir dir;
  recorder rec;
  spectrogram waterfall;
  waterfall.seton(true);
  tappair both(rec, waterfall);
  ASSERT_EQ(rec.start(dir.file("in.wav"), dir.file("out.wav")), "");
  e.settap(&both);
  dev.autorun = true;
  dev.period = 2ms;
  dev.onthread = [](bool on) { onaudiothread = on; };
  const long before = audiothreadallocations;
  e.stream.openaudio(0, 0, true);
  ASSERT_TRUE(waitforblocks(150));
  e.stream.closeaudio();
  e.settap(nullptr);
  EXPECT_EQ(audiothreadallocations - before, 0);
  rec.stop();
  // Both taps took blocks: the recorder all it was given (or a queue's worth, had the writer
  // fallen behind on a busy machine), the waterfall a queue's worth.
  EXPECT_GE(rec.blocks(), static_cast<long>(recorder::queueblocks));
  EXPECT_GE(waterfall.queued(), static_cast<long>(spectrogram::queueblocks));
  EXPECT_EQ(readsound(dir.file("in.wav")).samples.size(),
            static_cast<std::size_t>(rec.blocks()) * blocksize);
}

// A device that went away is an outage: the stream closes, opens the same devices again about a
// second later, and the outage ends with the first block after that.
TEST_F(audiostreamtest, AFailedDeviceIsOpenedAgainAndTheOutageEndsWithTheFirstBlock) {
  e.stream.listdevices();
  e.stream.openaudio(0, 0, false);
  ASSERT_NE(dev.input, nullptr);
  ASSERT_TRUE(dev.input->deliver(100));
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::none);
  dev.input->gone = true;
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::lost);
  EXPECT_TRUE(e.stream.down());
  EXPECT_NE(e.stream.downreason().find("'Line In' stopped"), std::string::npos)
      << e.stream.downreason();
  EXPECT_EQ(dev.input, nullptr) << "closed";
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::none) << "the next try comes later";
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::retried);
  ASSERT_NE(dev.input, nullptr) << "opened again";
  EXPECT_TRUE(e.stream.down()) << "no block yet";
  ASSERT_TRUE(dev.input->deliver(100));
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::back);
  EXPECT_FALSE(e.stream.down());
  EXPECT_EQ(e.stream.outages(), 1);
  EXPECT_GT(e.stream.silentseconds(), 1.0);
  e.stream.closeaudio();
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::none) << "closed on purpose: no outage";
}

// A device remembered by name that is not listed is not opened by its old number (that is another
// device now) but looked for; when it comes under another number it is opened there.
TEST_F(audiostreamtest, ARememberedDeviceIsFoundByNameUnderAnotherNumber) {
  dev.inputs = {"Line In", "Mic"};
  e.stream.listdevices();
  e.stream.prefer("USB Card", "");
  e.stream.openaudio(1, 0, false);
  EXPECT_EQ(dev.input, nullptr) << "the number's device is not the one remembered";
  EXPECT_NE(dev.output, nullptr);
  EXPECT_TRUE(e.stream.down());
  EXPECT_NE(e.stream.inputerror().find("'USB Card' is not there"), std::string::npos)
      << e.stream.inputerror();
  EXPECT_EQ(e.stream.outages(), 1);
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::retried);
  EXPECT_EQ(dev.input, nullptr) << "still not there";
  dev.inputs = {"USB Card", "Line In", "Mic"};
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::retried);
  ASSERT_NE(dev.input, nullptr);
  const std::vector<fakeevent> opens = events(fakeevent::openinput);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().device, 0);
  EXPECT_EQ(e.stream.innames().front(), "USB Card");
  ASSERT_TRUE(dev.input->deliver(100));
  EXPECT_EQ(e.stream.watch(), audiostream::watchevent::back);
  EXPECT_EQ(e.stream.outages(), 1);
}

}  // namespace
}  // namespace sonavix::test
