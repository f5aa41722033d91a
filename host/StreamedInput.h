// The input of a render read from its file as the render reaches it: the frames the next block needs
// and up to kChunkFrames beyond, so that however long the file, no more than a second or two of it is
// held. Each frame is read once, in order, and shown to the caller's function as it comes (the input's
// loudness is measured there).
//
// Main thread.
#pragma once

#include "AudioFile.h"
#include "InputFrames.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace host {

// Frames as they are read, planar.
using ReadFrames = std::function<void(const float* const* channels, std::size_t frames)>;

class StreamedInput {
 public:
  // Frames read at a time: about 1.4 s at 48 kHz.
  static constexpr std::size_t kChunkFrames = 65536;

  // reader must outlive the input, which reads on from where the reader is; maxFrames is the most one
  // hold may ask for. read, when given, sees every frame read.
  StreamedInput(AudioFileReader& reader, std::size_t maxFrames, ReadFrames read = {});

  // Makes frames() hold input frames [from, to), as far as the file has them, reading on when they are
  // not all there yet; frames before from are let go. from never goes back, and to - from is at most
  // maxFrames. Throws HostError (1) as the reader does.
  void hold(std::size_t from, std::size_t to);
  // Moves on with hold; for a renderer to read from.
  const InputFrames& frames() const { return window; }

 private:
  AudioFileReader& reader;
  ReadFrames read;
  std::size_t capacity;                        // frames per channel buffer
  std::vector<std::unique_ptr<float[]>> held;  // one buffer per channel
  std::vector<float*> fill;                    // where the next read goes
  InputFrames window;
};

}  // namespace host
