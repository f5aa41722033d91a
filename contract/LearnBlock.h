// The learn record: an overview of the last 1.2 s and the capture of one hit at two time resolutions.
// Published byte for byte (packed, little-endian) as the plug-in's learn property, global scope, read-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace contract {

inline constexpr uint32_t kLearnPropertyId = 64102;  // 0xFA66

inline constexpr int kOverviewSlots = 600;     // 2 ms each
inline constexpr int kPreFineSlots = 400;      // 50 us each: 20 ms before the trigger
inline constexpr int kPostFineSlots = 2000;    // 100 ms after
inline constexpr int kPreCoarseSlots = 1000;   // 1 ms each: 1 s before
inline constexpr int kPostCoarseSlots = 3000;  // 3 s after

struct LearnBlock {
  int32_t overviewPos;               // 1 .. 600 once written; the oldest slot is overviewPos mod 600
  int32_t hitCount;                  // captures started since construction
  float ovIn[kOverviewSlots];        // largest input magnitude per slot, linear
  float ovOut[kOverviewSlots];       // largest output magnitude per slot, linear
  float ovGr[kOverviewSlots];        // lowest gain reduction per slot, dB (<= 0)
  float preFine[kPreFineSlots];      // oldest first
  float postFine[kPostFineSlots];    // filled as the slots complete
  float preCoarse[kPreCoarseSlots];  // oldest first
  float postCoarse[kPostCoarseSlots];
};

inline constexpr unsigned kLearnBlockSize = 32808;

static_assert(sizeof(LearnBlock) == kLearnBlockSize);
static_assert(offsetof(LearnBlock, overviewPos) == 0);
static_assert(offsetof(LearnBlock, hitCount) == 4);
static_assert(offsetof(LearnBlock, ovIn) == 8);
static_assert(offsetof(LearnBlock, ovOut) == 2408);
static_assert(offsetof(LearnBlock, ovGr) == 4808);
static_assert(offsetof(LearnBlock, preFine) == 7208);
static_assert(offsetof(LearnBlock, postFine) == 8808);
static_assert(offsetof(LearnBlock, preCoarse) == 16808);
static_assert(offsetof(LearnBlock, postCoarse) == 20808);

}  // namespace contract
