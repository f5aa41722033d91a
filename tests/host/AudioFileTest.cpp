// Reading the bundled clips, write/read round trips in every output format, the dither of PCM output,
// bad input, and the temporary file that replaces the output only on commit.
#include "TempFolder.h"

#include <AudioFile.h>
#include <HostError.h>

#include <sndfile.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test makes a file with AudioFileWriter or by writing raw bytes, then checks what is on disk
// through readAudioFile, AudioFileReader, libsndfile itself or a byte comparison. The fixture
// supplies the scratch folder, tones supplies signals whose exact samples are known, and writeFile
// feeds them to a writer piece by piece and commits. Expected failures go through errorOf, which
// turns a thrown HostError into a value whose exit status and message can be compared. PCM
// tolerances are counted in steps of the format, 2^-15 for 16 bits and 2^-23 for 24.
const std::string kAudio = ORU_ASSETS_DIR "/audio/";

// GoogleTest builds a new fixture object for each test, so the folder is constructed before the
// test body runs and destroyed after it.
class AudioFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return (folder / name).string(); }

  // Returned as a set because directory iteration has no defined order. Comparing it with the
  // exact expected names catches a leftover temporary file as well as a missing output.
  std::set<std::string> folderContents() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
    return names;
  }

  const oru::test::TempFolder folder{"sorvanta-io"};
};

// Opened in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed
// before the function returns and the file can be read at once. An existing file is truncated.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two different tones in [-0.9, 0.9], one per channel.
host::AudioData tones(std::size_t frames, int channels, double rate = 48000) {
  host::AudioData data;
  data.sampleRate = rate;
  data.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
  // Channel 0 gets 440 Hz and channel 1 gets 550 Hz, so swapped or duplicated channels would show
  // up in the comparisons.
  for (std::size_t c = 0; c < data.channels.size(); ++c)
    for (std::size_t i = 0; i < frames; ++i)
      data.channels[c][i] =
          static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * (440.0 + 110.0 * static_cast<double>(c)) *
                                            static_cast<double>(i) / rate));
  return data;
}

// The pointers borrow from data, which must outlive them and not be resized. Callers pass
// planes(...).data() straight into write: the temporary vector lives until that call has returned.
std::vector<const float*> planes(const host::AudioData& data, std::size_t offset = 0) {
  std::vector<const float*> p;
  for (const auto& channel : data.channels) p.push_back(channel.data() + offset);
  return p;
}

// Writes in uneven pieces, so the writer's own chunking is crossed at odd places.
void writeFile(const std::string& path, const host::AudioData& data, int bits = 0, std::size_t piece = 5000) {
  // With bits at 0 the extension decides the sample format: 32-bit float for WAV and AIFF, 24-bit
  // PCM for FLAC.
  host::AudioFileWriter writer(path, data.sampleRate, static_cast<int>(data.channels.size()), {bits});
  for (std::size_t done = 0; done < data.frames();) {
    // 10007 frames in pieces of 5000 go out as 5000, 5000 and 7. With no frames the loop is
    // skipped and the commit alone produces the file.
    const std::size_t n = std::min(piece, data.frames() - done);
    writer.write(planes(data, done).data(), n);
    done += n;
  }
  writer.commit();
}

SF_INFO fileInfo(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path;
  // EXPECT does not leave the function, and ASSERT could not be used in one that returns a value,
  // so the null handle has to be kept away from sf_close here.
  if (f != nullptr) sf_close(f);
  return info;
}

// The status and message of the HostError that body throws.
template <typename Body>
host::HostError errorOf(Body body) {
  // Only HostError is caught; another exception type passes through and fails the test. If body
  // returns normally the caller gets status 0 and "no error", a message that none of the callers'
  // checks accept.
  try {
    body();
  } catch (const host::HostError& e) {
    return e;
  }
  return host::HostError(0, "no error");
}

TEST_F(AudioFileTest, ReadsBundledClipsAsLibsndfileDecodesThem) {
  struct Clip {
    const char* name;
    std::size_t frames;
  };
  for (const Clip& clip : {Clip{"drums_groove.wav", 384000}, Clip{"music_metal.wav", 480000},
                           Clip{"hit_snare.wav", 144000}, Clip{"pad_chorus.wav", 288000}}) {
    SCOPED_TRACE(clip.name);
    const std::string path = kAudio + clip.name;
    const host::AudioData data = host::readAudioFile(path);
    EXPECT_EQ(data.sampleRate, 48000);
    ASSERT_EQ(data.channels.size(), 2u);
    // These sizes have to be asserted, not just expected, because the loops below index both
    // channels up to clip.frames.
    ASSERT_EQ(data.frames(), clip.frames);
    ASSERT_EQ(data.channels[1].size(), clip.frames);

    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> interleaved(clip.frames * 2);
    ASSERT_EQ(sf_readf_float(f, interleaved.data(), info.frames), info.frames);
    sf_close(f);
    std::size_t mismatches = 0;
    // Frame i holds its left sample at 2i and its right one at 2i + 1. Mismatches are summed so
    // that a bad decode reports one number instead of a failure per sample.
    for (std::size_t i = 0; i < clip.frames; ++i)
      mismatches += data.channels[0][i] != interleaved[2 * i] || data.channels[1][i] != interleaved[2 * i + 1];
    EXPECT_EQ(mismatches, 0u);
  }
  // The snare clip is exactly one second of digital zero before the hit.
  const host::AudioData snare = host::readAudioFile(kAudio + "hit_snare.wav");
  for (std::size_t i = 0; i < 48000; ++i) ASSERT_TRUE(snare.channels[0][i] == 0 && snare.channels[1][i] == 0) << i;
  // Sample 48000 is the first after the second of silence at 48 kHz, so a decode shifted by a
  // single frame in either direction fails one of these two checks.
  EXPECT_TRUE(snare.channels[0][48000] != 0 || snare.channels[1][48000] != 0);
}

TEST_F(AudioFileTest, FloatOutputRoundTripsBitExactWithOvers) {
  host::AudioData data = tones(10007, 2, 44100);
  data.channels[0][10] = 1.5f;  // float files carry values past full scale unclipped
  data.channels[1][11] = -2.25f;
  // Far below the smallest step of 24-bit PCM, so it would be lost if the float path went through
  // integers anywhere.
  data.channels[0][12] = 1e-30f;
  struct Case {
    const char* name;
    int major;
  };
  // The upper-case extension checks that the format is chosen without regard to case.
  for (const Case& c :
       {Case{"float.wav", SF_FORMAT_WAV}, Case{"float.aiff", SF_FORMAT_AIFF}, Case{"float.AIF", SF_FORMAT_AIFF}}) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    writeFile(path, data);
    const SF_INFO info = fileInfo(path);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    const host::AudioData back = host::readAudioFile(path);
    EXPECT_EQ(back.sampleRate, 44100);
    EXPECT_EQ(back.channels, data.channels);
  }
}

TEST_F(AudioFileTest, PcmOutputIsDitheredToWithinOneAndAHalfLsb) {
  struct Case {
    const char* name;
    int bits;  // asked for
    int major;
    int sub;
    double lsb;
  };
  // Full scale 1.0 spans 2^15 steps in 16-bit PCM and 2^23 in 24-bit, so these are the sizes of
  // one step at a full scale of 1.0.
  const double lsb16 = std::ldexp(1.0, -15);
  const double lsb24 = std::ldexp(1.0, -23);
  for (const Case& c : {Case{"pcm16.wav", 16, SF_FORMAT_WAV, SF_FORMAT_PCM_16, lsb16},
                        Case{"pcm24.wav", 24, SF_FORMAT_WAV, SF_FORMAT_PCM_24, lsb24},
                        Case{"pcm24.aiff", 24, SF_FORMAT_AIFF, SF_FORMAT_PCM_24, lsb24},
                        Case{"default.flac", 0, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, lsb24},
                        Case{"pcm16.flac", 16, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, lsb16}}) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    host::AudioData data = tones(20011, 2);
    writeFile(path, data, c.bits);
    const SF_INFO info = fileInfo(path);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sub);
    const host::AudioData back = host::readAudioFile(path);
    ASSERT_EQ(back.channels.size(), 2u);
    ASSERT_EQ(back.frames(), data.frames());
    double worst = 0;
    double sum = 0;
    for (std::size_t ch = 0; ch < 2; ++ch)
      for (std::size_t i = 0; i < data.frames(); ++i) {
        // Dividing by the step expresses the error in LSBs, which lets the same limits serve both
        // bit depths.
        const double error = (back.channels[ch][i] - data.channels[ch][i]) / c.lsb;
        worst = std::max(worst, std::abs(error));
        sum += error;
      }
    // Rounding adds at most half an LSB to the triangular dither's one.
    EXPECT_LE(worst, 1.5);
    EXPECT_GT(worst, 0.5);  // more than rounding alone could give: the dither is there
    // Triangular dither has a variance of 1/6 LSB squared and rounding adds 1/12, together 1/4, so
    // one error deviates by about 0.5 LSB. Averaged over 2 x 20011 samples that is about 0.0025,
    // so 0.02 leaves ample room for chance but not for a bias.
    EXPECT_NEAR(sum / (2.0 * static_cast<double>(data.frames())), 0.0, 0.02);
  }
}

TEST_F(AudioFileTest, DitherAveragesOutAConstantBetweenSteps) {
  // A constant 0.3 LSB above a 24-bit step: rounding alone would give the step every time.
  const double lsb = std::ldexp(1.0, -23);
  // Floats from 0.25 to 0.5 are 2^-25 apart, a quarter of this LSB, so the cast stores 0.25 LSB
  // above the step rather than 0.3. The mean below is taken against x itself, so the rounding does
  // not disturb it.
  const float x = static_cast<float>(0.25 + 0.3 * lsb);
  host::AudioData data;
  data.sampleRate = 48000;
  data.channels.assign(1, std::vector<float>(48000, x));
  writeFile(file("constant.wav"), data, 24);
  const host::AudioData back = host::readAudioFile(file("constant.wav"));
  std::set<float> values(back.channels[0].begin(), back.channels[0].end());
  EXPECT_GE(values.size(), 2u);
  // In steps from 0.25 the input is 0.25 plus noise between -1 and 1, so it lies between -0.75 and
  // 1.25 and rounds to -1, 0 or 1.
  EXPECT_LE(values.size(), 3u);  // triangular noise of +-1 LSB reaches at most the neighbouring steps
  double mean = 0;
  for (float y : back.channels[0]) mean += (y - x) / lsb;
  EXPECT_NEAR(mean / 48000.0, 0.0, 0.02);
}

TEST_F(AudioFileTest, PcmOutputClipsOversAndSilencesNaN) {
  host::AudioData data;
  data.sampleRate = 48000;
  data.channels = {{1.5f, -1.5f, std::nanf(""), INFINITY, -INFINITY, 1.0f}};
  writeFile(file("clip.wav"), data, 16);
  const std::vector<float> back = host::readAudioFile(file("clip.wav")).channels[0];
  ASSERT_EQ(back.size(), 6u);
  // Signed 16-bit codes run from -32768 to 32767, so the highest value read back is one step short
  // of 1.0 while -1.0 is reached exactly.
  EXPECT_EQ(back[0], 32767.0f / 32768.0f);
  EXPECT_EQ(back[1], -1.0f);
  // NaN is converted as zero but still gets dither, so the result may be one step away from zero.
  EXPECT_LE(std::abs(back[2]), 1.0f / 32768.0f);
  EXPECT_EQ(back[3], 32767.0f / 32768.0f);
  EXPECT_EQ(back[4], -1.0f);
  // 1.0 scales to 32768, one past the top code. Dither of less than one step cannot bring it below
  // 32767 after rounding, so the result is fixed despite the noise.
  EXPECT_EQ(back[5], 32767.0f / 32768.0f);
}

// The tally counts every sample the conversion holds at full scale, per channel, and the peak before it;
// far from full scale the dither cannot decide, so the counts are exact. A float file clips nothing.
TEST_F(AudioFileTest, ConversionTallyCountsClippedSamplesPerChannel) {
  host::AudioData data;
  data.sampleRate = 48000;
  data.channels = {std::vector<float>(3000, 0.5f), std::vector<float>(3000, -0.25f)};
  for (std::size_t i = 0; i < 3000; i += 10) data.channels[0][i] = 1.25f;  // 300 overs
  for (std::size_t i = 0; i < 3000; i += 100) data.channels[1][i] = -3.0f;  // 30 overs
  // Indices 5 and 7 are not multiples of 100, so neither replaces one of the 30 overs; the
  // infinity brings this channel's count to 31.
  data.channels[1][5] = std::nanf("");  // written as silence, neither clipped nor a peak
  data.channels[1][7] = INFINITY;       // clipped
  struct Case {
    const char* name;
    int bits;
    bool clips;
  };
  for (const Case& c : {Case{"t16.wav", 16, true}, Case{"t24.aiff", 24, true}, Case{"t.flac", 0, true},
                        Case{"t.wav", 0, false}}) {
    SCOPED_TRACE(c.name);
    host::AudioFileWriter writer(file(c.name), 48000, 2, {c.bits});
    // Three writes of 1000 frames, so the tally has to add up across calls instead of describing
    // the last one.
    for (std::size_t done = 0; done < data.frames(); done += 1000) writer.write(planes(data, done).data(), 1000);
    writer.commit();
    const host::ConversionTally& tally = writer.conversion();
    EXPECT_EQ(tally.clips, c.clips);
    EXPECT_FALSE(tally.decoded);
    if (c.clips) {
      EXPECT_EQ(tally.clipped, (std::vector<std::size_t>{300, 31}));
      EXPECT_EQ(tally.clippedTotal(), 331u);
    } else {
      EXPECT_EQ(tally.clippedTotal(), 0u);
    }
    // Checked for the float file too: the peak is that of the samples handed in, whether or not
    // the format clips them.
    EXPECT_EQ(tally.peak, (std::vector<float>{1.25f, INFINITY}));
  }
}

// What the writer reports as written is what reading the file gives back, in every format.
TEST_F(AudioFileTest, WrittenFramesAreWhatTheFileHolds) {
  host::AudioData data = tones(20011, 2);
  data.channels[0][100] = 1.7f;  // clipped in the integer formats, kept in float
  for (const auto& [name, bits] : {std::pair{"w16.wav", 16}, std::pair{"w24.aif", 24}, std::pair{"w.flac", 16},
                                   std::pair{"w.wav", 0}, std::pair{"w.ogg", 0}}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<float>> heard(2);
    {
      // The planes passed to the callback are copied at once, so nothing depends on how long the
      // writer keeps them.
      const auto keep = [&heard](const float* const* held, std::size_t frames) {
        for (std::size_t c = 0; c < 2; ++c) heard[c].insert(heard[c].end(), held[c], held[c] + frames);
      };
      host::AudioFileWriter writer(file(name), data.sampleRate, 2, {bits}, keep);
      for (std::size_t done = 0; done < data.frames();) {
        const std::size_t n = std::min<std::size_t>(777, data.frames() - done);
        writer.write(planes(data, done).data(), n);
        done += n;
      }
      // The comparison below comes after the commit because only then is the output in place. For
      // Ogg the frames heard must equal the lossy decode, not the samples that were written.
      writer.commit();
    }
    EXPECT_EQ(heard, host::readAudioFile(file(name)).channels);
  }
}

// Vorbis holds floats, but the decoders that turn it into integer samples clip past full scale: the
// tally counts that on the file decoded again.
TEST_F(AudioFileTest, OggTallyCountsWhatADecoderClips) {
  host::AudioData hot = tones(48000, 2);
  for (std::vector<float>& channel : hot.channels)
    for (float& x : channel) x *= 2.0f;  // peaks at 1.8
  host::AudioFileWriter writer(file("hot.ogg"), 48000, 2, {});
  writer.write(planes(hot).data(), hot.frames());
  writer.commit();
  EXPECT_EQ(writer.sampleFormat(), "Ogg Vorbis");
  const host::ConversionTally& tally = writer.conversion();
  EXPECT_TRUE(tally.clips);
  EXPECT_TRUE(tally.decoded);
  // The peak is that of the signal before encoding, 2 x 0.9, so it can be held to a tolerance that
  // a lossy decode would not meet.
  EXPECT_NEAR(tally.peak[0], 1.8f, 1e-6);
  const host::AudioData back = host::readAudioFile(file("hot.ogg"));
  for (std::size_t c = 0; c < 2; ++c) {
    std::size_t beyond = 0;
    for (float y : back.channels[c]) {
      // Repeats the conversion to 16 bits. A decoded 1.0 becomes 32768 and counts as clipped,
      // while -1.0 becomes -32768, which still fits and does not count.
      const double v = std::nearbyint(y * 32768.0);
      beyond += v > 32767 || v < -32768;
    }
    EXPECT_EQ(tally.clipped[c], beyond) << "channel " << c;
    // That is about 30000 of the 48000 samples, so the limit leaves room for what the encoder
    // changes.
    EXPECT_GT(beyond, 25000u);  // a sine peaking at 1.8 is beyond full scale 62 % of the time
  }
}

TEST_F(AudioFileTest, SampleFormatNamesTheOutput) {
  for (const auto& [name, bits, format] :
       {std::tuple{"a.wav", 0, "32-bit float"}, std::tuple{"a.aiff", 16, "16-bit PCM"},
        std::tuple{"a.flac", 0, "24-bit PCM"}, std::tuple{"a.ogg", 24, "Ogg Vorbis"}}) {
    // The writer is a temporary that is never written to or committed: the format is already
    // settled when the constructor returns.
    EXPECT_EQ(host::AudioFileWriter(file(name), 48000, 1, {bits}).sampleFormat(), format) << name;
  }
}

TEST_F(AudioFileTest, DitheredOutputIsTheSameHoweverTheWritesAreSplit) {
  const host::AudioData data = tones(9001, 2);
  // One write of 9001 frames against 1286 writes of at most 7. Equal bytes require the dither to
  // depend on the sample's place in the file and not on write boundaries, and to start the same in
  // each writer.
  writeFile(file("whole.wav"), data, 16, data.frames());
  writeFile(file("pieces.wav"), data, 16, 7);
  EXPECT_EQ(contents(file("whole.wav")), contents(file("pieces.wav")));
}

TEST_F(AudioFileTest, OggVorbisKeepsLengthAndRoughlyTheSignal) {
  const host::AudioData data = tones(48000, 2);
  writeFile(file("lossy.ogg"), data, 16);  // bits mean nothing to Vorbis
  const SF_INFO info = fileInfo(file("lossy.ogg"));
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_OGG);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_VORBIS);
  const host::AudioData back = host::readAudioFile(file("lossy.ogg"));
  ASSERT_EQ(back.channels.size(), 2u);
  ASSERT_EQ(back.frames(), data.frames());
  for (std::size_t ch = 0; ch < 2; ++ch) {
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < data.frames(); ++i) {
      signal += data.channels[ch][i] * data.channels[ch][i];
      error += (back.channels[ch][i] - data.channels[ch][i]) * (back.channels[ch][i] - data.channels[ch][i]);
    }
    // -30 dB means that the error holds less than a thousandth of the signal's energy. The
    // comparison is sample by sample, so a delay added by the codec would fail it too.
    EXPECT_LT(10 * std::log10(error / signal), -30.0) << "channel " << ch;
  }
}

TEST_F(AudioFileTest, EmptyAndMonoFilesRoundTrip) {
  host::AudioData empty;
  empty.sampleRate = 96000;
  // Two channels without samples: the channel count has to survive in the header even though there
  // is no audio to infer it from.
  empty.channels.assign(2, {});
  writeFile(file("empty.wav"), empty);
  const host::AudioData back = host::readAudioFile(file("empty.wav"));
  EXPECT_EQ(back.sampleRate, 96000);
  EXPECT_EQ(back.channels.size(), 2u);
  EXPECT_EQ(back.frames(), 0u);

  const host::AudioData mono = tones(1234, 1);
  writeFile(file("mono.flac"), mono);
  const host::AudioData monoBack = host::readAudioFile(file("mono.flac"));
  ASSERT_EQ(monoBack.channels.size(), 1u);
  EXPECT_EQ(monoBack.frames(), 1234u);
}

// A minute of silence and a closing tone compress to a few kilobytes, more frames per byte than a header
// is trusted with up front: the buffers grow as the file decodes and it still comes back whole.
TEST_F(AudioFileTest, HighlyCompressedFileReadsWhole) {
  host::AudioData quiet = tones(3'000'000, 2);
  constexpr std::size_t kTone = 4800;
  for (std::vector<float>& channel : quiet.channels) std::fill(channel.begin(), channel.end() - kTone, 0.0f);
  writeFile(file("quiet.ogg"), quiet, 0, 1 << 20);
  // Guards the premise of the test: the file must be smaller than 3000000 / 16 = 187500 bytes, or
  // it would not have more than 16 frames per byte.
  ASSERT_LT(fs::file_size(folder / "quiet.ogg") * 16, quiet.frames());
  const host::AudioData back = host::readAudioFile(file("quiet.ogg"));
  ASSERT_EQ(back.channels.size(), 2u);
  for (const std::vector<float>& channel : back.channels) {
    ASSERT_EQ(channel.size(), quiet.frames());
    double tone = 0;
    // Only the second half of the tone is measured, which keeps clear of its onset. A sine of 0.9
    // peak has a mean square of 0.405, well above the 0.1 required.
    for (std::size_t i = channel.size() - kTone / 2; i < channel.size(); ++i) tone += channel[i] * channel[i];
    EXPECT_GT(tone / (kTone / 2), 0.1);  // the tone, 0.9 peak, is at the very end
  }
}

// The reader gives the file in whatever pieces it is asked for, as the whole read gives it, and a file that
// ends before its header says fails at the frame where it ends, whatever the pieces.
TEST_F(AudioFileTest, ReaderGivesThePiecesOfTheWholeFile) {
  const host::AudioData data = tones(100003, 2);
  writeFile(file("whole.flac"), data);
  const std::string flac = contents(file("whole.flac"));
  writeBytes(file("cut.flac"), flac.substr(0, flac.size() / 2));
  const host::AudioData whole = host::readAudioFile(file("whole.flac"));
  // The message of the whole read is the reference for the piecewise reads below. It names the
  // frame where the data ends, so equal messages mean equal positions.
  std::string wholeCut;
  try {
    host::readAudioFile(file("cut.flac"));
  } catch (const host::HostError& e) {
    wholeCut = e.what();
  }
  ASSERT_NE(wholeCut.find("truncated ("), std::string::npos) << wholeCut;

  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16385}, std::size_t{100003}}) {
    SCOPED_TRACE(piece);
    host::AudioFileReader reader(file("whole.flac"));
    EXPECT_EQ(reader.info().sampleRate, 48000);
    ASSERT_EQ(reader.info().channels, 2u);
    ASSERT_EQ(reader.info().frames, 100003u);
    std::vector<std::vector<float>> read(2, std::vector<float>(100003));
    while (reader.position() < 100003) {
      const std::size_t at = reader.position();
      const std::size_t n = std::min(piece, 100003 - at);
      // The reader fills from the start of the pointers it is given, so they are moved on by hand
      // to where the next piece belongs.
      float* into[] = {read[0].data() + at, read[1].data() + at};
      reader.read(into, n);
      ASSERT_EQ(reader.position(), at + n);
    }
    EXPECT_EQ(read, whole.channels);

    host::AudioFileReader cut(file("cut.flac"));
    // The same two buffers take every piece, because here only the failure matters and not the
    // samples.
    std::vector<float> left(piece), right(piece);
    float* into[] = {left.data(), right.data()};
    const host::HostError e = errorOf([&] {
      while (cut.position() < cut.info().frames) cut.read(into, std::min(piece, cut.info().frames - cut.position()));
    });
    EXPECT_EQ(e.exitStatus, host::kRuntimeFailure);
    EXPECT_EQ(std::string(e.what()), wholeCut);
  }
}

TEST_F(AudioFileTest, UnknownOutputFormatOrBitDepthIsAUsageError) {
  // Only the last extension counts and it must match in full, so neither ".wav.part" nor ".wav24"
  // passes as WAV.
  for (const char* name : {"out.mp3", "out", "out.wav.part", "out.wav24"}) {
    const std::string path = file(name);
    const host::HostError e = errorOf([&] { host::AudioFileWriter(path, 48000, 2, {}); });
    EXPECT_EQ(e.exitStatus, host::kUsageError) << name;
    EXPECT_EQ(std::string(e.what()), path + ": unknown output format (use .wav, .aif, .aiff, .flac or .ogg)");
  }
  const host::HostError bits = errorOf([&] { host::AudioFileWriter(file("out.wav"), 48000, 2, {20}); });
  EXPECT_EQ(bits.exitStatus, host::kUsageError);
  EXPECT_NE(std::string(bits.what()).find("out.wav: "), std::string::npos);
  // Both kinds of usage error are raised before anything is created, so not even a temporary file
  // is left behind.
  EXPECT_TRUE(folderContents().empty());
}

TEST_F(AudioFileTest, BadInputIsARuntimeFailureNamingTheFile) {
  const std::string clip = contents(kAudio + "pad_chorus.wav");
  writeBytes(file("text.wav"), "just some words\n");
  writeBytes(file("empty.wav"), "");
  writeBytes(file("cut.wav"), clip.substr(0, 1000001));
  writeBytes(file("cut-header.wav"), clip.substr(0, 30));
  writeFile(file("whole.aiff"), tones(20000, 2), 24);
  // 20000 stereo frames at 24 bits are 120000 bytes of audio, so this cut loses about half of
  // them.
  writeBytes(file("cut.aiff"), contents(file("whole.aiff")).substr(0, 60000));
  writeFile(file("whole.flac"), tones(100000, 2));
  const std::string flac = contents(file("whole.flac"));
  ASSERT_GT(flac.size(), 200000u);
  writeBytes(file("cut.flac"), flac.substr(0, flac.size() / 2));
  // A header that claims 2^36 - 1 frames (some 16 days at 48 kHz) for the 100000 that follow: read as
  // cut, without first setting aside the half terabyte it claims.
  std::string claimsDays = flac;
  ASSERT_EQ(claimsDays.substr(0, 4), "fLaC");
  // The high four bits of byte 21 belong to the sample size, so the low four are set with OR and
  // the rest of the header stays valid.
  claimsDays[21] = static_cast<char>(claimsDays[21] | 0x0F);  // the low 36 bits of bytes 21 to 25
  for (std::size_t i = 22; i < 26; ++i) claimsDays[i] = '\xFF';
  writeBytes(file("claims-days.flac"), claimsDays);
  writeFile(file("whole.ogg"), tones(100000, 2));
  const std::string ogg = contents(file("whole.ogg"));
  writeBytes(file("cut.ogg"), ogg.substr(0, ogg.size() / 2));
  fs::create_directory(folder / "folder.wav");

  struct Case {
    const char* name;
    const char* reason;  // part of the message after "<path>: "
  };
  for (const Case& c : {Case{"missing.wav", "No such file or directory"}, Case{"text.wav", "not an audio file"},
                        Case{"empty.wav", "not an audio file"}, Case{"cut.wav", "truncated"},
                        Case{"cut-header.wav", ""}, Case{"cut.aiff", "truncated"}, Case{"cut.flac", "truncated"},
                        Case{"cut.ogg", "truncated"}, Case{"claims-days.flac", "truncated (100000 of 68719476735"},
                        Case{"folder.wav", "folder"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    const host::HostError e = errorOf([&] { host::readAudioFile(path); });
    EXPECT_EQ(e.exitStatus, host::kRuntimeFailure);
    const std::string message = e.what();
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    // The search starts behind the path, otherwise the name folder.wav would itself satisfy the
    // reason "folder".
    EXPECT_NE(message.find(c.reason, path.size()), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST_F(AudioFileTest, OutputIsReplacedOnlyOnCommitAndNoTempRemains) {
  const std::string out = file("out.wav");
  writeBytes(out, "the old file");
  const host::AudioData data = tones(3000, 2);

  {
    // The inner block ends without a commit, so the writer's destructor has to remove the
    // temporary file and leave the old output as it was.
    host::AudioFileWriter writer(out, 48000, 2, {24});
    writer.write(planes(data).data(), data.frames());
    // The temporary file sits beside the output, hidden, named after it.
    const std::set<std::string> during = folderContents();
    ASSERT_EQ(during.size(), 2u);
    // The set holds the output and one other name; whichever is not "out.wav" is the temporary
    // file, regardless of how the two sort.
    const std::string temp = *during.begin() == "out.wav" ? *during.rbegin() : *during.begin();
    EXPECT_EQ(temp.rfind(".out.wav.tmp-", 0), 0u) << temp;
  }
  EXPECT_EQ(contents(out), "the old file");
  EXPECT_EQ(folderContents(), std::set<std::string>{"out.wav"});

  try {
    host::AudioFileWriter writer(out, 48000, 2, {});
    writer.write(planes(data).data(), data.frames());
    // Leaves through an exception to show that unwinding cleans up in the same way as a normal end
    // of scope.
    throw std::runtime_error("render failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(contents(out), "the old file");
  EXPECT_EQ(folderContents(), std::set<std::string>{"out.wav"});

  writeFile(out, data);
  EXPECT_EQ(host::readAudioFile(out).channels, data.channels);
  EXPECT_EQ(folderContents(), std::set<std::string>{"out.wav"});
}

TEST_F(AudioFileTest, WritingIntoAMissingFolderIsARuntimeFailure) {
  const std::string path = file("no/such/folder/out.wav");
  const host::HostError e = errorOf([&] { host::AudioFileWriter(path, 48000, 2, {}); });
  EXPECT_EQ(e.exitStatus, host::kRuntimeFailure);
  // The message must begin with the path the caller asked for, not with the name of a temporary
  // file.
  EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
  EXPECT_TRUE(folderContents().empty());
}

TEST_F(AudioFileTest, AFailedWriteIsARuntimeFailureAndLeavesTheOutputAlone) {
  // A file size limit stands in for a full disk: writes past it fail with EFBIG.
  const std::string out = file("out.wav");
  writeBytes(out, "the old file");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. Ignoring it makes the write return an error
  // instead, which is what the writer has to report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered to 1 MiB. The hard limit stays, so the process may raise the
  // soft one again afterwards.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const host::AudioData data = tones(480000, 2);
  // The float file would need 480000 x 2 x 4 = 3840000 bytes, well past the limit. errorOf catches
  // the HostError, so the lines that restore the limit and the handler still run.
  const host::HostError e = errorOf([&] { writeFile(out, data); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler apply to the whole process, so both are put back before the results are
  // checked.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(e.exitStatus, host::kRuntimeFailure);
  EXPECT_EQ(std::string(e.what()).rfind(out + ": cannot write: ", 0), 0u) << e.what();
  EXPECT_EQ(contents(out), "the old file");
  EXPECT_EQ(folderContents(), std::set<std::string>{"out.wav"});
}

}  // namespace
