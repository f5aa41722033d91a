#pragma once

#include <cstdint>

namespace oru {

// The controls of one render slice, read once from the parameter store at the start of the slice.
// The engine limits every field to its working range itself.
struct SorvantaParams {
  float threshold = -20.0f;  // dB
  float ratio = 2.0f;        // x:1
  float attackMs = 10.0f;
  float releaseMs = 120.0f;
  float kneeDb = 8.0f;
  float scHpfHz = 60.0f;     // detector high-pass cutoff
  float outputDb = 0.0f;
  float mixPct = 100.0f;     // 100 = fully compressed
  bool autoRelease = true;
  bool lookAhead = false;
  bool stereoLink = true;
  bool midSide = false;
  bool autoGain = false;
  float peakCrestDb = 3.2f;
  float releasePeakMs = 83.0f;
  bool delta = false;
  bool learn = false;
  int32_t learnHit = 0;      // request counter: a change asks for a new capture
};

}  // namespace oru
