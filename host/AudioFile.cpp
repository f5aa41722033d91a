#include "AudioFile.h"

#include "FrameChunk.h"
#include "HostError.h"
#include "SerialWorker.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace host {
namespace {

constexpr std::size_t kReadFrames = 16384;  // frames decoded per libsndfile call

// libsndfile's messages, as one clause: no "System error : " or "Error : " prefix, no closing full stop.
std::string cleanMessage(std::string text) {
  for (std::string_view prefix : {"System error : ", "Error : "})
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

HostError failure(const std::string& path, const std::string& reason) {
  return HostError(kRuntimeFailure, path + ": " + reason);
}

// Bytes per sample of the sub-formats whose samples have a fixed size.
struct SampleSize {
  int subFormat;
  int bytes;
};
constexpr SampleSize kSampleSizes[] = {
    {SF_FORMAT_PCM_S8, 1}, {SF_FORMAT_PCM_U8, 1}, {SF_FORMAT_ULAW, 1},  {SF_FORMAT_ALAW, 1},   {SF_FORMAT_PCM_16, 2},
    {SF_FORMAT_PCM_24, 3}, {SF_FORMAT_PCM_32, 4}, {SF_FORMAT_FLOAT, 4}, {SF_FORMAT_DOUBLE, 8},
};

// Bytes per frame; 0 for compressed sub-formats.
int frameBytes(const SF_INFO& info) {
  for (const SampleSize& size : kSampleSizes)
    if (size.subFormat == (info.format & SF_FORMAT_SUBMASK)) return size.bytes * info.channels;
  return 0;
}

// The frame count the header declares for its sound data, when it says one; -1 otherwise. libsndfile
// quietly shortens the frame count of a cut file to what is there, so this is how truncation shows.
sf_count_t declaredFrames(SNDFILE* file, const SF_INFO& info) {
  const int bytes = frameBytes(info);
  if (bytes == 0) return -1;
  // WAV keeps its samples in "data", AIFF in "SSND" after an 8-byte offset and block size.
  for (const auto& [id, headerBytes] : {std::pair{"data", 0u}, std::pair{"SSND", 8u}}) {
    SF_CHUNK_INFO chunk{};
    std::strncpy(chunk.id, id, sizeof chunk.id - 1);
    chunk.id_size = static_cast<unsigned>(std::strlen(id));
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &chunk);
    if (it == nullptr) continue;
    SF_CHUNK_INFO found{};
    if (sf_get_chunk_size(it, &found) != SF_ERR_NO_ERROR) return -1;
    // 0 and 0xFFFFFFFF are what streaming writers leave when they never go back to fill the size in.
    if (found.datalen == 0 || found.datalen == 0xFFFFFFFFu || found.datalen < headerBytes) return -1;
    return static_cast<sf_count_t>((found.datalen - headerBytes) / static_cast<unsigned>(bytes));
  }
  return -1;
}

// Owns a descriptor and the libsndfile handle on it (libsndfile is told not to close the descriptor).
struct OpenFile {
  int fd = -1;
  SNDFILE* file = nullptr;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }
  // The first failure of sf_close or close(2), as an errno-style message; empty when both succeed.
  std::string close() {
    std::string error;
    if (file != nullptr) {
      if (const int rc = sf_close(file); rc != 0) error = cleanMessage(sf_error_number(rc));
      file = nullptr;
    }
    if (fd >= 0) {
      if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
      fd = -1;
    }
    return error;
  }
};

// The output formats, by extension.
struct ContainerDef {
  const char* extension;
  int majorFormat;
  int defaultBits;  // 0: 32-bit float
  bool vorbis;      // float in; bits mean nothing
};
constexpr ContainerDef kContainers[] = {
    {".wav", SF_FORMAT_WAV, 0, false},    {".aif", SF_FORMAT_AIFF, 0, false}, {".aiff", SF_FORMAT_AIFF, 0, false},
    {".flac", SF_FORMAT_FLAC, 24, false}, {".ogg", SF_FORMAT_OGG, 0, true},
};

std::string lowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

const ContainerDef& containerFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const ContainerDef& def : kContainers)
    if (ext == def.extension) return def;
  throw HostError(kUsageError, path + ": unknown output format (use .wav, .aif, .aiff, .flac or .ogg)");
}

// Bits of the integer samples written, or 0 when the samples go to libsndfile as float.
int pcmBits(const ContainerDef& container, int bits, const std::string& path) {
  if (bits != 0 && bits != 16 && bits != 24)
    throw HostError(kUsageError, path + ": unsupported bit depth " + std::to_string(bits) + " (use 16 or 24)");
  if (container.vorbis) return 0;
  return bits != 0 ? bits : container.defaultBits;
}

int sndfileFormat(const ContainerDef& container, int bits) {
  if (container.vorbis) return container.majorFormat | SF_FORMAT_VORBIS;
  return container.majorFormat | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
}

// xorshift64*: fast, and the same sequence for every run, so dithered output is reproducible.
class DitherNoise {
 public:
  // Triangular noise on (-1, 1) LSB: the sum of two independent uniform values on [-0.5, 0.5).
  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t r = state * 2685821657736338717ull;
    constexpr double kScale = 1.0 / 4294967296.0;
    return static_cast<double>(r & 0xFFFFFFFFu) * kScale + static_cast<double>(r >> 32) * kScale - 1.0;
  }

 private:
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

// Sizes a buffer of a whole file's channel. Such buffers come fresh from the kernel, and faulting them in
// 4 KiB at a time costs about as much as decoding the file: ask for huge pages where they are offered.
void allocateLarge(std::vector<float>& buffer, std::size_t frames) {
  buffer.reserve(frames);
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(buffer.data() + frames) & ~(kPage - 1);
  if (end > begin + (std::uintptr_t{4} << 20)) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  buffer.resize(frames);
}

// Frames per channel to hold before decoding. A header's frame count is checked by nothing until the
// decoder gets there, and compressed data has no size to check it against: a damaged or hostile header
// may claim hours in a few hundred bytes. Counts up to kTrustedFramesPerByte frames per byte of the file
// (a 64:1 ratio for 16-bit stereo) are taken at their word; beyond that the buffers start at
// kUntrustedFrames and grow with what actually decodes.
constexpr std::size_t kTrustedFramesPerByte = 16;
constexpr std::size_t kUntrustedFrames = std::size_t{1} << 20;

std::size_t framesToHold(std::size_t declared, std::size_t fileBytes) {
  return declared / kTrustedFramesPerByte > fileBytes ? std::min(declared, kUntrustedFrames) : declared;
}

}  // namespace

struct AudioFileReader::Impl {
  std::string path;
  OpenFile in;
  AudioInfo info;
  std::size_t fileBytes = 0;
  std::size_t position = 0;
  std::vector<float> interleaved;  // one libsndfile call's frames
};

AudioFileReader::AudioFileReader(const std::string& path) : impl(std::make_unique<Impl>()) {
  impl->path = path;
  OpenFile& in = impl->in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) throw failure(path, std::strerror(errno));
  struct stat st {};
  const bool statted = ::fstat(in.fd, &st) == 0;
  if (statted && S_ISDIR(st.st_mode)) throw failure(path, "is a folder");

  SF_INFO info{};
  in.file = sf_open_fd(in.fd, SFM_READ, &info, SF_FALSE);
  if (in.file == nullptr) {
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) throw failure(path, "not an audio file");
    throw failure(path, cleanMessage(sf_strerror(nullptr)));
  }
  if (info.channels < 1 || info.samplerate < 1) throw failure(path, "no channels or no sample rate");
  if (info.frames < 0 || info.frames == SF_COUNT_MAX) throw failure(path, "truncated or of unknown length");
  const sf_count_t declared = declaredFrames(in.file, info);
  if (declared > info.frames)
    throw failure(path,
                  "truncated (" + std::to_string(info.frames) + " of " + std::to_string(declared) + " frames present)");

  impl->info = {static_cast<double>(info.samplerate), static_cast<std::size_t>(info.channels),
                static_cast<std::size_t>(info.frames)};
  impl->fileBytes = statted && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  impl->interleaved.resize(kReadFrames * impl->info.channels);
}

AudioFileReader::~AudioFileReader() = default;

const AudioInfo& AudioFileReader::info() const { return impl->info; }

std::size_t AudioFileReader::fileBytes() const { return impl->fileBytes; }

std::size_t AudioFileReader::position() const { return impl->position; }

void AudioFileReader::read(float* const* channels, std::size_t frames) {
  const std::size_t channelCount = impl->info.channels;
  const std::size_t total = impl->info.frames;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t want = std::min(kReadFrames, frames - done);
    const sf_count_t got = sf_readf_float(impl->in.file, impl->interleaved.data(), static_cast<sf_count_t>(want));
    if (got != static_cast<sf_count_t>(want)) {
      std::string detail = std::to_string(impl->position + static_cast<std::size_t>(std::max<sf_count_t>(got, 0))) +
                           " of " + std::to_string(total) + " frames present";
      if (sf_error(impl->in.file) != SF_ERR_NO_ERROR) detail += ", " + cleanMessage(sf_strerror(impl->in.file));
      throw failure(impl->path, "truncated (" + detail + ")");
    }
    for (std::size_t c = 0; c < channelCount; ++c) {
      float* dst = channels[c] + done;
      const float* src = impl->interleaved.data() + c;
      for (std::size_t i = 0; i < want; ++i) dst[i] = src[i * channelCount];
    }
    done += want;
    impl->position += want;
  }
}

AudioData readAudioFile(const std::string& path) {
  AudioFileReader reader(path);
  const AudioInfo& info = reader.info();
  AudioData data;
  data.sampleRate = info.sampleRate;
  try {
    data.channels.resize(info.channels);
    for (std::vector<float>& channel : data.channels)
      allocateLarge(channel, framesToHold(info.frames, reader.fileBytes()));
  } catch (const std::bad_alloc&) {
    throw failure(path, "too long to hold in memory");
  }
  std::vector<float*> planes(info.channels);
  for (std::size_t done = 0; done < info.frames;) {
    const std::size_t want = std::min(kReadFrames, info.frames - done);
    if (const std::size_t held = data.channels[0].size(); held < done + want) {
      // Doubling, so a long file that did not earn its buffers up front still reads in linear time.
      const std::size_t more = std::min(info.frames, std::max(done + want, 2 * held));
      try {
        for (std::vector<float>& channel : data.channels) channel.resize(more);
      } catch (const std::bad_alloc&) {
        throw failure(path, "too long to hold in memory");
      }
    }
    for (std::size_t c = 0; c < info.channels; ++c) planes[c] = data.channels[c].data() + done;
    reader.read(planes.data(), want);
    done += want;
  }
  return data;
}

// The caller's thread gathers frames into chunks; the worker converts and writes them, so encoding and
// the disk overlap the caller's rendering. Only the worker touches the file between open and commit.
struct AudioFileWriter::Impl {
  std::string path;
  std::string tempPath;
  OpenFile out;
  std::size_t channels = 0;
  int bits = 0;         // 16 or 24: integer samples with dither; 0: float
  bool vorbis = false;  // Ogg Vorbis: float in, decoded again at commit
  bool finished = false;  // closed, and an Ogg file decoded again
  bool committed = false;
  bool failed = false;
  std::shared_ptr<FrameChunk> pending;  // the caller's
  // The worker's until commit:
  DitherNoise dither;
  std::vector<float> floats;
  std::vector<int> ints;
  WrittenFrames written;
  std::vector<std::vector<float>> heard;  // integer output as read back, for written
  std::vector<const float*> heardPlanes;  // what written is given
  ConversionTally tally;
  std::unique_ptr<SerialWorker> worker;

  ~Impl() {
    worker.reset();  // stops before the file it writes is closed
    out.close();
    if (!committed && !tempPath.empty()) ::unlink(tempPath.c_str());
  }

  // A new, exclusive file beside path: ".<name>.tmp-<pid>-<n><ext>", n counting up within the process.
  void createTemp() {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-";
    for (;;) {
      const std::string candidate = prefix + std::to_string(counter++) + lowerExtension(path);
      const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        out.fd = fd;
        tempPath = candidate;
        return;
      }
      if (errno != EEXIST) throw failure(path, std::string("cannot write: ") + std::strerror(errno));
    }
  }

  std::shared_ptr<FrameChunk> freshChunk() const { return std::make_shared<FrameChunk>(channels); }

  void submit() {
    if (pending->frames == 0) return;
    const std::shared_ptr<const FrameChunk> chunk = std::move(pending);
    pending = freshChunk();
    try {
      worker->post([this, chunk] {
        if (bits == 0)
          writeFloats(*chunk);
        else
          writeInts(*chunk);
      });
    } catch (...) {
      failed = true;
      throw;
    }
  }

  // The largest magnitude of each channel before conversion. NaN, written as silence, counts for nothing:
  // std::max keeps its first argument when the second is NaN.
  void notePeaks(const FrameChunk& chunk) {
    for (std::size_t c = 0; c < channels; ++c) {
      float peak = tally.peak[c];
      const float* src = chunk.planes[c].get();
      for (std::size_t i = 0; i < chunk.frames; ++i) peak = std::max(peak, std::fabs(src[i]));
      tally.peak[c] = peak;
    }
  }

  void writeFloats(const FrameChunk& chunk) {
    notePeaks(chunk);
    for (std::size_t c = 0; c < channels; ++c) {
      const float* src = chunk.planes[c].get();
      for (std::size_t i = 0; i < chunk.frames; ++i) floats[i * channels + c] = src[i];
    }
    check(sf_writef_float(out.file, floats.data(), static_cast<sf_count_t>(chunk.frames)), chunk.frames);
    // A float file holds exactly what it was given; a Vorbis file is heard once it is decoded, at commit.
    if (written && !vorbis) {
      for (std::size_t c = 0; c < channels; ++c) heardPlanes[c] = chunk.planes[c].get();
      written(heardPlanes.data(), chunk.frames);
    }
  }

  // Quantises to bits with TPDF dither: round(x * 2^(bits-1) + d), clipped to the PCM range, then
  // placed in the top bits of an int as libsndfile's int interface expects. Every sample the clip changes
  // is counted.
  void writeInts(const FrameChunk& chunk) {
    notePeaks(chunk);
    const double scale = std::ldexp(1.0, bits - 1);
    const double lo = -scale;
    const double hi = scale - 1.0;
    const int shift = 32 - bits;
    // Frame by frame, so the noise sequence is the same however the caller splits its writes.
    for (std::size_t i = 0; i < chunk.frames; ++i) {
      for (std::size_t c = 0; c < channels; ++c) {
        const float x = chunk.planes[c][i];
        double v = std::isnan(x) ? 0.0 : std::nearbyint(static_cast<double>(x) * scale + dither.next());
        if (v < lo || v > hi) {
          ++tally.clipped[c];
          v = std::clamp(v, lo, hi);
        }
        ints[i * channels + c] = static_cast<int>(static_cast<std::int64_t>(v) * (std::int64_t{1} << shift));
        // What a reader gets back: the integer over 2^(bits-1), exact in single precision.
        if (written) heard[c][i] = static_cast<float>(v / scale);
      }
    }
    check(sf_writef_int(out.file, ints.data(), static_cast<sf_count_t>(chunk.frames)), chunk.frames);
    if (written) written(heardPlanes.data(), chunk.frames);
  }

  // The closed Ogg file read back as a player decodes it: each decoded sample a 16-bit decoder would
  // clip is counted, and written sees what is heard.
  void decodeVorbis(const std::function<void()>& poll) {
    OpenFile in;
    SF_INFO info{};
    in.file = sf_open(tempPath.c_str(), SFM_READ, &info);
    if (in.file == nullptr) throw failure(path, "cannot read back: " + cleanMessage(sf_strerror(nullptr)));
    if (static_cast<std::size_t>(info.channels) != channels) throw failure(path, "cannot read back: channels differ");
    std::vector<float> interleaved(kReadFrames * channels);
    std::vector<std::vector<float>> planar(channels, std::vector<float>(kReadFrames));
    std::vector<const float*> planes(channels);
    for (std::size_t c = 0; c < channels; ++c) planes[c] = planar[c].data();
    for (;;) {
      if (poll) poll();
      const sf_count_t got = sf_readf_float(in.file, interleaved.data(), static_cast<sf_count_t>(kReadFrames));
      if (got < 0 || sf_error(in.file) != SF_ERR_NO_ERROR)
        throw failure(path, "cannot read back: " + cleanMessage(sf_strerror(in.file)));
      if (got == 0) break;
      const auto frames = static_cast<std::size_t>(got);
      for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
          const float y = interleaved[i * channels + c];
          planar[c][i] = y;
          const double v = std::nearbyint(static_cast<double>(y) * 32768.0);
          if (v < -32768.0 || v > 32767.0) ++tally.clipped[c];
        }
      }
      if (written) written(planes.data(), frames);
    }
  }

  void check(sf_count_t done, std::size_t wanted) {
    if (done == static_cast<sf_count_t>(wanted)) return;
    throw failure(path, "cannot write: " + cleanMessage(sf_strerror(out.file)));
  }
};

std::size_t ConversionTally::clippedTotal() const {
  std::size_t total = 0;
  for (std::size_t n : clipped) total += n;
  return total;
}

AudioFileWriter::AudioFileWriter(const std::string& path, double sampleRate, int channels, OutputFormat format,
                                 WrittenFrames written)
    : impl(std::make_unique<Impl>()) {
  const ContainerDef& container = containerFor(path);
  impl->path = path;
  impl->bits = pcmBits(container, format.bits, path);
  impl->vorbis = container.vorbis;
  if (channels < 1) throw failure(path, "no channels to write");
  const double rate = std::round(sampleRate);
  if (!(rate >= 1 && rate <= 1e7)) throw failure(path, "unsupported sample rate");

  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  info.format = sndfileFormat(container, impl->bits);
  if (!sf_format_check(&info))
    throw failure(path, "the format cannot hold " + std::to_string(channels) + " channels at " +
                            std::to_string(info.samplerate) + " Hz");

  impl->createTemp();
  impl->out.file = sf_open_fd(impl->out.fd, SFM_WRITE, &info, SF_FALSE);
  if (impl->out.file == nullptr) throw failure(path, "cannot write: " + cleanMessage(sf_strerror(nullptr)));
  impl->channels = static_cast<std::size_t>(channels);
  if (impl->bits == 0)
    impl->floats.resize(FrameChunk::kCapacity * impl->channels);
  else
    impl->ints.resize(FrameChunk::kCapacity * impl->channels);
  impl->tally.clips = impl->bits != 0 || impl->vorbis;
  impl->tally.decoded = impl->vorbis;
  impl->tally.clipped.assign(impl->channels, 0);
  impl->tally.peak.assign(impl->channels, 0.0f);
  impl->written = std::move(written);
  if (impl->written && impl->bits != 0) impl->heard.assign(impl->channels, std::vector<float>(FrameChunk::kCapacity));
  for (const std::vector<float>& plane : impl->heard) impl->heardPlanes.push_back(plane.data());
  impl->heardPlanes.resize(impl->channels);
  impl->pending = impl->freshChunk();
  impl->worker = std::make_unique<SerialWorker>();
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::write(const float* const* channels, std::size_t frames) {
  if (impl->finished || impl->failed) throw failure(impl->path, "write after the file was closed");
  for (std::size_t done = 0; done < frames;) {
    done += impl->pending->append(channels, done, frames - done);
    if (impl->pending->full()) impl->submit();
  }
}

void AudioFileWriter::finish(const std::function<void()>& poll) {
  if (impl->finished) return;
  if (impl->failed) throw failure(impl->path, "cannot finish a failed write");
  try {
    impl->submit();
    impl->worker->drain();
  } catch (...) {
    impl->failed = true;
    throw;
  }
  // Complete and closed before the rename, so path holds either the old file or the whole new one.
  // No fsync: it would cost about a tenth of a minute-long render, and durability across a power
  // cut is the file system's (ext4 and its kin write out a file renamed over another before the rename).
  std::string error;
  if (const int rc = sf_close(impl->out.file); rc != 0) error = cleanMessage(sf_error_number(rc));
  impl->out.file = nullptr;
  if (const std::string closeError = impl->out.close(); error.empty()) error = closeError;
  if (!error.empty()) {
    impl->failed = true;
    throw failure(impl->path, "cannot write: " + error);
  }
  if (impl->vorbis) {
    try {
      impl->decodeVorbis(poll);
    } catch (...) {
      impl->failed = true;
      throw;
    }
  }
  impl->finished = true;
}

void AudioFileWriter::commit() {
  if (impl->committed) return;
  finish();
  if (::rename(impl->tempPath.c_str(), impl->path.c_str()) != 0) {
    impl->failed = true;
    throw failure(impl->path, std::string("cannot write: ") + std::strerror(errno));
  }
  impl->committed = true;
}

std::string AudioFileWriter::sampleFormat() const {
  if (impl->vorbis) return "Ogg Vorbis";
  return impl->bits == 0 ? "32-bit float" : std::to_string(impl->bits) + "-bit PCM";
}

const ConversionTally& AudioFileWriter::conversion() const { return impl->tally; }

}  // namespace host
