#include "FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oru {

namespace {

constexpr double kPi = std::numbers::pi;

// 0.95 pi: poles are kept below 0.475 fs so that they stay clear of the Nyquist frequency.
constexpr double kPoleLimitPerHz = 2.9845130209103035;

// The match point as a fraction of the rate. The ratio is held in single precision.
constexpr float kMinMatchRatio = 0.002f;
constexpr float kMaxMatchRatio = 0.46f;

constexpr double kMinDenominator = 1e-300;
constexpr double kMinB0 = 1e-30;

// |H(jw)|^2 of the prototype at w radians per second.
double analogSquaredMagnitude(const Analog2& p, double w) noexcept {
  const double w2 = w * w;
  const double numRe = p.b0 - p.b2 * w2;
  const double numIm = p.b1 * w;
  const double denRe = p.a0 - p.a2 * w2;
  const double denIm = p.a1 * w;
  const double den = std::max(denRe * denRe + denIm * denIm, kMinDenominator);
  return (numRe * numRe + numIm * numIm) / den;
}

// re^2 + im^2, but +infinity when either part is infinite (even if the other is not a number), so
// that a pole mapped to infinity counts as an infinitely large denominator.
double squaredMagnitude(double re, double im) noexcept {
  if (std::isinf(re) || std::isinf(im)) return HUGE_VAL;
  return re * re + im * im;
}

}  // namespace

// The poles are mapped exactly, z = exp(s T). The numerator is then fitted in the magnitude domain:
// for B(z) = b0 + b1 z^-1 + b2 z^-2 and p1 = sin^2(W/2), p0 = 1 - p1,
//   |B(e^jW)|^2 = (b0 + b1 + b2)^2 p0 + (b0 - b1 + b2)^2 p1 - 4 b0 b2 (4 p0 p1),
// so three targets (0 Hz, Nyquist, the match point) fix b0 + b1 + b2, b0 - b1 + b2 and b0 b2.
void Biquad::designMatched(const Analog2& proto, double fs, double fMatch) ORU_RTSAFE {
  const double t = 1.0 / fs;

  const double w0 = std::sqrt(proto.a0 / proto.a2);
  const double damping = proto.a1 / (2.0 * proto.a2 * w0);
  const double wp = std::min(kPoleLimitPerHz * fs, w0);

  double na1 = 0;
  double na2 = 0;
  if (damping < 1.0) {
    const double e = std::exp(-damping * wp * t);
    na2 = e * e;
    na1 = -2.0 * e * std::cos(std::sqrt(1.0 - damping * damping) * wp * t);
  } else {
    // Real poles; damping exactly 1 lands here with r = 0 (a double pole).
    const double r = std::sqrt(damping * damping - 1.0) * wp;
    const double e1 = std::exp((-damping * wp + r) * t);
    const double e2 = std::exp((-damping * wp - r) * t);
    na2 = e1 * e2;
    na1 = -(e1 + e2);
  }

  float ratio = static_cast<float>(fMatch / fs);
  ratio = std::fmin(std::fmax(ratio, kMinMatchRatio), kMaxMatchRatio);
  const double bigW = 2.0 * kPi * static_cast<double>(ratio);
  const double wm = fs * bigW;

  const double hm = analogSquaredMagnitude(proto, wm);
  const double h0 = (proto.b0 * proto.b0) / std::max(proto.a0 * proto.a0, kMinDenominator);
  const double hn = analogSquaredMagnitude(proto, kPi * fs);

  const double a0Sq = squaredMagnitude(1.0 + na1 + na2, 0.0);
  const double anSq = squaredMagnitude(1.0 - na1 + na2, 0.0);
  const double amSq = squaredMagnitude(1.0 + na1 * std::cos(bigW) + na2 * std::cos(2.0 * bigW),
                                       na1 * std::sin(bigW) + na2 * std::sin(2.0 * bigW));

  const double target0 = h0 * a0Sq;
  const double targetN = hn * anSq;
  const double targetM = hm * amSq;

  const double s = std::sin(bigW / 2.0);
  const double p1 = s * s;
  const double p0 = 1.0 - p1;
  const double p2 = 4.0 * p0 * p1;

  double q2 = (targetM - target0 * p0 - targetN * p1) / p2;

  const double r0 = std::sqrt(std::max(target0, 0.0));
  const double rn = std::sqrt(std::max(targetN, 0.0));
  const double h = (r0 + rn) / 2.0;
  // Below -h^2 no real numerator reaches the match target; take the nearest one that exists.
  q2 = std::max(q2, -h * h);

  b0 = (h + std::sqrt(std::max(h * h + q2, 0.0))) / 2.0;
  b1 = (r0 - rn) / 2.0;
  b2 = b0 > kMinB0 ? -q2 / (4.0 * b0) : 0.0;
  a1 = na1;
  a2 = na2;
}

Analog2 detectorHighPassFirst(double fcHz) noexcept {
  const double w = 2.0 * kPi * fcHz;
  return Analog2{.b2 = 1, .b1 = 0, .b0 = 0, .a2 = 1, .a1 = w / 0.54, .a0 = w * w};
}

Analog2 detectorHighPassSecond(double fcHz) noexcept {
  const double w = 2.0 * kPi * fcHz;
  return Analog2{.b2 = 1, .b1 = 0, .b0 = 0, .a2 = 1, .a1 = w / 1.31, .a0 = w * w};
}

// +4 dB above a corner of sqrt(a0) = 11850.8 rad/s, quality factor 0.71: b2 = 10^(4/20),
// a1 = sqrt(a0) / 0.71, b1 = sqrt(b2) a1.
Analog2 loudnessShelf() noexcept {
  return Analog2{.b2 = 1.5848931924611136,
                 .b1 = 21013.05673349919,
                 .b0 = 140441404.36079165,
                 .a2 = 1.0,
                 .a1 = 16691.264261281587,
                 .a0 = 140441404.36079165};
}

// 2 pi 38 rad/s, quality factor 0.5 (a double real pole).
Analog2 loudnessHighPass() noexcept {
  return Analog2{.b2 = 1.0, .b1 = 0, .b0 = 0, .a2 = 1.0, .a1 = 477.5220833456485, .a0 = 57006.835020692124};
}

}  // namespace oru
