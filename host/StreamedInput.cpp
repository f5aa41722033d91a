#include "StreamedInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace host {

StreamedInput::StreamedInput(AudioFileReader& source, std::size_t maxFrames, ReadFrames seen)
    : reader(source), read(std::move(seen)), capacity(kChunkFrames + maxFrames) {
  const std::size_t channels = reader.info().channels;
  for (std::size_t c = 0; c < channels; ++c) {
    held.emplace_back(new float[capacity]);
    window.planes.push_back(held.back().get());
  }
  fill.resize(channels);
  window.first = reader.position();
}

void StreamedInput::hold(std::size_t from, std::size_t to) {
  const std::size_t total = reader.info().frames;
  const std::size_t end = window.first + window.count;
  if (std::min(to, total) <= end) return;

  // What is still wanted goes to the front (less than one hold's frames), and as much is read after it
  // as fits, so the reads come a chunk at a time whatever the block size.
  const std::size_t keep = end - std::clamp(from, window.first, end);
  const std::size_t dropped = window.count - keep;
  if (dropped > 0 && keep > 0) {
    for (const std::unique_ptr<float[]>& buffer : held)
      std::memmove(buffer.get(), buffer.get() + dropped, keep * sizeof(float));
  }
  window.first += dropped;
  window.count = keep;
  const std::size_t frames = std::min(capacity - keep, total - end);
  for (std::size_t c = 0; c < held.size(); ++c) fill[c] = held[c].get() + keep;
  reader.read(fill.data(), frames);
  window.count += frames;
  if (read) read(fill.data(), frames);
}

}  // namespace host
