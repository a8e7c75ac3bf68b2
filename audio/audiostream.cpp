#include "audio/audiostream.h"

#include <algorithm>

#include "audio/engine.h"

namespace sonavix {

audiostream::~audiostream() { closeaudio(); }

namespace {

// The device's name in `names`, "" for the default device (-1); `prefer` for a number past the
// list's end (the device remembered by name is not listed now).
std::string nameof(const std::vector<std::string>& names, int device, const std::string& prefer) {
  if (device < 0) return {};
  if (static_cast<std::size_t>(device) < names.size())
    return names[static_cast<std::size_t>(device)];
  return prefer;
}

// The number of the device named `name` in `names`: -1 for "" (the default device), -2 when it is
// not listed.
int numberof(const std::vector<std::string>& names, const std::string& name) {
  if (name.empty()) return -1;
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -2 : static_cast<int>(at - names.begin());
}

std::string devicename(const std::string& name) {
  return name.empty() ? "'default'" : "'" + name + "'";
}

}  // namespace

void audiostream::listdevices() {
  ++listings_;
  innames_.clear();
  outnames_.clear();
  if (devices_ == nullptr) return;
  innames_ = devices_->inputnames();
  outnames_ = devices_->outputnames();
}

void audiostream::prefer(std::string input, std::string output) {
  preferin_ = std::move(input);
  preferout_ = std::move(output);
}

void audiostream::openaudio(int indevice, int outdevice, bool inputfirst) {
  shutstream();  // a second open would otherwise leave the first devices running
  wanted_ = true;
  inputfirst_ = inputfirst;
  wantin_ = nameof(innames_, indevice, preferin_);
  wantout_ = nameof(outnames_, outdevice, preferout_);
  if (!preferin_.empty() && numberof(innames_, preferin_) == -2) {
    wantin_ = preferin_;
    indevice = -2;
  }
  if (!preferout_.empty() && numberof(outnames_, preferout_) == -2) {
    wantout_ = preferout_;
    outdevice = -2;
  }
  openstream(indevice, outdevice, inputfirst);
  const clock::time_point now = clock::now();
  if (std::string why = missing(); !why.empty() && !down_) outage(std::move(why), now);
}

void audiostream::openstream(int indevice, int outdevice, bool inputfirst) {
  signalstate& s = engine_.sig;
  lastblock_ = clock::now();
  watched_ = {};  // the watcher's own pauses count from its next watch on
  awaiting_ = true;
  seenblocks_ = blocks();
  inputerror_.clear();
  outputerror_.clear();
  if (devices_ == nullptr) {
    inputerror_ = outputerror_ = "no sound back end";
    return;
  }
  s.blockindex = 0;
  chunk_ = requested_;
  engine_.partsended();
  engine_.setchunked(chunk_ < blocksize);
  devices_->setchunk(chunk_);
  pieces_ = buffercount * blocksize / chunk_;
  piece_ = 0;
  written_ = 0;

  // -2: a device remembered by name that is not listed.
  const auto openin = [&] {
    if (indevice != -2) input_ = devices_->openinput(indevice, *this);
    if (!input_)
      inputerror_ = indevice != -2 ? devices_->error() : devicename(wantin_) + " is not there";
  };
  const auto openout = [&] {
    if (outdevice != -2) output_ = devices_->openoutput(outdevice);
    if (!output_)
      outputerror_ = outdevice != -2 ? devices_->error() : devicename(wantout_) + " is not there";
  };
  if (inputfirst) {
    openin();
    openout();
  } else {
    openout();
    openin();
  }

  // Priming: slot 0 before capture starts, slots 1 to 9 after. In chunked mode the chunks in
  // ring order, as many as cover a quarter second (all of them at 512).
  const int queued =
      chunk_ == blocksize ? buffercount : std::min(pieces_, 2 * blocksize / chunk_ + 16);
  nextqueue_ = queued % pieces_;
  if (input_) {
    input_->addbuffer(piece(0));
    input_->start();
    for (int i = 1; i < queued; ++i) input_->addbuffer(piece(i));
  }
  fillbeeptable(s.beeptable);
  s.audioactive.store(true);
}

void audiostream::closeaudio() {
  if (wanted_ && down_) {  // the outage's time so far counts; a new open goes on with it
    const clock::time_point now = clock::now();
    silent_ += std::chrono::duration<double>(now - downsince_).count();
    downsince_ = now;
  }
  wanted_ = false;
  shutstream();
}

std::string audiostream::missing() const {
  std::string why;
  if (!input_ && !inputerror_.empty())
    why = "cannot open the input device " + devicename(wantin_) + ": " + inputerror_;
  if (!output_ && !outputerror_.empty())
    why += (why.empty() ? "" : "; ") +
           ("cannot open the output device " + devicename(wantout_) + ": " + outputerror_);
  return why;
}

void audiostream::outage(std::string why, clock::time_point now) {
  down_ = true;
  ++outages_;
  downsince_ = now;
  nextretry_ = now + std::chrono::seconds(1);
  reason_ = std::move(why);
}

double audiostream::silentseconds() const {
  if (!wanted_ || !down_) return silent_;
  return silent_ + std::chrono::duration<double>(clock::now() - downsince_).count();
}

audiostream::watchevent audiostream::watch() {
  if (!wanted_) return watchevent::none;
  const clock::time_point now = clock::now();
  // Time in which the watcher itself did not run (a machine that stalls every thread, or one too
  // busy to run the interface thread) does not count against the audio thread: under a load
  // average of 50 such stalls lasted up to 2.4 s, and the stream then was not dead but late.
  if (watched_ != clock::time_point{} && now - watched_ > std::chrono::milliseconds(400))
    lastblock_ += now - watched_ - std::chrono::milliseconds(400);
  watched_ = now;
  const long b = blocks();
  const bool moved = b != seenblocks_;
  if (moved) {
    seenblocks_ = b;
    lastblock_ = now;
    awaiting_ = false;
  }
  const bool open = input_ && output_;
  std::string why;
  if (open && input_->failed()) {
    why = "the input device " + devicename(wantin_) + " stopped";
  } else if (open && output_->failed()) {
    why = "the output device " + devicename(wantout_) + " stopped";
  } else if (open && now - lastblock_ > (awaiting_ ? std::chrono::milliseconds(5000)
                                                   : std::chrono::milliseconds(1500))) {
    why = "no sound arrives from the input device " + devicename(wantin_);
  }
  if (!down_) {
    if (!open) why = missing();  // a device lost otherwise
    if (why.empty()) return watchevent::none;
    shutstream();
    outage(std::move(why), now);
    return watchevent::lost;
  }
  if (open && why.empty()) {
    if (!moved) return watchevent::none;  // opened again, waiting for the first block
    down_ = false;
    silent_ += std::chrono::duration<double>(now - downsince_).count();
    return watchevent::back;
  }
  if (!why.empty()) reason_ = std::move(why);
  if (now < nextretry_) return watchevent::none;
  retry(now);
  return watchevent::retried;
}

void audiostream::retry(clock::time_point now) {
  nextretry_ = now + std::chrono::seconds(1);
  shutstream();
  if (devices_ == nullptr) return;
  devices_->refresh();
  listdevices();
  const int in = numberof(innames_, wantin_);
  const int out = numberof(outnames_, wantout_);
  if (in == -2 || out == -2) {
    inputerror_ = in == -2 ? devicename(wantin_) + " is not there" : "";
    outputerror_ = out == -2 ? devicename(wantout_) + " is not there" : "";
    reason_ = missing();
    return;
  }
  openstream(in, out, inputfirst_);
  if (std::string why = missing(); !why.empty()) reason_ = std::move(why);
}

void audiostream::shutstream() {
  signalstate& s = engine_.sig;
  // Once the stream stops writing, the output plays its queue dry: that is the end, not an
  // underrun. What the output counted up to here is what counts.
  const long underruns = output_ ? output_->underruns() : 0;
  s.audioactive.store(false);
  // A notification that got past the audioactive check before the store finishes its block first;
  // one that comes later sees audioactive clear (both sides use sequentially consistent order).
  for (int n = inside_.load(); n != 0; n = inside_.load()) inside_.wait(n);
  if (input_) {
    input_->reset();
    closedoverruns_ += input_->overruns();
    input_.reset();
  }
  if (output_) {
    output_->reset();
    closedunderruns_ += underruns;
    closedoverruns_ += output_->overruns();
    output_.reset();
  }
  engine_.partsended();  // a block left in parts does not hold the handlers up
}

bool audiostream::validchunk(int frames) {
  return frames == 64 || frames == 128 || frames == 256 || frames == 512 || frames == blocksize;
}

bool audiostream::setchunk(int frames) {
  if (!validchunk(frames)) return false;
  requested_ = frames;
  return true;
}

std::span<std::int16_t> audiostream::piece(int index) {
  return std::span<std::int16_t>(engine_.sig.inring.data() + index * chunk_,
                                 static_cast<std::size_t>(chunk_));
}

void audiostream::chunkarrived(signalstate& s) {
  const int slot = s.blockindex;
  const int from = piece_ * chunk_ - slot * blocksize;
  const int done = engine_.processpart(slot, from, from + chunk_);
  if (input_) input_->addbuffer(piece(nextqueue_));
  nextqueue_ = (nextqueue_ + 1) % pieces_;
  if (output_ && done > written_) {
    output_->write(std::span<const std::int16_t>(s.outslot(slot).data() + written_,
                                                 static_cast<std::size_t>(done - written_)));
  }
  written_ = done;
  piece_ = (piece_ + 1) % pieces_;
  if (from + chunk_ < blocksize) return;
  written_ = 0;
  s.blockindex = (slot + 1) % buffercount;
  blocks_.fetch_add(1, std::memory_order_relaxed);
}

void audiostream::leave() {
  if (inside_.fetch_sub(1) == 1) inside_.notify_all();
}

void audiostream::audiocallback(wavemsg message) {
  inside_.fetch_add(1);
  signalstate& s = engine_.sig;
  if (!s.audioactive.load()) {
    leave();
    return;
  }
  if (message == wavemsg::data && chunk_ < blocksize) {
    chunkarrived(s);
  } else if (message == wavemsg::data) {
    const int slot = s.blockindex;
    engine_.processblock(slot);
    if (input_) input_->addbuffer(s.inslot(slot));
    if (output_) output_->write(s.outslot(slot));
    s.blockindex = (slot + 1) % buffercount;
    blocks_.fetch_add(1, std::memory_order_relaxed);
  }
  leave();
}

long audiostream::overruns() const {
  return closedoverruns_ + (input_ ? input_->overruns() : 0) + (output_ ? output_->overruns() : 0);
}

long audiostream::underruns() const {
  return closedunderruns_ + (output_ ? output_->underruns() : 0);
}

}  // namespace sonavix
