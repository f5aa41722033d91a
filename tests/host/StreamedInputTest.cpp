// The input a render streams from its file: every block finds its frames, each frame is read once and in
// order, and no more than a chunk beyond the block is ever held.
#include "SoundFiles.h"
#include "TempFolder.h"

#include <StreamedInput.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Frame i of channel c holds i + c / 4, exact in a float for these lengths, so a frame shows where it came
// from.
host_test::Channels numbered(std::size_t channels, std::size_t frames) {
  host_test::Channels out(channels, std::vector<float>(frames));
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < frames; ++i) out[c][i] = static_cast<float>(i) + static_cast<float>(c) / 4;
  return out;
}

TEST(StreamedInputTest, EveryBlockFindsItsFramesAndEachIsReadOnce) {
  const oru::test::TempFolder folder{"sorvanta-stream"};
  constexpr std::size_t kFrames = 3 * host::StreamedInput::kChunkFrames + 1001;
  constexpr std::size_t kTail = 144;  // blocks run on past the end, as the latency's tail does
  struct Case {
    std::size_t channels;
    std::size_t block;
  };
  for (const Case c : {Case{2, 1}, Case{1, 7}, Case{2, 512}, Case{2, 4096}, Case{1, 65536}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, blocks of " + std::to_string(c.block));
    const std::string path = (folder / "in.wav").string();
    const host_test::Channels audio = numbered(c.channels, kFrames);
    host_test::writeSound(path, audio, 48000);

    host::AudioFileReader reader(path);
    host_test::Channels seen(c.channels);
    host::StreamedInput input(reader, c.block, [&](const float* const* frames, std::size_t n) {
      for (std::size_t ch = 0; ch < c.channels; ++ch) seen[ch].insert(seen[ch].end(), frames[ch], frames[ch] + n);
    });
    const host::InputFrames& held = input.frames();
    std::size_t mismatches = 0;
    for (std::size_t from = 0; from < kFrames + kTail; from += c.block) {
      input.hold(from, from + c.block);
      const std::size_t to = std::min(from + c.block, kFrames);
      ASSERT_LE(held.first, from);
      ASSERT_GE(held.first + held.count, to);
      ASSERT_LE(held.count, host::StreamedInput::kChunkFrames + c.block);
      for (std::size_t ch = 0; ch < c.channels; ++ch)
        for (std::size_t i = from; i < to; ++i) mismatches += held.planes[ch][i - held.first] != audio[ch][i];
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(held.first + held.count, kFrames);
    EXPECT_EQ(seen, audio);
  }
}

}  // namespace
