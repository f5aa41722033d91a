// Reading and writing audio files with libsndfile. Reads any format libsndfile reads; writes the format
// the output's extension names, into a temporary file beside it that replaces the output only on commit.
#pragma once

#include <cstddef>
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

// Used from one thread at a time. Dither noise is seeded the same for every writer, so the same audio
// gives the same file however the writes are split.
class AudioFileWriter {
 public:
  // Opens a temporary file beside path for the format path's extension names (.wav .aif .aiff .flac
  // .ogg; anything else: HostError status 2). Nothing at path is touched until commit.
  AudioFileWriter(const std::string& path, double sampleRate, int channels, OutputFormat format);
  // Removes the temporary file unless committed.
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Appends frames of every channel (planar, one pointer per channel). Throws HostError (status 1)
  // naming path when the disk refuses them.
  void write(const float* const* channels, std::size_t frames);
  // Finishes and closes the temporary file and renames it onto path; throws HostError (status 1) on
  // failure, leaving path as it was.
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace host
