// The lock-free sample queue: what it keeps and refuses on one thread, and the hand-over from a
// producer thread to a consumer thread in pieces that wrap around a small ring over and over
// (ThreadSanitizer runs this program too, and sees the hand-over's ordering).
#include "signal/samplequeue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace sonavix::test {
namespace {

std::vector<std::int16_t> counting(std::size_t n, int from) {
  std::vector<std::int16_t> v(n);
  std::iota(v.begin(), v.end(), static_cast<std::int16_t>(from));
  return v;
}

struct pushcase {
  const char* what;
  std::size_t capacity;
  std::size_t already;  // samples pushed (and popped again, when `drained`) before
  bool drained;
  std::size_t zeros;
  std::size_t n;
  std::size_t accepted;  // of the n
  std::size_t size;      // afterwards
};

class push : public ::testing::TestWithParam<pushcase> {};

TEST_P(push, TakesSilenceFirstAndAsManySamplesAsFitBehindIt) {
  const pushcase& c = GetParam();
  samplequeue q(c.capacity);
  const std::vector<std::int16_t> before = counting(c.already, 1000);
  ASSERT_EQ(q.push(0, before.data(), before.size()), c.already);
  std::vector<std::int16_t> out(c.capacity + 8, -1);
  if (c.drained) {
    ASSERT_EQ(q.pop(out.data(), out.size()), c.already);
  }
  const std::vector<std::int16_t> data = counting(c.n, 1);
  EXPECT_EQ(q.push(c.zeros, data.data(), data.size()), c.accepted);
  EXPECT_EQ(q.size(), c.size);

  // What comes out: what was there, the silence that fitted, then the samples that fitted.
  std::vector<std::int16_t> expected;
  if (!c.drained) expected = before;
  const std::size_t zeros = c.size - expected.size() - c.accepted;
  expected.insert(expected.end(), zeros, 0);
  expected.insert(expected.end(), data.begin(), data.begin() + static_cast<long>(c.accepted));
  std::fill(out.begin(), out.end(), -1);
  ASSERT_EQ(q.pop(out.data(), out.size()), c.size);
  out.resize(c.size);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.pop(out.data(), 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(samplequeue, push,
                         ::testing::Values(pushcase{"intoempty", 8, 0, false, 2, 3, 3, 5},
                                           pushcase{"exactlyfull", 8, 0, false, 3, 5, 5, 8},
                                           pushcase{"samplesover", 8, 0, false, 2, 9, 6, 8},
                                           pushcase{"silenceover", 8, 0, false, 10, 4, 0, 8},
                                           pushcase{"behindothers", 8, 5, false, 1, 4, 2, 8},
                                           pushcase{"acrossthewrap", 7, 5, true, 1, 6, 6, 7},
                                           pushcase{"nothing", 7, 7, false, 0, 3, 0, 7}),
                         [](const auto& info) { return std::string(info.param.what); });

// The pattern both threads derive: piece k carries silence now and then, and a few samples of a
// count that runs through the whole 16-bit range and never gives 0 (silence is 0).
struct piece {
  std::size_t zeros;
  std::size_t n;
};
piece pieceof(std::size_t k) { return {k % 5 == 0 ? k % 7 : 0, 1 + (k * 13) % 37}; }
std::int16_t sample(std::uint32_t i) { return static_cast<std::int16_t>(i % 65535 + 1 - 32768); }

TEST(samplequeue, HandsEverySampleFromOneThreadToAnotherInOrder) {
  constexpr std::size_t pieces = 200000;
  samplequeue q(61);  // smaller than two of the largest pieces: it fills and wraps all the time
  std::thread producer([&] {
    std::vector<std::int16_t> data(64);
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      const piece p = pieceof(k);
      for (std::size_t i = 0; i < p.n; ++i) data[i] = sample(next++);
      // The room it sees is at least what there is: once it is enough, everything fits.
      while (q.capacity() - q.size() < p.zeros + p.n) std::this_thread::yield();
      if (q.push(p.zeros, data.data(), p.n) != p.n) {
        ADD_FAILURE() << "piece " << k << " did not fit into room the producer saw";
        return;
      }
    }
  });

  std::vector<std::int16_t> expected;
  std::uint32_t next = 0;
  for (std::size_t k = 0; k < pieces; ++k) {
    const piece p = pieceof(k);
    expected.insert(expected.end(), p.zeros, 0);
    for (std::size_t i = 0; i < p.n; ++i) expected.push_back(sample(next++));
  }
  std::vector<std::int16_t> got;
  got.reserve(expected.size());
  std::vector<std::int16_t> out(50);
  std::size_t ask = 1;
  std::size_t idle = 0;
  while (got.size() < expected.size() && idle < 100000000) {
    const std::size_t size = q.size();
    EXPECT_LE(size, q.capacity());
    const std::size_t n = q.pop(out.data(), ask);
    EXPECT_GE(n, std::min(size, ask));  // what it saw waiting is there to take
    got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(n));
    ask = ask % out.size() + 1;
    idle = n == 0 ? idle + 1 : 0;
    if (n == 0) std::this_thread::yield();
  }
  producer.join();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != expected[i]) FAIL() << "sample " << i << ": " << got[i] << " for " << expected[i];
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace sonavix::test
