// Matched filter design: responses measured from the coefficients (|H(e^jW)| against the analog
// |H(jw)|) and by running sines through Biquad::step, plus the engine's detector high-pass and
// loudness weighting against their intended shapes.
#include "FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace oru {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

double toDb(double lin) { return 20.0 * std::log10(lin); }

// |H(jw)| of the prototype, w in radians per second.
double analogMag(const Analog2& p, double w) {
  const Complex s(0.0, w);
  return std::abs((p.b2 * s * s + p.b1 * s + p.b0) / (p.a2 * s * s + p.a1 * s + p.a0));
}

// |H(e^jW)| of a section, W in radians per sample.
double digitalMag(double b0, double b1, double b2, double a1, double a2, double bigW) {
  const Complex zi = std::polar(1.0, -bigW);
  return std::abs((b0 + b1 * zi + b2 * zi * zi) / (1.0 + a1 * zi + a2 * zi * zi));
}
double digitalMag(const Biquad& b, double bigW) { return digitalMag(b.b0, b.b1, b.b2, b.a1, b.a2, bigW); }

double radPerSample(double hz, double fs) { return 2.0 * kPi * hz / fs; }

// Where the design actually matches: the fraction fMatch / fs is held in single precision.
double matchRadPerSample(double fMatch, double fs) {
  return 2.0 * kPi * static_cast<double>(static_cast<float>(fMatch / fs));
}

Biquad designed(const Analog2& proto, double fs, double fMatch) {
  Biquad b;
  b.designMatched(proto, fs, fMatch);
  return b;
}

bool sameCoefficients(const Biquad& x, const Biquad& y) {
  return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

// Linear magnitudes agree to rounding: relative where the response is not zero.
void expectSameMagnitude(double digital, double analog, const std::string& where) {
  EXPECT_NEAR(digital, analog, 1e-9 * analog + 1e-12) << where;
}

Analog2 lowPass(double f0Hz, double q) {
  const double w = 2.0 * kPi * f0Hz;
  return Analog2{.b2 = 0, .b1 = 0, .b0 = w * w, .a2 = 1, .a1 = w / q, .a0 = w * w};
}

Analog2 bell(double f0Hz, double q, double gainDb) {
  const double w = 2.0 * kPi * f0Hz;
  const double a = std::pow(10.0, gainDb / 40.0);
  return Analog2{.b2 = 1, .b1 = a * w / q, .b0 = w * w, .a2 = 1, .a1 = w / (a * q), .a0 = w * w};
}

// Prototype with w0 and damping given directly: H(s) = w0^2 / (s^2 + 2 damping w0 s + w0^2).
Analog2 poles(double w0, double damping) {
  return Analog2{.b2 = 0, .b1 = 0, .b0 = w0 * w0, .a2 = 1, .a1 = 2.0 * damping * w0, .a0 = w0 * w0};
}

// Gain in dB of a sine through the sections in cascade, each output rounded to single precision as
// the engine does. Least-squares fit of sine and cosine over whole samples after a settling time.
double measuredGainDb(std::vector<Biquad> sections, double fs, double hz, double settleSeconds,
                      double measureSeconds) {
  for (Biquad& s : sections) s.z1 = s.z2 = 0;
  const auto settle = static_cast<long>(settleSeconds * fs);
  const long total = settle + static_cast<long>(measureSeconds * fs);
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (long n = 0; n < total; ++n) {
    const double phase = 2.0 * kPi * hz * static_cast<double>(n) / fs;
    float v = static_cast<float>(std::sin(phase));
    for (Biquad& s : sections) v = static_cast<float>(s.step(v));
    if (n < settle) continue;
    const double sn = std::sin(phase);
    const double cs = std::cos(phase);
    ss += sn * sn;
    cc += cs * cs;
    sc += sn * cs;
    ys += v * sn;
    yc += v * cs;
  }
  const double det = ss * cc - sc * sc;
  const double inPhase = (ys * cc - yc * sc) / det;
  const double quadrature = (yc * ss - ys * sc) / det;
  return toDb(std::hypot(inPhase, quadrature));
}

// Largest |difference| in dB between two responses over a log sweep, 100 points per decade.
template <typename F, typename G>
double maxDifferenceDb(F&& ours, G&& theirs, double fromHz, double toHz, double* atHz = nullptr) {
  double worst = 0;
  for (double f = fromHz; f <= toHz * 1.0000001; f *= std::pow(10.0, 0.01)) {
    const double d = std::fabs(toDb(ours(f)) - toDb(theirs(f)));
    if (d > worst) {
      worst = d;
      if (atHz) *atHz = f;
    }
  }
  return worst;
}

// ---------------------------------------------------------------------------------------------------
// The three match points

struct MatchCase {
  const char* name;
  Analog2 proto;
  double fs;
  double fMatch;
};

TEST(FilterDesign, DigitalMagnitudeEqualsAnalogAtDcNyquistAndMatchPoint) {
  const std::vector<MatchCase> cases = {
      {"loudness shelf 44.1k", loudnessShelf(), 44100, kLoudnessShelfMatchHz},
      {"loudness shelf 48k", loudnessShelf(), 48000, kLoudnessShelfMatchHz},
      {"loudness shelf 96k", loudnessShelf(), 96000, kLoudnessShelfMatchHz},
      {"bell 1k -6 dB 44.1k", bell(1000, 1, -6), 44100, 1000},
      {"bell 12k +9 dB 48k", bell(12000, 3, 9), 48000, 12000},
      {"bell 12k +9 dB 96k", bell(12000, 3, 9), 96000, 12000},
      {"low-pass 10k 44.1k", lowPass(10000, 0.7), 44100, 10000},
      {"low-pass 10k 48k", lowPass(10000, 0.7), 48000, 10000},
      {"low-pass 18k matched at 15k", lowPass(18000, 0.7), 48000, 15000},
      {"detector second 2k 44.1k", detectorHighPassSecond(2000), 44100, 2000},
      {"detector second 500 96k", detectorHighPassSecond(500), 96000, 500},
  };
  for (const MatchCase& c : cases) {
    const Biquad b = designed(c.proto, c.fs, c.fMatch);
    const double bigW = matchRadPerSample(c.fMatch, c.fs);
    const std::string name = c.name;
    expectSameMagnitude(digitalMag(b, 0.0), analogMag(c.proto, 0.0), name + " at 0 Hz");
    expectSameMagnitude(digitalMag(b, kPi), analogMag(c.proto, kPi * c.fs), name + " at Nyquist");
    expectSameMagnitude(digitalMag(b, bigW), analogMag(c.proto, bigW * c.fs), name + " at match");
  }
}

TEST(FilterDesign, MatchBelowTwoThousandthsOfTheRateMovesUpToIt) {
  // 60 Hz at 48 kHz is 0.00125 fs: the design matches at 96 Hz, so 60, 30 and 0 Hz give the same
  // section as 96 Hz, and 97 Hz gives another.
  const Analog2 proto = detectorHighPassSecond(60);
  const double fs = 48000;
  const Biquad at60 = designed(proto, fs, 60);
  EXPECT_TRUE(sameCoefficients(at60, designed(proto, fs, 96)));
  EXPECT_TRUE(sameCoefficients(at60, designed(proto, fs, 30)));
  EXPECT_TRUE(sameCoefficients(at60, designed(proto, fs, 0)));
  EXPECT_FALSE(sameCoefficients(at60, designed(proto, fs, 97)));

  const double at96 = matchRadPerSample(96, fs);
  EXPECT_NEAR(toDb(digitalMag(at60, at96)), toDb(analogMag(proto, at96 * fs)), 1e-8);
  // At the requested 60 Hz the section is close (tens of micro-dB) but not matched.
  const double off60 = toDb(digitalMag(at60, radPerSample(60, fs))) - toDb(analogMag(proto, 2 * kPi * 60));
  EXPECT_GT(std::fabs(off60), 1e-6);
  EXPECT_LT(std::fabs(off60), 1e-3);
}

TEST(FilterDesign, HighPassWithUnreachableMatchTakesTheDoubleZeroAtDc) {
  // For the loudness high-pass and the detector's first section the magnitude wanted at the match
  // point lies below what any numerator with a zero at DC gives, so the fit settles on the double
  // zero (1 - z^-1)^2, whatever the match frequency (38 Hz limited to 96 Hz, or well above).
  struct Case {
    const char* name;
    Analog2 proto;
    double fMatch;
  };
  const std::vector<Case> cases = {
      {"loudness high-pass", loudnessHighPass(), kLoudnessHighPassMatchHz},
      {"detector first 60 Hz", detectorHighPassFirst(60), 60},
  };
  const double fs = 48000;
  for (const Case& c : cases) {
    const Biquad b = designed(c.proto, fs, c.fMatch);
    EXPECT_TRUE(sameCoefficients(b, designed(c.proto, fs, 96))) << c.name;
    EXPECT_TRUE(sameCoefficients(b, designed(c.proto, fs, 1000))) << c.name;
    EXPECT_NEAR(b.b1, -2.0 * b.b0, 1e-14) << c.name;
    EXPECT_NEAR(b.b2, b.b0, 1e-14) << c.name;
    for (double hz : {c.fMatch, 96.0}) {
      const double errDb = toDb(digitalMag(b, radPerSample(hz, fs))) - toDb(analogMag(c.proto, 2 * kPi * hz));
      EXPECT_LT(std::fabs(errDb), 1e-4) << c.name << " at " << hz << " Hz";
    }
  }
}

TEST(FilterDesign, MatchAboveFortySixHundredthsOfTheRateMovesDownToIt) {
  struct Case {
    const char* name;
    Analog2 proto;
  };
  const std::vector<Case> cases = {{"low-pass 18k", lowPass(18000, 0.7)}, {"bell 15k", bell(15000, 2, 6)}};
  const double fs = 48000;
  for (const Case& c : cases) {
    const Biquad at46 = designed(c.proto, fs, 0.46 * fs);
    EXPECT_TRUE(sameCoefficients(at46, designed(c.proto, fs, 0.5 * fs))) << c.name;
    EXPECT_TRUE(sameCoefficients(at46, designed(c.proto, fs, 0.7 * fs))) << c.name;
    EXPECT_TRUE(sameCoefficients(at46, designed(c.proto, fs, 10.0 * fs))) << c.name;
    EXPECT_FALSE(sameCoefficients(at46, designed(c.proto, fs, 0.45 * fs))) << c.name;
    const double bigW = 2.0 * kPi * 0.46;
    EXPECT_NEAR(toDb(digitalMag(at46, bigW)), toDb(analogMag(c.proto, bigW * fs)), 1e-5) << c.name;
  }
}

TEST(FilterDesign, MatchPointIsHeldAsASinglePrecisionFractionOfTheRate) {
  // Match frequencies whose fractions of the rate round to the same float give the same section;
  // one float step further gives another.
  const Analog2 proto = lowPass(18000, 0.7);
  const double fs = 48000;
  const float ratio = 0.3f;
  const Biquad b = designed(proto, fs, static_cast<double>(ratio) * fs);
  EXPECT_TRUE(sameCoefficients(b, designed(proto, fs, static_cast<double>(ratio) * fs * (1 + 1e-9))));
  EXPECT_TRUE(sameCoefficients(b, designed(proto, fs, static_cast<double>(ratio) * fs * (1 - 1e-9))));
  const float nextRatio = std::nextafter(ratio, 1.0f);
  EXPECT_FALSE(sameCoefficients(b, designed(proto, fs, static_cast<double>(nextRatio) * fs)));
}

// ---------------------------------------------------------------------------------------------------
// Poles

TEST(FilterDesign, PolesAreMappedExactlyAndLimitedTo0475OfTheRate) {
  struct Case {
    const char* name;
    double f0OverFs;
    double damping;
  };
  const std::vector<Case> cases = {
      {"complex, below the limit", 0.30, 0.25},  {"complex, just above", 0.49, 0.25},
      {"complex, far above", 3.0, 0.25},         {"real, below the limit", 0.05, 2.0},
      {"real, above the limit", 0.8, 2.0},       {"double, below the limit", 0.01, 1.0},
      {"double, above the limit", 0.6, 1.0},
  };
  const double fs = 48000;
  const double t = 1.0 / fs;
  for (const Case& c : cases) {
    const double w0 = 2.0 * kPi * c.f0OverFs * fs;
    const Biquad b = designed(poles(w0, c.damping), fs, 1000);
    const double wp = std::min(w0, 0.95 * kPi * fs);
    // Analog poles at the limited frequency, mapped by z = exp(s T).
    const Complex root = std::sqrt(Complex(c.damping * c.damping - 1.0, 0.0));
    const Complex p1 = std::exp((-c.damping + root) * wp * t);
    const Complex p2 = std::exp((-c.damping - root) * wp * t);
    EXPECT_NEAR(b.a1, -(p1 + p2).real(), 1e-12) << c.name;
    EXPECT_NEAR(b.a2, (p1 * p2).real(), 1e-12) << c.name;
  }

  // Above the limit a complex pair sits exactly at 0.475 fs: radius exp(-damping 0.95 pi), angle
  // sqrt(1 - damping^2) 0.95 pi radians per sample.
  for (double f0OverFs : {0.49, 3.0}) {
    const double damping = 0.25;
    const Biquad b = designed(poles(2.0 * kPi * f0OverFs * fs, damping), fs, 1000);
    const double radius = std::sqrt(b.a2);
    const double angle = std::acos(-b.a1 / (2.0 * radius));
    EXPECT_NEAR(radius, std::exp(-damping * 0.95 * kPi), 1e-12);
    EXPECT_NEAR(angle, std::sqrt(1.0 - damping * damping) * 0.95 * kPi, 1e-12);
  }
}

TEST(FilterDesign, DampingExactlyOneGivesTheDoubleRealPole) {
  // a1 = 2 a2 w0 exactly: the real-pole branch with r = 0, a double pole at exp(-w0 T), so
  // A(z) = (1 - exp(-w0 T) z^-1)^2. Just below and above 1 the poles move continuously.
  const double fs = 48000;
  for (double w0 : {1000.0, 2.0 * kPi * 38.0, 0.95 * kPi * fs, 2.0 * kPi * 30000.0}) {
    const double wp = std::min(w0, 0.95 * kPi * fs);
    const Analog2 proto{.b2 = 0, .b1 = 0, .b0 = w0 * w0, .a2 = 1, .a1 = 2.0 * w0, .a0 = w0 * w0};
    const Biquad b = designed(proto, fs, 1000);
    const double e = std::exp(-wp / fs);
    EXPECT_NEAR(b.a1, -2.0 * e, 1e-14) << w0;
    EXPECT_NEAR(b.a2, e * e, 1e-14) << w0;
    for (double damping : {1.0 - 1e-9, 1.0 + 1e-9}) {
      const Biquad near = designed(poles(w0, damping), fs, 1000);
      EXPECT_NEAR(near.a1, b.a1, 1e-8) << w0 << " damping " << damping;
      EXPECT_NEAR(near.a2, b.a2, 1e-8) << w0 << " damping " << damping;
    }
  }

  // The loudness high-pass (quality factor 0.5) is such a double pole.
  const Biquad hp = designed(loudnessHighPass(), fs, kLoudnessHighPassMatchHz);
  const double e = std::exp(-std::sqrt(loudnessHighPass().a0) / fs);
  EXPECT_NEAR(hp.a1, -2.0 * e, 1e-12);
  EXPECT_NEAR(hp.a2, e * e, 1e-12);
}

// ---------------------------------------------------------------------------------------------------
// Zero at DC and state

TEST(FilterDesign, HighPassSectionsHaveAnExactZeroAtDc) {
  std::vector<MatchCase> cases;
  for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
    cases.push_back({"loudness high-pass", loudnessHighPass(), fs, kLoudnessHighPassMatchHz});
    for (double fc : {20.6, 60.0, 120.0, 250.0, 500.0}) {
      cases.push_back({"detector first", detectorHighPassFirst(fc), fs, fc});
      cases.push_back({"detector second", detectorHighPassSecond(fc), fs, fc});
    }
  }
  for (const MatchCase& c : cases) {
    const Biquad b = designed(c.proto, c.fs, c.fMatch);
    const double scale = std::fabs(b.b0) + std::fabs(b.b1) + std::fabs(b.b2);
    EXPECT_LE(std::fabs(b.b0 + b.b1 + b.b2), 4e-16 * scale) << c.name << " " << c.fMatch << " Hz at " << c.fs;
  }

  // A step through the lowest detector cascade (20.6 Hz at 192 kHz, the slowest) settles to nothing.
  const double fs = 192000;
  std::vector<Biquad> cascade = {designed(detectorHighPassFirst(20.6), fs, 20.6),
                                 designed(detectorHighPassSecond(20.6), fs, 20.6)};
  float y = 0;
  for (int n = 0; n < static_cast<int>(2 * fs); ++n) {
    y = 1.0f;
    for (Biquad& s : cascade) y = static_cast<float>(s.step(y));
  }
  EXPECT_LT(std::fabs(y), 1e-9f);
}

TEST(FilterDesign, RedesignKeepsTheSectionState) {
  const double fs = 48000;
  Biquad b = designed(detectorHighPassFirst(60), fs, 60);
  for (int n = 0; n < 100; ++n) b.step(std::sin(0.05 * n));
  const double z1 = b.z1;
  const double z2 = b.z2;
  ASSERT_NE(z1, 0.0);
  ASSERT_NE(z2, 0.0);
  const Biquad before = b;
  b.designMatched(detectorHighPassFirst(250), fs, 250);
  EXPECT_FALSE(sameCoefficients(b, before));
  EXPECT_EQ(b.z1, z1);
  EXPECT_EQ(b.z2, z2);
}

// ---------------------------------------------------------------------------------------------------
// The engine's filters

TEST(FilterDesign, DetectorHighPassIsButterworthLikeFourthOrder) {
  // Quality factors 0.54 and 1.31: -3.0 dB at the cutoff, 24 dB per octave below, flat above.
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (double fc : {21.0, 60.0, 120.0, 500.0}) {
      const Biquad first = designed(detectorHighPassFirst(fc), fs, fc);
      const Biquad second = designed(detectorHighPassSecond(fc), fs, fc);
      const auto gainDb = [&](double hz) {
        const double w = radPerSample(hz, fs);
        return toDb(digitalMag(first, w) * digitalMag(second, w));
      };
      const std::string where = std::to_string(fc) + " Hz at " + std::to_string(fs);
      EXPECT_NEAR(gainDb(fc), -3.0, 0.05) << where;
      EXPECT_NEAR(gainDb(fc / 4) - gainDb(fc / 8), 24.0, 0.3) << where;
      EXPECT_NEAR(gainDb(fc / 8) - gainDb(fc / 16), 24.0, 0.3) << where;
      EXPECT_NEAR(gainDb(2 * fc), 0.0, 0.05) << where;
      EXPECT_NEAR(gainDb(10 * fc), 0.0, 1e-3) << where;
    }
  }
}

TEST(FilterDesign, DetectorHighPassRunThroughStepShowsTheSameResponse) {
  const double fs = 48000;
  const double fc = 120;
  const std::vector<Biquad> cascade = {designed(detectorHighPassFirst(fc), fs, fc),
                                       designed(detectorHighPassSecond(fc), fs, fc)};
  const auto designedDb = [&](double hz) {
    const double w = radPerSample(hz, fs);
    return toDb(digitalMag(cascade[0], w) * digitalMag(cascade[1], w));
  };
  for (double hz : {15.0, 30.0, 60.0, 120.0, 1000.0}) {
    const double measured = measuredGainDb(cascade, fs, hz, 0.5, 1.0);
    EXPECT_NEAR(measured, designedDb(hz), 0.01) << hz << " Hz";
  }
  EXPECT_NEAR(measuredGainDb(cascade, fs, fc, 0.5, 1.0), -3.0, 0.05);
  const double octaveDb = measuredGainDb(cascade, fs, 30, 0.5, 1.0) - measuredGainDb(cascade, fs, 15, 0.5, 1.0);
  EXPECT_NEAR(octaveDb, 24.0, 0.3);
}

TEST(FilterDesign, LoudnessPrototypesHaveTheirStatedCornersAndQualities) {
  // Shelf: +4 dB, corner sqrt(a0), quality factor 0.71, b1 = sqrt(b2) a1. High-pass: 38 Hz, Q 0.5.
  const Analog2 shelf = loudnessShelf();
  EXPECT_NEAR(shelf.b2, std::pow(10.0, 4.0 / 20.0), 1e-15);
  EXPECT_NEAR(std::sqrt(shelf.a0), 11850.8, 0.05);
  EXPECT_EQ(shelf.b0, shelf.a0);
  EXPECT_EQ(shelf.a2, 1.0);
  EXPECT_NEAR(shelf.a1, std::sqrt(shelf.a0) / 0.71, 1e-9);
  EXPECT_NEAR(shelf.b1, std::sqrt(shelf.b2) * shelf.a1, 1e-9);

  const Analog2 hp = loudnessHighPass();
  const double w = 2.0 * kPi * 38.0;
  EXPECT_EQ(hp.b2, 1.0);
  EXPECT_EQ(hp.b1, 0.0);
  EXPECT_EQ(hp.b0, 0.0);
  EXPECT_EQ(hp.a2, 1.0);
  EXPECT_NEAR(hp.a0, w * w, 1e-9);
  EXPECT_NEAR(hp.a1, w / 0.5, 1e-9);
}

// The published 48 kHz coefficients of the two stages of the K weighting (ITU-R BS.1770).
double standardStage1(double hz) {
  return digitalMag(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                    0.73248077421585, radPerSample(hz, 48000));
}
double standardStage2(double hz) {
  return digitalMag(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, radPerSample(hz, 48000));
}

TEST(FilterDesign, LoudnessShelfStaysWithinHalfADecibelOfTheStandardAt48k) {
  const double fs = 48000;
  const Biquad shelf = designed(loudnessShelf(), fs, kLoudnessShelfMatchHz);
  const auto ours = [&](double hz) { return digitalMag(shelf, radPerSample(hz, fs)); };
  // Measured: 0.447 dB at about 1.59 kHz, where the standard's shelf rises earlier.
  EXPECT_LT(maxDifferenceDb(ours, standardStage1, 20, 20000), 0.5);
  EXPECT_LT(maxDifferenceDb(ours, standardStage1, 20, 300), 0.05);
  EXPECT_LT(maxDifferenceDb(ours, standardStage1, 8000, 20000), 0.02);

  // Half the +4 dB at the match point, the full shelf towards Nyquist, nothing at DC.
  EXPECT_NEAR(toDb(ours(kLoudnessShelfMatchHz)), 2.0, 0.005);
  EXPECT_NEAR(toDb(ours(23999)), 4.0, 0.005);
  EXPECT_NEAR(toDb(digitalMag(shelf, 0.0)), 0.0, 1e-9);
}

TEST(FilterDesign, LoudnessWeightingCascadeFollowsTheStandardAt48k) {
  const double fs = 48000;
  const std::vector<Biquad> k = {designed(loudnessShelf(), fs, kLoudnessShelfMatchHz),
                                 designed(loudnessHighPass(), fs, kLoudnessHighPassMatchHz)};
  const auto ours = [&](double hz) {
    const double w = radPerSample(hz, fs);
    return digitalMag(k[0], w) * digitalMag(k[1], w);
  };
  const auto theirs = [](double hz) { return standardStage1(hz) * standardStage2(hz); };
  const auto ourHighPass = [&](double hz) { return digitalMag(k[1], radPerSample(hz, fs)); };
  // Measured: the cascade differs by at most 0.490 dB (at about 1.59 kHz, mostly the shelf's share);
  // the high-pass alone by at most 0.043 dB (the standard's stage 2 sits +0.043 dB high up top).
  EXPECT_LT(maxDifferenceDb(ours, theirs, 20, 20000), 0.5);
  EXPECT_LT(maxDifferenceDb(ourHighPass, standardStage2, 20, 20000), 0.05);

  // Run through step, the weighting shows its designed gains.
  for (double hz : {25.0, 100.0, 1000.0, 1681.0, 10000.0}) {
    EXPECT_NEAR(measuredGainDb(k, fs, hz, 0.5, 1.0), toDb(ours(hz)), 0.01) << hz << " Hz";
  }
}

}  // namespace
}  // namespace oru
