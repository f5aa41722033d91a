// The stretch of the input a render callback can supply: the input held whole, or the part a streamed
// file holds at the moment. Frames outside it are silence, which past the input's end is what the unit
// is meant to hear.
#pragma once

#include "AudioFile.h"

#include <cstddef>
#include <vector>

namespace host {

struct InputFrames {
  std::vector<const float*> planes;  // one per channel, each at frame first
  std::size_t first = 0;             // the input frame planes start at
  std::size_t count = 0;             // frames held from first on
};

// The whole of audio, from its first frame.
inline InputFrames wholeInput(const AudioData& audio) {
  InputFrames frames;
  for (const std::vector<float>& channel : audio.channels) frames.planes.push_back(channel.data());
  frames.count = audio.frames();
  return frames;
}

}  // namespace host
