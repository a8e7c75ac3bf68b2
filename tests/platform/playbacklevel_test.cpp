// The playback queue's drop decisions, on levels as a block would find them (frames at 11025 Hz:
// margin 512, block 1024).
#include "platform/playbacklevel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sonavix {
namespace {

constexpr std::size_t margin = 512;
constexpr std::size_t block = 1024;

// What `arrive` returns for each level in turn.
std::vector<std::size_t> drops(playbacklevel& p, const std::vector<std::size_t>& levels) {
  std::vector<std::size_t> out;
  for (std::size_t q : levels) out.push_back(p.arrive(q));
  return out;
}

TEST(playbacklevel, AWindowAboveMarginAndHalfABlockDropsItsLowestExcessOnce) {
  struct row {
    std::size_t level;    // every block of the window finds this
    std::size_t dropped;  // what the window's last block drops
  };
  for (const row r :
       {row{512, 0}, row{1024, 0}, row{1025, 513}, row{1536, 1024}, row{2048, 1536}}) {
    playbacklevel p(margin, block);
    p.start(false);
    const std::vector<std::size_t> d =
        drops(p, std::vector<std::size_t>(playbacklevel::window, r.level));
    for (int i = 0; i + 1 < playbacklevel::window; ++i) EXPECT_EQ(d[i], 0u) << r.level;
    EXPECT_EQ(d.back(), r.dropped) << r.level;
  }
}

TEST(playbacklevel, ABacklogIsDroppedAtOnceDownToTheMargin) {
  playbacklevel p(margin, block);
  p.start(false);
  EXPECT_EQ(p.arrive(margin + block + block / 2), 0u);  // not yet more than a block and a half
  EXPECT_EQ(p.arrive(margin + 2 * block), 2 * block);
  EXPECT_EQ(p.arrive(margin + 5 * block), 5 * block);
}

// Where the level is a sound server's lagging report, a level that only looks like a backlog
// (several writes found too little room freed) drops nothing; a window that stays above the
// margin and half a block still drops its lowest excess, once.
TEST(playbacklevel, WhereReportsLagOnlyAWindowsLowestLevelDrops) {
  playbacklevel p(margin, block, playbacklevel::window, playbacklevel::backlog::wait);
  p.start(false);
  std::vector<std::size_t> levels(playbacklevel::window, margin);
  levels[3] = levels[4] = margin + 5 * block;  // two stale reports
  for (const std::size_t d : drops(p, levels)) EXPECT_EQ(d, 0u);
  const std::vector<std::size_t> d =
      drops(p, std::vector<std::size_t>(playbacklevel::window, margin + 2 * block));
  for (int i = 0; i + 1 < playbacklevel::window; ++i) EXPECT_EQ(d[i], 0u);
  EXPECT_EQ(d.back(), 2 * block);
}

TEST(playbacklevel, JitterOfUpToABlockDropsNothing) {
  // The level at a block's arrival wanders around the margin by up to a block either way (a late
  // block finds the queue low, the early one after it finds it full), for ten minutes.
  playbacklevel p(margin, block);
  p.start(false);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> jitter(-500, 1000);
  for (int k = 0; k < 6460; ++k) {
    const std::size_t level = static_cast<std::size_t>(std::max(0, 512 + jitter(rng)));
    ASSERT_EQ(p.arrive(level), 0u) << "block " << k << ", level " << level;
  }
}

TEST(playbacklevel, ABlockLeftBehindIsDroppedDespiteJitterAndOnlyOnce) {
  playbacklevel p(margin, block);
  p.start(false);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> jitter(-300, 300);
  std::size_t behind = block;  // one block too many in the queue
  int drops = 0;
  for (int k = 0; k < 2000; ++k) {
    const std::size_t level = static_cast<std::size_t>(std::max(0, 512 + jitter(rng))) + behind;
    const std::size_t d = p.arrive(level);
    if (d > 0) {
      ++drops;
      ASSERT_LE(d, level - margin + 300) << "dropped below the margin";
      behind -= std::min(behind, d);
    }
  }
  EXPECT_EQ(drops, 1);
  EXPECT_LE(behind, 300u);
}

TEST(playbacklevel, EachTimeTheQueueRanDryTheMarginGrowsByHalfABlockUpToThreeTimes) {
  playbacklevel p(margin, block);
  EXPECT_EQ(p.start(false), 512u);
  EXPECT_EQ(p.start(true), 1024u);
  EXPECT_EQ(p.start(true), 1536u);
  EXPECT_EQ(p.start(true), 2048u);
  EXPECT_EQ(p.start(true), 2048u);
  EXPECT_EQ(p.start(false), 2048u);  // a reopened side of the same sink keeps what it learnt
  // The thresholds follow the grown margin: a level of margin + a block is a block behind.
  const std::vector<std::size_t> d =
      drops(p, std::vector<std::size_t>(playbacklevel::window, 2048 + block));
  EXPECT_EQ(d.back(), block);
}

// A margin laid to make the delay the same at every start (more or less than the planned one) is
// what the level is measured against: it is neither dropped as an excess nor taken for a backlog,
// and what stays above it is. The next start goes back to the planned margin.
TEST(playbacklevel, RulesMeasureAgainstTheMarginActuallyLaid) {
  playbacklevel p(margin, block);
  p.start(false);
  p.laid(margin + 400);
  for (const std::size_t d :
       drops(p, std::vector<std::size_t>(playbacklevel::window, margin + 400 + block / 2)))
    EXPECT_EQ(d, 0u);
  EXPECT_EQ(p.arrive(margin + 400 + block + block / 2), 0u);
  EXPECT_EQ(p.arrive(margin + 400 + 2 * block), 2 * block);

  EXPECT_EQ(p.start(false), margin);
  p.laid(margin - 200);
  const std::vector<std::size_t> d =
      drops(p, std::vector<std::size_t>(playbacklevel::window, margin + block / 2));
  EXPECT_EQ(d.back(), block / 2 + 200);
  EXPECT_EQ(p.start(false), margin);
  const std::vector<std::size_t> after =
      drops(p, std::vector<std::size_t>(playbacklevel::window, margin + block / 2));
  EXPECT_EQ(after.back(), 0u);
}

}  // namespace
}  // namespace sonavix
