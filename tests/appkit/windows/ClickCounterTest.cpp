// Multiple-click counting by time and distance.
#include "ClickCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace appkit {
namespace {

// Each Series feeds its presses in order to one ClickCounter, set to 0.5 seconds and 4 points, and
// compares every returned count, which restarts at 1 when a press comes too late, too far away or
// with an earlier time.
struct Press {
  Point at;
  std::uint32_t ms;
  int expected;
};

struct Series {
  const char* name;
  std::vector<Press> presses;
};

class ClickCounterSeries : public ::testing::TestWithParam<Series> {};

TEST_P(ClickCounterSeries, CountsPressesCloseInTimeAndPlace) {
  ClickCounter counter(0.5, 4);
  for (std::size_t i = 0; i < GetParam().presses.size(); ++i) {
    const Press& p = GetParam().presses[i];
    EXPECT_EQ(counter.press(p.at, p.ms), p.expected) << "press " << i;
  }
}

// Gaps run from the previous press: 500 ms still counts, 1001 - 500 = 501 does not. The diagonal
// is about 3.96 points long. Across the clock's wrap, 0x10 - 0xFFFFFF00 is 272 ms in 32-bit
// arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickCounterSeries,
    ::testing::Values(
        Series{"DoubleAndTriple", {{{10, 10}, 1000, 1}, {{10, 10}, 1200, 2}, {{11, 9}, 1400, 3}, {{11, 9}, 1500, 4}}},
        Series{"AtTheTimeLimit", {{{0, 0}, 0, 1}, {{0, 0}, 500, 2}, {{0, 0}, 1001, 1}}},
        Series{"AtTheDistanceLimit", {{{0, 0}, 0, 1}, {{3, 0}, 100, 2}, {{3, 4.01}, 200, 1}}},
        Series{"DiagonalWithinFourPoints", {{{0, 0}, 0, 1}, {{2.8, 2.8}, 100, 2}}},
        Series{"FarApartStartsAgain", {{{0, 0}, 0, 1}, {{20, 0}, 50, 1}, {{20, 0}, 100, 2}}},
        Series{"ServerClockWraps", {{{5, 5}, 0xFFFFFF00u, 1}, {{5, 5}, 0x00000010u, 2}}},
        Series{"ClockGoingBackIsNoDoubleClick", {{{5, 5}, 5000, 1}, {{5, 5}, 4900, 1}}}),
    [](const auto& test) { return test.param.name; });

TEST(ClickCounter, ResetStartsANewSeries) {
  ClickCounter counter(0.5, 4);
  EXPECT_EQ(counter.press({1, 1}, 100), 1);
  counter.reset();
  // Only 50 ms later at the same point, this would be 2 without the reset.
  EXPECT_EQ(counter.press({1, 1}, 150), 1);
  EXPECT_EQ(counter.press({1, 1}, 200), 2);
}

}  // namespace
}  // namespace appkit
