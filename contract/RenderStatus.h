// The render-status property: how a view tells whether audio is running, and whether it is bypassed.
// Global scope, read-only. Product properties take the IDs above it.
#pragma once

#include <cstdint>

namespace contract {

inline constexpr uint32_t kRenderStatusPropertyId = 64000;

struct RenderStatus {
  uint32_t renderCount;  // the instance's render counter, wrapping: it moves while audio runs
  uint32_t bypassed;     // 0 or 1
};

static_assert(sizeof(RenderStatus) == 8);

}  // namespace contract
