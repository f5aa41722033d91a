// Sound files for the program's tests, written and read through libsndfile (not through the program's own
// reader, which they test): planar channels of floats.
#pragma once

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace host_test {

using Channels = std::vector<std::vector<float>>;

// A sound file in the given format (32-bit float WAV unless told).
inline void writeSound(const std::filesystem::path& path, const Channels& channels, int rate,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const std::size_t frames = channels[0].size();
  std::vector<float> interleaved(frames * channels.size());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
  EXPECT_EQ(sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)),
            static_cast<sf_count_t>(frames));
  sf_close(file);
}

// The file's channels; its rate into *rate when asked. A file that does not open is a test failure.
inline Channels readSound(const std::filesystem::path& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (rate) *rate = info.samplerate;
  Channels channels(static_cast<std::size_t>(info.channels), std::vector<float>(static_cast<std::size_t>(info.frames)));
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (std::size_t c = 0; c < channels.size(); ++c) channels[c][i] = interleaved[i * channels.size() + c];
  return channels;
}

}  // namespace host_test
