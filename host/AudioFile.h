// Reading and writing audio files with libsndfile. Reads any format libsndfile reads; writes the format
// the output's extension names, into a temporary file beside it that replaces the output only on commit,
// and tells what the file holds and what the conversion to its samples clipped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// A whole file in memory, one buffer per channel.
struct AudioData {
  double sampleRate = 0;
  std::vector<std::vector<float>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// The whole file as libsndfile decodes it to float (integer formats scaled to [-1, 1)); a file of no
// frames is read as such. Throws HostError (status 1) naming the file for a missing, unreadable,
// truncated or non-audio file. Any thread.
AudioData readAudioFile(const std::string& path);

// Sample format of the output. Float32 for WAV and AIFF unless PCM bits are asked for; FLAC is 24-bit
// (or 16); Ogg is Vorbis. PCM output gets TPDF dither.
struct OutputFormat {
  int bits = 0;  // 0: the extension's default; 16 or 24: PCM with dither; others: HostError status 2
};

// What the conversion to the file's samples did, per channel. Integer samples hold nothing beyond full
// scale, and an Ogg Vorbis file, though it holds floats, is clipped by the decoders that turn it into
// integer samples; a float file keeps every value.
struct ConversionTally {
  bool clips = false;                // integer samples or Ogg Vorbis: values beyond full scale are lost
  bool decoded = false;              // Ogg Vorbis: counted on the file decoded again
  std::vector<std::size_t> clipped;  // samples held at full scale (Ogg: decoded beyond the 16-bit range)
  std::vector<float> peak;           // the largest magnitude given to write, before conversion (linear)
  std::size_t clippedTotal() const;
};

// Frames as the file holds them (after dither and rounding; an Ogg file decoded again), planar, in file
// order. Called on the writer's worker thread (Ogg: in commit), one call at a time; the last returns
// before commit does.
using WrittenFrames = std::function<void(const float* const* channels, std::size_t frames)>;

// Used from one thread at a time. Dither noise is seeded the same for every writer, so the same audio
// gives the same file however the writes are split.
class AudioFileWriter {
 public:
  // Opens a temporary file beside path for the format path's extension names (.wav .aif .aiff .flac
  // .ogg; anything else: HostError status 2). Nothing at path is touched until commit. written, when
  // given, sees every frame as the file holds it.
  AudioFileWriter(const std::string& path, double sampleRate, int channels, OutputFormat format,
                  WrittenFrames written = {});
  // Removes the temporary file unless committed.
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Appends frames of every channel (planar, one pointer per channel). Throws HostError (status 1)
  // naming path when the disk refuses them.
  void write(const float* const* channels, std::size_t frames);
  // Finishes and closes the temporary file (an Ogg file is then decoded again, for written and the
  // tally) and renames it onto path; throws HostError (status 1) on failure, leaving path as it was.
  void commit();

  // "16-bit PCM", "24-bit PCM", "32-bit float" or "Ogg Vorbis".
  std::string sampleFormat() const;
  // Complete once commit has returned.
  const ConversionTally& conversion() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace host
