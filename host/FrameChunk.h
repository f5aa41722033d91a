// Planar frames gathered on the caller's thread and handed to a worker thread together, so the worker
// is woken once per chunk rather than once per render block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace host {

struct FrameChunk {
  static constexpr std::size_t kCapacity = 16384;  // frames

  // The storage is left uninitialised: only the first frames of each plane are ever read.
  explicit FrameChunk(std::size_t channels) {
    for (std::size_t c = 0; c < channels; ++c) planes.emplace_back(new float[kCapacity]);
  }

  bool full() const { return frames == kCapacity; }

  // Copies as many of count frames, from offset in each of channels, as still fit; returns how many.
  std::size_t append(const float* const* channels, std::size_t offset, std::size_t count) {
    const std::size_t n = std::min(kCapacity - frames, count);
    for (std::size_t c = 0; c < planes.size(); ++c) std::copy_n(channels[c] + offset, n, planes[c].get() + frames);
    frames += n;
    return n;
  }

  std::vector<std::unique_ptr<float[]>> planes;
  std::size_t frames = 0;
};

}  // namespace host
