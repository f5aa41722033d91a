// One LV2 instance: the component's plug-in class opened in process through its factory record and driven
// as a host drives it. The control ports are parameter writes through the parameter store (so clamping,
// non-finite values and the OUTPUT/AUTO GAIN lock behave as for any host's writes), run is render calls of
// at most the block length through AudioUnitRender, the enable port is the component's latency-aligned
// bypass, and the meters and the latency go out through the output ports after every run. The panel's
// requests on the control atom port are answered after the run's render calls, in the notify port, from the
// component's render-status and learn properties (StatusAtoms.h).
//
// The port values are the instance's whole state: the store always holds what writing every control port
// in turn would give, the lock switch before the parameter it locks.
//
// Threads, as LV2 classes them: create, activate and the destructor on the instantiation thread; connect
// and run on the audio thread, never allocating, locking or making a system call.
#pragma once

#include "PanelAtoms.h"
#include "Ports.h"

#include <AudioUnitBase.h>

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioToolbox.h>
#include <lv2/atom/atom.h>
#include <oru/RealTime.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace oru::lv2 {

class PluginInstance {
 public:
  // An instance of the component the factory makes, with `channels` inputs and outputs at sampleRate,
  // rendering at most blockFrames per call (the component's default when it refuses that), initialized,
  // speaking to the panel in the host's URIDs (all 0 without a URID map: the atom ports are inert). Null
  // when the component refuses the rate or the channel count, or anything fails; never throws.
  static PluginInstance* create(AudioComponentFactoryFunction factory, unsigned channels, double sampleRate,
                                unsigned blockFrames, const StatusURIDs& urids) noexcept;
  // Closes the component and lets go of what it left in the main queue.
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  PluginInstance(PluginInstance&&) = delete;
  PluginInstance& operator=(PluginInstance&&) = delete;

  // A port the plug-in does not have is ignored; null disconnects (see run).
  void connect(uint32_t port, void* data) ORU_RTSAFE;
  // A fresh start: the component's processing state cleared, the parameters kept.
  void activate() noexcept;
  // Any number of frames, in render calls of at most the block length, then the panel's answers. A control
  // input that is not connected leaves its parameter as it is, a missing audio input is silence, a missing
  // output is not written; so is a missing meter or latency port. Without a control atom port nothing is
  // asked; without a notify port nothing is answered.
  void run(uint32_t frames) ORU_RTSAFE;

  unsigned blockFrames() const noexcept { return maxFrames; }
  float latencyFrames() const noexcept { return latency; }

 private:
  PluginInstance(unsigned channelCount, unsigned blockLength, const StatusURIDs& urids) noexcept;
  bool open(AudioComponentFactoryFunction factory, double sampleRate);
  AudioUnit handle() noexcept { return &record; }

  void applyControls() ORU_RTSAFE;
  bool applyControl(uint32_t id, bool again) ORU_RTSAFE;
  void renderSlice(uint32_t start, uint32_t frames) ORU_RTSAFE;
  void publishOutputs() ORU_RTSAFE;
  void answerPanel(const PanelRequest& request, uint32_t frames) ORU_RTSAFE;
  // The component's input pull: the host's input port from the slice's start, or silence.
  static OSStatus pullInput(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* data) ORU_RTSAFE;

  const unsigned channels;
  unsigned maxFrames;
  float latency = 0.0f;  // frames, as the latency port reports them
  ComponentInstanceRecord record{};
  AudioUnitBase* unit = nullptr;  // the product object behind the record; null until Open succeeded

  std::array<float*, kMaxPortCount> ports{};  // the control and audio ports; the atom ports' entries stay null
  const LV2_Atom_Sequence* controlAtoms = nullptr;
  LV2_Atom_Sequence* notifyAtoms = nullptr;
  const StatusURIDs urids;
  // The last value written to each parameter, as bits, so that an unchanged port costs no write.
  std::array<uint32_t, contract::Param::Count> writtenBits{};
  std::array<bool, contract::Param::Count> written{};

  uint32_t sliceStart = 0;  // within the run call, for the pull
  uint64_t framesRendered = 0;
  // The output buffer list handed to AudioUnitRender, room for kMaxChannels buffers.
  alignas(AudioBufferList) std::array<unsigned char, offsetof(AudioBufferList, mBuffers) +
                                                         kMaxChannels * sizeof(AudioBuffer)> outputList{};
};

}  // namespace oru::lv2
