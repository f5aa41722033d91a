// Second-order filter sections designed from an analog prototype by matched pole mapping, with the
// zeros fitted so the digital magnitude equals the analog one at 0 Hz, at Nyquist and at one chosen
// frequency. Unlike the bilinear transform this keeps the response near Nyquist free of warping.
#pragma once

#include <oru/RealTime.h>

namespace oru {

// Analog prototype H(s) = (b2 s^2 + b1 s + b0) / (a2 s^2 + a1 s + a0), s in radians per second.
struct Analog2 {
  double b2 = 0, b1 = 0, b0 = 0;
  double a2 = 0, a1 = 0, a0 = 0;
};

// One transposed direct-form II section; a0 = 1 is implied. The default section passes its input.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0;
  double a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  // Overwrites the coefficients from proto at sample rate fs (Hz), matching the magnitude at fMatch
  // (Hz, limited to 0.002 .. 0.46 fs). The state z1, z2 is kept, so a redesign while running is smooth.
  // Render thread (the detector high-pass is redesigned by configure) or prepare.
  void designMatched(const Analog2& proto, double fs, double fMatch) ORU_RTSAFE;

  // One sample in double precision; users round the result to single precision. Render thread.
  double step(double x) ORU_RTSAFE {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Prototypes of the engine's filters -------------------------------------------------------------------
// Detector high-pass: two sections in cascade (quality factors 0.54 and 1.31, an approximately
// Butterworth fourth order), both matched at the cutoff fcHz.
Analog2 detectorHighPassFirst(double fcHz) noexcept;
Analog2 detectorHighPassSecond(double fcHz) noexcept;

// Loudness weighting: a +4 dB high shelf (matched at kLoudnessShelfMatchHz) then a 38 Hz high-pass
// (matched at kLoudnessHighPassMatchHz), approximating the K weighting of loudness measurement.
Analog2 loudnessShelf() noexcept;
Analog2 loudnessHighPass() noexcept;
inline constexpr double kLoudnessShelfMatchHz = 1681.0;
inline constexpr double kLoudnessHighPassMatchHz = 38.0;

}  // namespace oru
