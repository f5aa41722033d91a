// SORVANTA's Audio Unit: the product's tables and the adapter between the parameter store and the
// signal processor.
#pragma once

#include "SorvantaDSP.h"
#include "SorvantaParameters.h"

#include <AudioUnitBase.h>

class Sorvanta final : public oru::AudioUnitBase {
 public:
  Sorvanta(ComponentInstanceRecord* instanceHandle, const AudioComponentDescription& desc);
  ~Sorvanta() override;

  void prepare(double sampleRate, unsigned maxFrames, unsigned channels) override;
  void reset() override;
  // Render thread: one slice through the processor, then the meters into the read-only parameters.
  void process(const float* const* in, float* const* out, unsigned channels,
               unsigned frames) ORU_RTSAFE override;
  double latencySeconds() const override;
  unsigned customPropertySize(unsigned id) const override;
  // Any thread: copies the learn block for kLearnPropertyId; the render thread never waits for it.
  bool customProperty(unsigned id, void* dst) override;

 private:
  oru::SorvantaParams readParams() const noexcept;
  void writeMeters(unsigned channels) noexcept;

  oru::SorvantaDSP dsp;
};
