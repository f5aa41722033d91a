// What the LEARN display proposes over a captured hit: the attack marker ATTACK after the trigger, the
// release marker ATTACK + RELEASE after it, and the threshold lines at THRESHOLD + PEAK CREST on the hit's
// envelope (the sample level at which the peak branch starts to compress). The panel draws these and the
// host program reports them, so both read them from here.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace contract {

struct LearnProposal {
  double thresholdDb;     // THRESHOLD
  double attackMs;        // ATTACK
  double releaseMs;       // RELEASE
  double attackSeconds;   // the attack marker, after the trigger
  double releaseSeconds;  // the release marker, after the trigger
  double lineDb;          // the threshold lines, dBFS of the hit's envelope
  double lineLevel;       // the same, linear (above 1 when the lines would lie past full scale)
};

inline LearnProposal learnProposal(double thresholdDb, double peakCrestDb, double attackMs, double releaseMs) {
  const double lineDb = thresholdDb + peakCrestDb;
  return {thresholdDb,     attackMs, releaseMs, attackMs / 1000, (attackMs + releaseMs) / 1000,
          lineDb,          std::pow(10.0, lineDb / 20)};
}

// ATTACK as the display writes it: two decimals below 1 ms ("0.50 ms"), none from there on ("10 ms").
inline std::string learnAttackText(double attackMs) {
  char text[64];
  std::snprintf(text, sizeof text, attackMs < 1 ? "%.2f ms" : "%.0f ms", attackMs);
  return text;
}

}  // namespace contract
