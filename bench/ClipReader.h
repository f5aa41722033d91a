// Reads a bundled clip into one buffer per channel (benchmarks only).
#pragma once

#include <sndfile.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Decodes a whole file through libsndfile in one read of interleaved floats, then splits it into
// equally long channel vectors; a failed open throws.
struct Clip {
  double sampleRate = 0;
  std::vector<std::vector<float>> channels;
};

inline Clip readClip(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // With no handle to ask, the null argument fetches the error of the failed open.
  if (!file) throw std::runtime_error("cannot open " + path + ": " + sf_strerror(nullptr));
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  Clip clip;
  clip.sampleRate = info.samplerate;
  clip.channels.assign(info.channels, std::vector<float>(info.frames));
  // In stereo, frame 3 of channel 1 comes from interleaved[3 * 2 + 1], index 7.
  for (sf_count_t i = 0; i < info.frames; ++i)
    for (int c = 0; c < info.channels; ++c) clip.channels[c][i] = interleaved[i * info.channels + c];
  return clip;
}

}  // namespace bench
