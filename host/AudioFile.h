// Reading and writing audio files with libsndfile. Reads any format libsndfile reads, whole or piece by
// piece; writes the format the output's extension names, into a temporary file beside it that replaces
// the output only on commit, and tells what the file holds and what the conversion to its samples clipped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// What a file holds: its rate, channel count and length.
struct AudioInfo {
  double sampleRate = 0;
  std::size_t channels = 0;
  std::size_t frames = 0;
};

// A whole file in memory, one buffer per channel.
struct AudioData {
  double sampleRate = 0;
  std::vector<std::vector<float>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
  AudioInfo info() const { return {sampleRate, channels.size(), frames()}; }
};

// A file read front to back in pieces, as libsndfile decodes it to float (integer formats scaled to
// [-1, 1)), so that no more of it is held than the caller asks for. Used from one thread at a time.
class AudioFileReader {
 public:
  // Opens the file and reads its header. Throws HostError (status 1) naming the file for a missing,
  // unreadable or non-audio file, and for one whose header says more frames than the file holds.
  explicit AudioFileReader(const std::string& path);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // frames: as the header declares them.
  const AudioInfo& info() const;
  // The file's size in bytes; 0 when unknown.
  std::size_t fileBytes() const;
  // Frames read so far.
  std::size_t position() const;
  // The next frames frames (at most info().frames - position()), planar, one pointer per channel.
  // Throws HostError (status 1) naming the file, "truncated (N of M frames present)", when the decoder
  // runs out before the header's count: a file cut short or damaged where its header cannot tell.
  void read(float* const* channels, std::size_t frames);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// The whole file, read as AudioFileReader reads it; a file of no frames is read as such. Throws as the
// reader does, and for a file too long to hold in memory. Any thread.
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
// order. Called on the writer's worker thread (Ogg: in finish), one call at a time; the last returns
// before finish does.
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
  // Finishes and closes the temporary file; an Ogg file is then decoded again, for written and the
  // tally, with poll (when given) called between its pieces: it may throw to give the file up. Throws
  // HostError (status 1) on failure. Nothing at path is touched, so every fallible step of several
  // outputs can be done before any of them replaces its file.
  void finish(const std::function<void()>& poll = {});
  // Finishes unless that was done, then renames the temporary file onto path; throws HostError
  // (status 1) on failure, leaving path as it was.
  void commit();

  // "16-bit PCM", "24-bit PCM", "32-bit float" or "Ogg Vorbis".
  std::string sampleFormat() const;
  // Complete once finish has returned.
  const ConversionTally& conversion() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace host
