#include "audio/audiostream.h"

#include <algorithm>

#include "audio/engine.h"

namespace sonavix {

audiostream::~audiostream() { closeaudio(); }

void audiostream::listdevices() {
  innames_.clear();
  outnames_.clear();
  if (devices_ == nullptr) return;
  innames_ = devices_->inputnames();
  outnames_ = devices_->outputnames();
}

void audiostream::openaudio(int indevice, int outdevice, bool inputfirst) {
  closeaudio();  // a second open would otherwise leave the first devices running
  signalstate& s = engine_.sig;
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

  const auto openin = [&] {
    input_ = devices_->openinput(indevice, *this);
    if (!input_) inputerror_ = devices_->error();
  };
  const auto openout = [&] {
    output_ = devices_->openoutput(outdevice);
    if (!output_) outputerror_ = devices_->error();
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
