/*
 * Plays the part of the sound hardware in memory, logging each step into one shared log. The
 * stream queues buffers with addbuffer; deliver takes the oldest one, fills it and notifies the
 * stream, called either by the test or by the capture's own thread in run. Written blocks end in
 * fakeplayback, which keeps the last one and, after keep, a longer recording. The devices hold a
 * reference to the fakedevices that opened them, so it must outlive them.
 */
#include "tests/support/fakedevice.h"

#include <algorithm>

namespace sonavix::test {

void fakelog::add(fakeevent e) {
  const std::lock_guard<std::mutex> lock(lock_);
  // Once the 8192 places are taken, later events are dropped and the earliest stay.
  if (count_ < events_.size()) events_[count_++] = e;
}

std::vector<fakeevent> fakelog::events() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return {events_.begin(), events_.begin() + static_cast<long>(count_)};
}

void fakelog::clear() {
  const std::lock_guard<std::mutex> lock(lock_);
  count_ = 0;
}

fakecapture::fakecapture(fakedevices& owner, capturenotify& notify, int device)
    : owner_(owner), notify_(notify) {
  ++owner_.alive;
  owner_.log.add({fakeevent::openinput, nullptr, device});
}

fakecapture::~fakecapture() {
  // The thread uses this object and its owner, so it is stopped and joined before anything else is
  // taken down.
  running_ = false;
  if (thread_.joinable()) thread_.join();
  owner_.log.add({fakeevent::closeinput});
  // The owner may already point to a capture opened later, which must stay registered.
  if (owner_.input == this) owner_.input = nullptr;
  --owner_.alive;
}

void fakecapture::addbuffer(std::span<std::int16_t> buffer) {
  owner_.log.add({fakeevent::addbuffer, buffer.data()});
  const std::lock_guard<std::mutex> lock(lock_);
  // The free place lies count_ after the oldest: first_ = 62 with 3 queued gives place 65 % 64 =
  // 1. With 64 queued the new buffer is logged but not kept.
  if (count_ < queue_.size()) queue_[(first_ + count_++) % queue_.size()] = buffer;
  if (lost_) {  // a block found no buffer, and the stream goes on: an overrun
    lost_ = false;
    ++overruns_;
  }
}

void fakecapture::start() {
  owner_.log.add({fakeevent::start});
  if (owner_.autorun) {
    // Set before the thread begins, since run leaves its loops as soon as it reads false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }
}

// Joins without holding lock_, which deliver needs to finish on the thread. Queued buffers are
// then forgotten without a notification, and a pending loss no longer counts as an overrun. It
// must not be called on the capture's own thread.
void fakecapture::reset() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  owner_.log.add({fakeevent::resetinput});
  const std::lock_guard<std::mutex> lock(lock_);
  count_ = 0;
  lost_ = false;
}

bool fakecapture::deliver(std::int16_t value) {
  std::span<std::int16_t> buffer;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    if (count_ == 0) {
      // Several blocks lost in a row set the same flag, so they count as one overrun.
      lost_ = true;
      return false;
    }
    buffer = queue_[first_];
    first_ = (first_ + 1) % queue_.size();
    --count_;
  }
  // The lock is released by now, because a callback that queues a buffer again takes it in
  // addbuffer.
  std::fill(buffer.begin(), buffer.end(), value);
  notify_.audiocallback(wavemsg::data);
  return true;
}

bool fakecapture::deliver(std::span<const std::int16_t> samples, std::size_t& at) {
  std::span<std::int16_t> buffer;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    if (count_ == 0) {
      lost_ = true;
      return false;
    }
    buffer = queue_[first_];
    first_ = (first_ + 1) % queue_.size();
    --count_;
  }
  // With 100 samples, at = 98 and a buffer of 4, two samples and two zeros are stored and at
  // becomes 102.
  for (std::int16_t& x : buffer) x = at < samples.size() ? samples[at++] : (++at, 0);
  notify_.audiocallback(wavemsg::data);
  return true;
}

std::size_t fakecapture::queued() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return count_;
}

void fakecapture::run() {
  if (owner_.onthread != nullptr) owner_.onthread(true);
  // Like a sound card, whose first buffer takes a while to fill: the stream has long finished
  // priming when the first block arrives.
  const auto first = std::chrono::steady_clock::now() + owner_.firstdelay;
  while (running_ && std::chrono::steady_clock::now() < first) std::this_thread::yield();
  std::int16_t value = 0;
  while (running_) {
    deliver(value);
    // Gives neighbouring blocks different values: 0, 997, 1994 and so on up to 19940, then 937.
    value = static_cast<std::int16_t>((value + 997) % 20000);
    std::this_thread::sleep_for(owner_.period);
  }
  if (owner_.onthread != nullptr) owner_.onthread(false);
}

fakeplayback::fakeplayback(fakedevices& owner, int device) : owner_(owner) {
  ++owner_.alive;
  owner_.log.add({fakeevent::openoutput, nullptr, device});
}

fakeplayback::~fakeplayback() {
  owner_.log.add({fakeevent::closeoutput});
  if (owner_.output == this) owner_.output = nullptr;
  --owner_.alive;
}

void fakeplayback::write(std::span<const std::int16_t> block) {
  {
    std::unique_lock<std::mutex> lock(owner_.holdlock_);
    // A held write waits here before it is logged or stored. It does not hold lock_ meanwhile, so
    // last() and played() still answer.
    if (owner_.holding_) {
      owner_.inwrite_ = true;
      owner_.holdcv_.notify_all();
      owner_.holdcv_.wait(lock, [this] { return !owner_.holding_; });
      owner_.inwrite_ = false;
    }
  }
  owner_.log.add({fakeevent::write, block.data()});
  {
    const std::lock_guard<std::mutex> lock(lock_);
    std::copy_n(block.begin(), std::min(block.size(), last_.size()), last_.begin());
    lastsize_ = block.size();
    // Only reserved space is used, so the insert never reallocates. With 10 places left, a longer
    // block gives its first 10 samples; without an earlier keep nothing is recorded.
    const std::size_t room = played_.capacity() - played_.size();
    played_.insert(played_.end(), block.begin(),
                   block.begin() + static_cast<long>(std::min(room, block.size())));
  }
  // Counted last, so a test that sees the new count also finds the block stored.
  ++writes_;
}

void fakeplayback::reset() { owner_.log.add({fakeevent::resetoutput}); }

std::array<std::int16_t, blocksize> fakeplayback::last() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return last_;
}

void fakeplayback::keep(std::size_t n) {
  const std::lock_guard<std::mutex> lock(lock_);
  played_.clear();
  played_.reserve(n);
}

std::vector<std::int16_t> fakeplayback::played() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return played_;
}

std::size_t fakeplayback::lastsize() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return lastsize_;
}

std::unique_ptr<capturesource> fakedevices::openinput(int device, capturenotify& notify) {
  // Negative numbers other than failinput pass, so -1 opens.
  if (device == failinput || device >= static_cast<int>(inputs.size())) {
    error_ = "no input device " + std::to_string(device);
    return nullptr;
  }
  auto c = std::make_unique<fakecapture>(*this, notify, device);
  // The caller owns the device; this plain pointer is for the test, and the destructor clears it.
  input = c.get();
  return c;
}

std::unique_ptr<playbacksink> fakedevices::openoutput(int device) {
  if (device == failoutput || device >= static_cast<int>(outputs.size())) {
    error_ = "no output device " + std::to_string(device);
    return nullptr;
  }
  auto p = std::make_unique<fakeplayback>(*this, device);
  output = p.get();
  return p;
}

void fakedevices::hold() {
  const std::lock_guard<std::mutex> lock(holdlock_);
  holding_ = true;
}

void fakedevices::release() {
  const std::lock_guard<std::mutex> lock(holdlock_);
  holding_ = false;
  holdcv_.notify_all();
}

int slotof(const std::int16_t* buffer, const std::int16_t* ring) {
  return static_cast<int>((buffer - ring) / blocksize);
}

}  // namespace sonavix::test
