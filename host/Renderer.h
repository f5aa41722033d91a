// Rendering block by block as a host does: the unit pulls its input through the render callback, which
// supplies the next frames from the input frames it is given (silence outside them), and renders into the
// host's own output buffers. With automation, a block is rendered in as many calls as its events cut it
// into, each event scheduled with the call that starts at its frame.
//
// Main thread: the program renders on the thread that set the unit up.
#pragma once

#include "Automation.h"
#include "InputFrames.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/RealTime.h>

#include <cstddef>
#include <vector>

namespace host {

class BlockRenderer {
 public:
  // Installs the render callback on the unit's input. input (and automation, when given) must outlive the
  // renderer; maxFrames is the most frames one call may ask for (the unit's maximum frame count at most).
  // The owner of input may move it on between blocks: each render must find in it the block's frames, as
  // far as the input has them.
  BlockRenderer(AudioUnit unit, const InputFrames& input, unsigned maxFrames, Automation* automation = nullptr);
  // Clears the render callback.
  ~BlockRenderer();
  BlockRenderer(const BlockRenderer&) = delete;
  BlockRenderer& operator=(const BlockRenderer&) = delete;

  // One block of frames frames (1 to maxFrames): one render call, or one per stretch between the
  // automation's events. Throws HostError (1) with the unit's status.
  void render(unsigned frames);
  // One buffer per channel holding the last call's frames; owned by the renderer.
  const float* const* output() const { return outputPointers.data(); }
  unsigned channels() const { return static_cast<unsigned>(outputs.size()); }
  std::size_t framesRendered() const { return rendered; }

 private:
  // The unit's input pull: copies the next frames from the input frames, zeros where they hold none.
  static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                              UInt32 bus, UInt32 frames, AudioBufferList* data) ORU_RTSAFE;
  // One render call into the output buffers from offset on.
  void renderCall(unsigned offset, unsigned frames);

  AudioUnit unit;
  const InputFrames& input;
  unsigned maxFrames;
  Automation* automation;
  std::size_t rendered = 0;  // frames rendered so far, the next call's sample time
  std::vector<std::vector<float>> outputs;
  std::vector<const float*> outputPointers;
  std::vector<unsigned char> listBytes;  // the output AudioBufferList with one buffer per channel
};

}  // namespace host
