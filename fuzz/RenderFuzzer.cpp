// Render fuzzing: parameter writes as a host makes them (NaN, infinities and huge values included),
// bypass and reset, block sizes up to the maximum frames per slice, and input holding NaN, infinities,
// denormals, full-scale noise and wild finite values. After every render call each output sample must be
// finite whenever every input sample of the frames that can reach it was tame (finite and within
// +24 dBFS): the look-ahead delay plus the detector's mean-square window. An output that stays broken
// after that is state the unit failed to protect.
#include "FuzzHost.h"
#include "FuzzInput.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using fuzz::FuzzInput;

constexpr unsigned kParameterIds = SorvantaParam::Count + 2;  // two past the table: refused writes
constexpr std::size_t kMaxFramesPerInput = 1 << 17;           // keeps one input well under a second
constexpr float kTameLimit = 16.0f;                           // +24 dBFS
// The detector's mean-square window: 5 ms, a frame at least.
constexpr double kRmsWindowSeconds = 0.005;

// xorshift32: the noise of one input, seeded from it.
struct Noise {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float uniform() { return static_cast<float>(static_cast<std::int32_t>(next())) * 0x1p-31f; }  // [-1, 1)
};

bool tame(float x) { return std::isfinite(x) && std::fabs(x) <= kTameLimit; }

float special(FuzzInput& in) {
  using L = std::numeric_limits<float>;
  return in.oneOf<float>({L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN(), L::infinity(), -L::infinity(),
                          L::denorm_min(), -L::denorm_min(), 0x1.fffffcp-127f, L::max(), L::lowest(), 1e20f,
                          -3e19f, 1.0f, -1.0f, 0.0f});
}

// One block of input, channel by channel, in one of a few shapes, with some samples then replaced by
// special values at positions the input picks.
void fillInput(FuzzInput& in, Noise& noise, std::vector<std::vector<float>>& channels, unsigned frames) {
  const unsigned shape = in.below(9);
  const float level = in.oneOf<float>({1.0f, 0.5f, 1e-3f, 8.0f, 1e-38f});
  const double cycles = (in.byte() + 1) / 512.0;  // per frame
  for (std::vector<float>& samples : channels) {
    samples.assign(frames, 0.0f);
    for (unsigned i = 0; i < frames; ++i) {
      float x = 0.0f;
      switch (shape) {
        case 0: x = 0.0f; break;
        case 1: case 2: x = noise.uniform(); break;
        case 3: x = std::bit_cast<float>(noise.next() & 0x807FFFFFu); break;  // denormals of both signs
        case 4: x = 1.0f; break;
        case 5: x = static_cast<float>(std::sin(6.283185307179586 * cycles * i)); break;
        case 6: x = i % 97 == 0 ? 1.0f : 0.0f; break;
        case 7: x = noise.uniform() > 0.0f ? 1.0f : -1.0f; break;  // full-scale square noise
        default: x = noise.uniform() * 1e-20f; break;
      }
      samples[i] = x * level;
    }
  }
  fuzz::trace("  input shape %u at level %g", shape, static_cast<double>(level));
  const unsigned specials = in.below(6);
  for (unsigned k = 0; k < specials && frames > 0; ++k) {
    const unsigned channel = in.below(static_cast<std::uint32_t>(channels.size()));
    const unsigned at = in.below(frames);
    const unsigned scale = in.below(4);
    const unsigned run = 1 + scale * in.below(64);
    const float value = special(in);
    fuzz::trace("  input channel %u frames %u..%u = %g", channel, at, std::min(frames, at + run) - 1,
                static_cast<double>(value));
    for (unsigned i = at; i < frames && i < at + run; ++i) channels[channel][i] = value;
  }
}

void writeParameter(FuzzInput& in, AudioUnit unit) {
  const AudioUnitParameterID id = in.below(kParameterIds);
  const float value = fuzz::edgyFloat(in);
  if (in.flag()) {
    fuzz::trace("set parameter %u to %g", static_cast<unsigned>(id), static_cast<double>(value));
    AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    return;
  }
  // Scheduled, as hosts send automation: an immediate event or a ramp ending at the value.
  AudioUnitParameterEvent event{};
  event.scope = kAudioUnitScope_Global;
  event.parameter = id;
  if (in.flag()) {
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate = {in.below(4096), value};
  } else {
    event.eventType = kParameterEvent_Ramped;
    const float start = fuzz::edgyFloat(in);
    event.eventValues.ramp = {0, in.below(4096), start, value};
  }
  fuzz::trace("schedule parameter %u to %g", static_cast<unsigned>(id), static_cast<double>(value));
  AudioUnitScheduleParameters(unit, &event, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const double rate = in.oneOf<double>({48000, 44100, 96000, 8000, 22050, 192000, 768000, 11025});
  const UInt32 channels = 1 + in.below(2);
  const UInt32 maxFrames = in.oneOf<UInt32>({512, 64, 1, 4096, 333, 1024, 32, 2048});
  const bool inPlace = in.flag();
  const bool hostStorage = in.flag();
  Noise noise{in.u32() | 1u};

  fuzz::Unit instance;
  fuzz::InputFeed feed;
  feed.samples.assign(channels, {});
  if (instance.setFormats(rate, channels, channels) != noErr ||
      instance.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames) != noErr ||
      instance.setUInt32(kAudioUnitProperty_InPlaceProcessing, inPlace ? 1 : 0) != noErr ||
      instance.setRenderCallback(feed.callback()) != noErr) {
    fuzz::finding("the unit refused a supported setup (%g Hz, %u channels, %u frames)", rate,
                  static_cast<unsigned>(channels), static_cast<unsigned>(maxFrames));
  }
  const AudioUnit unit = instance.unit();
  if (const OSStatus s = AudioUnitInitialize(unit); s != noErr)
    fuzz::finding("Initialize gave %d", static_cast<int>(s));

  const long latency = std::lround(instance.latencySeconds() * rate);
  const long window = std::max(1L, static_cast<long>(rate * kRmsWindowSeconds));
  const std::int64_t reach = latency + window;
  fuzz::trace("%g Hz, %u channels, %u frames at most, in place %d, host storage %d, reach %lld frames", rate,
              static_cast<unsigned>(channels), static_cast<unsigned>(maxFrames), inPlace, hostStorage,
              static_cast<long long>(reach));

  std::int64_t position = 0;           // absolute frame of the next block
  std::int64_t lastWild = INT64_MIN / 2;  // absolute frame of the last input sample that was not tame
  bool bypassed = false;
  while (!in.empty() && position < static_cast<std::int64_t>(kMaxFramesPerInput)) {
    switch (in.below(10)) {
      case 0: case 1: case 2: case 3: {
        const unsigned frames = 1 + in.below(maxFrames);
        fillInput(in, noise, feed.samples, frames);
        for (unsigned i = 0; i < frames; ++i)
          for (const std::vector<float>& samples : feed.samples)
            if (!tame(samples[i])) lastWild = position + i;
        fuzz::trace("render %u frames at %lld; last wild input frame %lld", frames, static_cast<long long>(position),
                    static_cast<long long>(lastWild));

        fuzz::HostBuffers out(channels, frames);
        AudioBufferList* list = hostStorage ? out.own(frames) : out.null(frames);
        const AudioTimeStamp stamp = fuzz::sampleTime(static_cast<double>(position));
        AudioUnitRenderActionFlags flags = 0;
        if (const OSStatus s = AudioUnitRender(unit, &flags, &stamp, 0, frames, list); s != noErr)
          fuzz::finding("render of %u frames at frame %lld gave %d", frames, static_cast<long long>(position),
                        static_cast<int>(s));
        out.readBack(frames);
        for (unsigned c = 0; c < channels; ++c) {
          const float* y = out.channel(c);
          for (unsigned i = 0; i < frames; ++i) {
            const std::int64_t t = position + i;
            if (t - lastWild > reach && !std::isfinite(y[i])) {
              fuzz::finding("output channel %u frame %lld is %g, though the input was finite and within +24 dBFS "
                            "since frame %lld (%lld frames of reach, %s)",
                            c, static_cast<long long>(t), static_cast<double>(y[i]),
                            static_cast<long long>(lastWild + 1), static_cast<long long>(reach),
                            bypassed ? "bypassed" : "processing");
            }
          }
        }
        position += frames;
        break;
      }
      case 4: case 5: case 6:
        writeParameter(in, unit);
        break;
      case 7: {
        // Several writes in one scheduled list, as a host sends a block's automation.
        std::vector<AudioUnitParameterEvent> events(1 + in.below(8));
        for (AudioUnitParameterEvent& e : events) {
          e.scope = kAudioUnitScope_Global;
          e.parameter = in.below(kParameterIds);
          e.eventType = kParameterEvent_Immediate;
          e.eventValues.immediate = {0, fuzz::edgyFloat(in)};
        }
        for (const AudioUnitParameterEvent& e : events)
          fuzz::trace("schedule parameter %u to %g (list)", static_cast<unsigned>(e.parameter),
                      static_cast<double>(e.eventValues.immediate.value));
        AudioUnitScheduleParameters(unit, events.data(), static_cast<UInt32>(events.size()));
        break;
      }
      case 8:
        bypassed = in.flag();
        fuzz::trace("bypass %d", bypassed);
        instance.setUInt32(kAudioUnitProperty_BypassEffect, bypassed ? 1 : 0);
        break;
      default:
        if (in.flag()) {
          fuzz::trace("reset");
          AudioUnitReset(unit, kAudioUnitScope_Global, 0);
        } else {
          const AUPreset preset{static_cast<SInt32>(in.below(kSorvantaPresetCount)), nullptr};
          fuzz::trace("factory preset %d", static_cast<int>(preset.presetNumber));
          AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                               sizeof preset);
        }
        break;
    }
  }
  return 0;
}
