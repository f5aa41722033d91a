// The component as the sorvanta program renders it, for the LV2 tests to compare against: an instance of
// Sorvanta opened through its factory record, formats and the block length set, initialized, then block
// after block through AudioUnitRender with the input pulled from planar audio the test holds; its
// render-status and learn properties as the component's own panel reads them.
#pragma once

#include "HostHarness.h"
#include "LV2Host.h"

#include "Sorvanta.h"

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace oru::test {

class ComponentReference {
 public:
  ComponentReference(double sampleRate, unsigned channelCount, unsigned blockFrames = 512)
      : channels(channelCount), block(blockFrames), buffers(channelCount, blockFrames) {
    EXPECT_EQ(unit.openResult(), noErr);
    EXPECT_EQ(unit.setFormats(sampleRate, channels, channels), noErr);
    EXPECT_EQ(unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, block), noErr);
    EXPECT_EQ(unit.setRenderCallback({&ComponentReference::pull, this}), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  }

  void set(AudioUnitParameterID id, float value) {
    EXPECT_EQ(AudioUnitSetParameter(unit.unit(), id, kAudioUnitScope_Global, 0, value, 0), noErr);
  }
  float get(AudioUnitParameterID id) {
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit.unit(), id, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
  }
  void choosePreset(SInt32 number) {
    const AUPreset preset{number, nullptr};
    EXPECT_EQ(AudioUnitSetProperty(unit.unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                   sizeof preset),
              noErr);
    drainMainQueue();
  }
  void setBypass(bool on) { EXPECT_EQ(unit.setUInt32(kAudioUnitProperty_BypassEffect, on ? 1 : 0), noErr); }
  double latencySeconds() { return unit.latencySeconds(); }
  contract::RenderStatus renderStatus() {
    contract::RenderStatus status{};
    UInt32 size = sizeof status;
    EXPECT_EQ(AudioUnitGetProperty(unit.unit(), contract::kRenderStatusPropertyId, kAudioUnitScope_Global, 0, &status,
                                   &size),
              noErr);
    return status;
  }
  std::vector<unsigned char> learnBlock() {
    std::vector<unsigned char> bytes(contract::kLearnBlockSize);
    UInt32 size = contract::kLearnBlockSize;
    EXPECT_EQ(AudioUnitGetProperty(unit.unit(), contract::kLearnPropertyId, kAudioUnitScope_Global, 0, bytes.data(),
                                   &size),
              noErr);
    EXPECT_EQ(size, contract::kLearnBlockSize);
    return bytes;
  }

  // The next frames of `input` (planar) through the unit in blocks of the block length.
  Planar render(const Planar& input) {
    source = &input;
    const std::size_t frames = input.at(0).size();
    Planar output(channels, std::vector<float>(frames, 0.0f));
    for (position = 0; position < frames;) {
      const auto n = static_cast<UInt32>(std::min<std::size_t>(block, frames - position));
      AudioTimeStamp stamp = sampleTime(static_cast<double>(rendered));
      AudioUnitRenderActionFlags flags = 0;
      EXPECT_EQ(AudioUnitRender(unit.unit(), &flags, &stamp, 0, n, buffers.own(n)), noErr);
      for (unsigned c = 0; c < channels; ++c) std::copy_n(buffers.channel(c), n, output[c].data() + position);
      position += n;
      rendered += n;
    }
    source = nullptr;
    return output;
  }

 private:
  static OSStatus pull(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* data) {
    auto& reference = *static_cast<ComponentReference*>(self);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      const std::vector<float>& channel = (*reference.source)[std::min<std::size_t>(b, reference.channels - 1)];
      std::memcpy(data->mBuffers[b].mData, channel.data() + reference.position, frames * sizeof(float));
    }
    return noErr;
  }

  FactoryInstance<Sorvanta> unit;
  const unsigned channels;
  const unsigned block;
  HostBuffers buffers;
  const Planar* source = nullptr;
  std::size_t position = 0;
  std::uint64_t rendered = 0;
};

}  // namespace oru::test
