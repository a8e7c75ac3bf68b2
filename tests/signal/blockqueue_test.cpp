#include "signal/blockqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sonavix {
namespace {

// A record whose every sample tells its number and place: a torn or stale record shows.
std::vector<std::int16_t> numbered(std::size_t n, std::size_t length) {
  std::vector<std::int16_t> r(length);
  for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::int16_t>((n * 7 + i) & 0x7FFF);
  r[0] = static_cast<std::int16_t>(n & 0x7FFF);
  r[1] = static_cast<std::int16_t>(n >> 15);
  return r;
}

TEST(Blockqueue, RefusesWholeRecordsWhenFullAndKeepsTheirOrder) {
  blockqueue q(3, 4);
  const std::vector<std::int16_t> a{1, 2}, b{3, 4}, c{5}, d{9, 9, 9, 9};
  EXPECT_TRUE(q.push(a, b));
  EXPECT_TRUE(q.push(c));
  EXPECT_TRUE(q.push(d));
  EXPECT_FALSE(q.push(a)) << "a fourth record in three slots";
  EXPECT_EQ(q.size(), 3u);
  ASSERT_EQ(q.front().size(), 4u);
  EXPECT_EQ(std::vector<std::int16_t>(q.front().begin(), q.front().end()),
            (std::vector<std::int16_t>{1, 2, 3, 4}));
  q.pop();
  // A short record is padded with zeros, not with what the slot held before.
  EXPECT_EQ(std::vector<std::int16_t>(q.front().begin(), q.front().end()),
            (std::vector<std::int16_t>{5, 0, 0, 0}));
  EXPECT_TRUE(q.push(b, b)) << "a freed slot takes a record again";
  q.pop();
  q.pop();
  EXPECT_EQ(std::vector<std::int16_t>(q.front().begin(), q.front().end()),
            (std::vector<std::int16_t>{3, 4, 3, 4}));
  q.pop();
  EXPECT_TRUE(q.front().empty());
  q.pop();  // nothing waits: no effect
  EXPECT_EQ(q.size(), 0u);
  EXPECT_FALSE(q.push(d, a)) << "six samples do not fit a record of four";
  EXPECT_EQ(q.size(), 0u);
}

// One thread pushes numbered records as fast as it can, the other takes them at its own pace:
// every record that was accepted arrives once, whole and in order, and a refused one never does.
TEST(Blockqueue, TwoThreadsHandOverEveryAcceptedRecordWholeAndInOrder) {
  constexpr std::size_t length = 2048;
  constexpr std::size_t total = 20000;
  blockqueue q(8, length);
  std::vector<std::size_t> accepted;
  accepted.reserve(total);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::size_t n = 0; n < total; ++n) {
      const std::vector<std::int16_t> r = numbered(n, length);
      const std::span<const std::int16_t> all(r);
      if (q.push(all.first(length / 2), all.subspan(length / 2))) accepted.push_back(n);
    }
    done.store(true);
  });
  std::vector<std::size_t> arrived;
  std::size_t bad = 0;
  std::size_t spins = 0;
  for (;;) {
    const std::span<const std::int16_t> r = q.front();
    if (r.empty()) {
      if (done.load() && q.front().empty()) break;
      std::this_thread::yield();
      continue;
    }
    const std::size_t found =
        static_cast<std::size_t>(r[0]) | (static_cast<std::size_t>(r[1]) << 15);
    if (found >= total || numbered(found, length) != std::vector<std::int16_t>(r.begin(), r.end()))
      ++bad;
    arrived.push_back(found);
    if (++spins % 3 == 0) std::this_thread::yield();  // a slower consumer: the queue fills
    q.pop();
  }
  producer.join();
  EXPECT_EQ(bad, 0u) << "torn or stale records";
  EXPECT_EQ(arrived, accepted);
  EXPECT_LT(accepted.size(), total) << "the queue never filled: the refusal went untested";
  EXPECT_GT(accepted.size(), 8u);
}

}  // namespace
}  // namespace sonavix
