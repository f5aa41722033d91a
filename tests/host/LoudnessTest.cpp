// The loudness report's figures: libebur128's own values for a test tone, silence, mono, and the bundled
// clips against their reference table.
#include <AudioFile.h>
#include <Loudness.h>

#include <ebur128.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The EBU test tone: 1 kHz at -23 dBFS peak in both channels reads -23 LUFS.
std::vector<std::vector<float>> tone(double dbfs, int channels, double seconds = 20, double rate = 48000) {
  // The product is truncated to whole frames: 20 s at 48000 gives 960000, and the 3 s used for the
  // peak test gives 144000.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  // Decibels to linear amplitude: -23 dBFS gives 10^(-1.15), about 0.0708 of full scale.
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  std::vector<float> wave(frames);
  for (std::size_t i = 0; i < frames; ++i)
    wave[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
  // Each channel is its own copy of the same wave, so a test can scale one without touching the
  // others.
  return std::vector<std::vector<float>>(static_cast<std::size_t>(channels), wave);
}

// Feeds the meter in uneven pieces, crossing its internal chunking at odd places.
host::LoudnessStats measure(const std::vector<std::vector<float>>& channels, double rate = 48000) {
  host::LoudnessMeter meter(rate, static_cast<int>(channels.size()));
  const std::size_t frames = channels[0].size();
  // Pieces grow as 1, 4, 13, 40, 121 and so on, so their edges fall at uneven offsets.
  for (std::size_t done = 0, piece = 1; done < frames; piece = piece * 3 + 1) {
    // The last piece is cut to the frames that remain, so the reads stay inside the buffers and
    // the loop ends exactly at frames.
    const std::size_t n = std::min(piece, frames - done);
    // The plane pointers are rebuilt for each piece, every channel advanced by the same offset to
    // keep them aligned in time.
    std::vector<const float*> planes;
    for (const auto& channel : channels) planes.push_back(channel.data() + done);
    meter.add(planes.data(), n);
    done += n;
  }
  return meter.stats();
}

// One libebur128 state with every mode, fed the whole signal at once.
host::LoudnessStats direct(const std::vector<std::vector<float>>& channels, double rate = 48000) {
  // At least one channel is needed, and all must be as long as the first, whose length sets the
  // frame count for the rest.
  const std::size_t count = channels.size();
  const std::size_t frames = channels[0].size();
  ebur128_state* st =
      ebur128_init(static_cast<unsigned>(count), static_cast<unsigned long>(rate),
                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
  EXPECT_NE(st, nullptr);
  // libebur128 takes interleaved samples: in stereo, frame 3 sits at index 6 for the left and 7
  // for the right.
  std::vector<float> interleaved(frames * count);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < count; ++c) interleaved[i * count + c] = channels[c][i];
  // The length passed is in frames per channel, not in total samples.
  EXPECT_EQ(ebur128_add_frames_float(st, interleaved.data(), frames), EBUR128_SUCCESS);
  host::LoudnessStats s{};
  ebur128_loudness_global(st, &s.integratedLufs);
  ebur128_loudness_range(st, &s.loudnessRangeLu);
  double truePeak = 0;
  double samplePeak = 0;
  // The library reports peaks per channel as linear amplitudes, so the loudest is picked here
  // before the conversion to decibels.
  for (unsigned c = 0; c < count; ++c) {
    double value = 0;
    ebur128_true_peak(st, c, &value);
    truePeak = std::max(truePeak, value);
    ebur128_sample_peak(st, c, &value);
    samplePeak = std::max(samplePeak, value);
  }
  // Every figure has to be read before this call, which frees the state.
  ebur128_destroy(&st);
  // Silence leaves the peak at 0, whose logarithm is minus infinity.
  s.truePeakDbtp = 20 * std::log10(truePeak);
  s.samplePeakDbfs = 20 * std::log10(samplePeak);
  return s;
}

// Equality is exact, with no tolerance: feeding the signal in pieces must not change even the last
// bit of a figure.
void expectSame(const host::LoudnessStats& a, const host::LoudnessStats& b) {
  EXPECT_EQ(a.integratedLufs, b.integratedLufs);
  EXPECT_EQ(a.loudnessRangeLu, b.loudnessRangeLu);
  EXPECT_EQ(a.truePeakDbtp, b.truePeakDbtp);
  EXPECT_EQ(a.samplePeakDbfs, b.samplePeakDbfs);
}

TEST(LoudnessTest, StereoTestToneReadsMinus23AsLibebur128Does) {
  const auto signal = tone(-23, 2);
  const host::LoudnessStats stats = measure(signal);
  expectSame(stats, direct(signal));
  // Agreement with the library would not reveal a wrong test signal, so the absolute levels are
  // checked too.
  EXPECT_NEAR(stats.integratedLufs, -23.0, 0.1);
  EXPECT_NEAR(stats.loudnessRangeLu, 0.0, 0.1);
  // 48 samples a cycle: a sample falls on every crest.
  EXPECT_NEAR(stats.samplePeakDbfs, -23.0, 1e-5);
  EXPECT_NEAR(stats.truePeakDbtp, -23.0, 0.05);
}

TEST(LoudnessTest, MusicGivesExactlyLibebur128sFigures) {
  // Different left and right, transients for the true peak; then the left alone as mono.
  const host::AudioData clip = host::readAudioFile(ORU_ASSETS_DIR "/audio/drums_groove.wav");
  expectSame(measure(clip.channels, clip.sampleRate), direct(clip.channels, clip.sampleRate));
  const std::vector<std::vector<float>> left = {clip.channels[0]};
  expectSame(measure(left, clip.sampleRate), direct(left, clip.sampleRate));
}

TEST(LoudnessTest, BackgroundMeasurementGivesTheSameFigures) {
  const host::AudioData clip = host::readAudioFile(ORU_ASSETS_DIR "/audio/pad_chorus.wav");
  // The planes are raw pointers into clip, which must stay alive until the result is in; being
  // declared first, it is also destroyed after the future.
  std::future<host::LoudnessStats> later =
      host::measureLoudnessAsync(clip.sampleRate, {clip.channels[0].data(), clip.channels[1].data()}, clip.frames());
  expectSame(later.get(), measure(clip.channels, clip.sampleRate));
}

TEST(LoudnessTest, MonoCountsItsOneChannelOnce) {
  // One channel at weight 1: 3 dB below the same tone in both channels.
  EXPECT_NEAR(measure(tone(-23, 1)).integratedLufs, -26.01, 0.1);
}

TEST(LoudnessTest, SilenceReadsMinusInfinity) {
  const host::LoudnessStats stats = measure(std::vector<std::vector<float>>(2, std::vector<float>(96000, 0.0f)));
  // Compared exactly, because the difference of two infinities is NaN and no tolerance could
  // accept it.
  EXPECT_EQ(stats.integratedLufs, -HUGE_VAL);
  EXPECT_EQ(stats.truePeakDbtp, -HUGE_VAL);
  EXPECT_EQ(stats.samplePeakDbfs, -HUGE_VAL);
  EXPECT_EQ(stats.loudnessRangeLu, 0.0);
}

TEST(LoudnessTest, PeaksAreTheLoudestChannel) {
  auto signal = tone(-23, 2, 3);
  for (float& x : signal[1]) x *= 2;  // +6.02 dB on the right
  const host::LoudnessStats stats = measure(signal);
  // The right channel peaks at about -16.98 dBFS; a meter that reported only the left would read
  // -23.
  EXPECT_NEAR(stats.samplePeakDbfs, -23.0 + 20 * std::log10(2.0), 1e-5);
}

TEST(LoudnessTest, BundledClipsMatchTheirReferenceTable) {
  struct Reference {
    const char* name;
    double integratedLufs;
    double samplePeakDbfs;
    double truePeakDbtp;
  };
  for (const Reference& r :
       {Reference{"drums_groove.wav", -21.61, -1.63, -1.62}, Reference{"music_metal.wav", -14.71, -2.63, -2.55},
        Reference{"hit_snare.wav", -13.54, -0.02, -0.02}, Reference{"pad_chorus.wav", -13.43, -5.58, -5.57}}) {
    // Names the clip in any failure message, since all four share the same checks.
    SCOPED_TRACE(r.name);
    const host::AudioData clip = host::readAudioFile(std::string(ORU_ASSETS_DIR "/audio/") + r.name);
    const host::LoudnessStats stats = measure(clip.channels, clip.sampleRate);
    // The table holds two decimals, so 0.05 leaves room for its rounding.
    EXPECT_NEAR(stats.integratedLufs, r.integratedLufs, 0.05);
    EXPECT_NEAR(stats.samplePeakDbfs, r.samplePeakDbfs, 0.05);
    EXPECT_NEAR(stats.truePeakDbtp, r.truePeakDbtp, 0.05);
  }
}

}  // namespace
