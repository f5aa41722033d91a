#include "Loudness.h"

#include "FrameChunk.h"
#include "HostError.h"
#include "SerialWorker.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace host {

double toDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL; }

namespace {

class State {
 public:
  State(std::size_t channels, unsigned long rate, int mode)
      : state(ebur128_init(static_cast<unsigned>(channels), rate, mode)) {
    if (state == nullptr) throw HostError(kRuntimeFailure, "loudness: cannot set up the meter");
  }
  ~State() { ebur128_destroy(&state); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ebur128_state* get() const { return state; }

  void add(const float* interleaved, std::size_t frames) {
    if (ebur128_add_frames_float(state, interleaved, frames) != EBUR128_SUCCESS)
      throw HostError(kRuntimeFailure, "loudness: out of memory");
  }

 private:
  ebur128_state* state;
};

}  // namespace

// Integrated loudness, range and sample peaks come from one libebur128 state over all channels; each
// channel's true peak from a state of its own. The 4x oversampling of the true peak is most of
// libebur128's work and involves one channel at a time, so every state runs on its own worker thread,
// giving the same figures as a single state would, in a fraction of the time.
struct LoudnessMeter::Impl {
  Impl(std::size_t channelCount, unsigned long rate)
      : channels(channelCount), loudness(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK) {
    // Mono stays on the left channel at weight 1, libebur128's default, as the reference figures assume.
    ebur128_set_channel(loudness.get(), 0, EBUR128_LEFT);
    if (channels > 1) ebur128_set_channel(loudness.get(), 1, EBUR128_RIGHT);
    for (std::size_t c = 0; c < channels; ++c)
      truePeaks.push_back(std::make_unique<State>(1, rate, EBUR128_MODE_TRUE_PEAK));
    interleaved.resize(FrameChunk::kCapacity * channels);
    pending = freshChunk();
    loudnessWorker = std::make_unique<SerialWorker>();
    for (std::size_t c = 0; c < channels; ++c) peakWorkers.push_back(std::make_unique<SerialWorker>());
  }

  std::shared_ptr<FrameChunk> freshChunk() const { return std::make_shared<FrameChunk>(channels); }

  // Hands the frames gathered so far to the workers.
  void submit() {
    if (pending->frames == 0) return;
    const std::shared_ptr<const FrameChunk> chunk = std::move(pending);
    pending = freshChunk();
    loudnessWorker->post([this, chunk] {
      for (std::size_t c = 0; c < channels; ++c) {
        const float* src = chunk->planes[c].get();
        for (std::size_t i = 0; i < chunk->frames; ++i) interleaved[i * channels + c] = src[i];
      }
      loudness.add(interleaved.data(), chunk->frames);
    });
    for (std::size_t c = 0; c < channels; ++c)
      peakWorkers[c]->post([this, chunk, c] { truePeaks[c]->add(chunk->planes[c].get(), chunk->frames); });
  }

  void drain() {
    loudnessWorker->drain();
    for (const auto& worker : peakWorkers) worker->drain();
  }

  const std::size_t channels;
  State loudness;
  std::vector<std::unique_ptr<State>> truePeaks;
  std::vector<float> interleaved;       // the loudness worker's
  std::shared_ptr<FrameChunk> pending;  // the caller's
  // Last, so they stop before the states they feed are destroyed.
  std::unique_ptr<SerialWorker> loudnessWorker;
  std::vector<std::unique_ptr<SerialWorker>> peakWorkers;
};

LoudnessMeter::LoudnessMeter(double sampleRate, int channels) {
  const double rate = std::round(sampleRate);
  if (channels < 1 || !(rate >= 1 && rate <= 2822400))
    throw HostError(kRuntimeFailure, "loudness: unsupported channel count or sample rate");
  impl = std::make_unique<Impl>(static_cast<std::size_t>(channels), static_cast<unsigned long>(rate));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* const* channels, std::size_t frames) {
  for (std::size_t done = 0; done < frames;) {
    done += impl->pending->append(channels, done, frames - done);
    if (impl->pending->full()) impl->submit();
  }
}

LoudnessStats LoudnessMeter::stats() const {
  impl->submit();
  impl->drain();
  ebur128_state* loudness = impl->loudness.get();
  LoudnessStats s{};
  if (ebur128_loudness_global(loudness, &s.integratedLufs) != EBUR128_SUCCESS) s.integratedLufs = -HUGE_VAL;
  if (ebur128_loudness_range(loudness, &s.loudnessRangeLu) != EBUR128_SUCCESS) s.loudnessRangeLu = 0;
  double truePeak = 0;
  double samplePeak = 0;
  for (std::size_t c = 0; c < impl->channels; ++c) {
    double value = 0;
    if (ebur128_sample_peak(loudness, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS)
      samplePeak = std::max(samplePeak, value);
    if (ebur128_true_peak(impl->truePeaks[c]->get(), 0, &value) == EBUR128_SUCCESS)
      truePeak = std::max(truePeak, value);
  }
  s.truePeakDbtp = toDb(truePeak);
  s.samplePeakDbfs = toDb(samplePeak);
  return s;
}

std::future<LoudnessStats> measureLoudnessAsync(double sampleRate, std::vector<const float*> channels,
                                                std::size_t frames) {
  // The meter is made here, so a refused rate or channel count throws now rather than from get().
  auto meter = std::make_shared<LoudnessMeter>(sampleRate, static_cast<int>(channels.size()));
  return std::async(std::launch::async, [meter, planes = std::move(channels), frames] {
    meter->add(planes.data(), frames);
    return meter->stats();
  });
}

}  // namespace host
