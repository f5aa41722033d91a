/*
 * Turns a finished RenderReport into readable text or one JSON object, writes the clipping
 * warning, and adds up the meter readings taken during the render. printReport chooses the form at
 * its start: the text goes through printLoudness and printLearn, the JSON through loudnessJson,
 * outputJson and learnJson. Both forms take the peak from peakBeforeConversion and the meter
 * figures from GainReductionTally, so a change there shows in both. The clipping phrases are
 * shared by the text report and the warning.
 */
#include "Report.h"

#include "JsonValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace host {

namespace {

// Used for the input as it is and for the output as a base to which outputJson adds its own keys,
// so a key added here appears in both.
Json loudnessJson(const LoudnessStats& s) {
  return {{"integrated_lufs", jsonNumber(s.integratedLufs)},
          {"loudness_range_lu", jsonNumber(s.loudnessRangeLu)},
          {"true_peak_dbtp", jsonNumber(s.truePeakDbtp)},
          {"sample_peak_dbfs", jsonNumber(s.samplePeakDbfs)}};
}

// "-14.2" with the unit, or "-inf" (silence) without decimals.
std::string figure(double value, const char* unit) {
  char text[48];
  if (std::isfinite(value)) {
    std::snprintf(text, sizeof text, "%7.1f %s", value, unit);
  } else {
    // Minus infinity prints as "-inf"; NaN fails the comparison with 0 and prints as "n/a", as
    // plus infinity does.
    std::snprintf(text, sizeof text, "%7s %s", value < 0 ? "-inf" : "n/a", unit);
  }
  return text;
}

void printLoudness(const char* label, const LoudnessStats& s) {
  // Each figure is 7 characters, a space and a unit of 4, which is why "LU" carries two spaces:
  // together they make the 12 columns of the headings in printReport.
  std::printf("  %-8s %s %s %s %s\n", label, figure(s.integratedLufs, "LUFS").c_str(),
              figure(s.loudnessRangeLu, "LU  ").c_str(), figure(s.truePeakDbtp, "dBTP").c_str(),
              figure(s.samplePeakDbfs, "dBFS").c_str());
}

double peakBeforeConversion(const ConversionTally& t) {
  // The largest channel peak is found in linear magnitude and converted to dB once. Starting from
  // 0 means a tally without channels gives the level of silence.
  float peak = 0;
  for (float p : t.peak) peak = std::max(peak, p);
  return toDb(peak);
}

// "+3.4 dBFS", "-0.2 dBFS", "-inf dBFS".
std::string dbfs(double db) {
  char text[32];
  if (std::isfinite(db))
    std::snprintf(text, sizeof text, "%+.1f dBFS", db);
  else
    std::snprintf(text, sizeof text, "%s dBFS", db < 0 ? "-inf" : "+inf");
  return text;
}

// "11023 samples (L 5512, R 5511)"; one channel: "11023 samples".
std::string clippedCounts(const ConversionTally& t) {
  std::string text = std::to_string(t.clippedTotal()) + (t.clippedTotal() == 1 ? " sample" : " samples");
  if (t.clipped.size() < 2) return text;
  text += " (";
  for (std::size_t c = 0; c < t.clipped.size(); ++c) {
    if (c > 0) text += ", ";
    // Two channels are called L and R, while more are numbered from 1: counts of 4, 0 and 3 give
    // "7 samples (1 4, 2 0, 3 3)".
    text += (t.clipped.size() == 2 ? std::string(c == 0 ? "L" : "R") : std::to_string(c + 1)) + " " +
            std::to_string(t.clipped[c]);
  }
  return text + ")";
}

// This one flag picks the Ogg wording in both clipCause and peakPhrase, so the cause and the peak
// named in a warning always speak of the same step.
bool vorbis(const RenderReport& r) { return r.conversion.decoded; }

// What clipped them: the conversion to integer samples, or for Ogg the decoders that make them.
std::string clipCause(const RenderReport& r) {
  return vorbis(r) ? "decoded to 16 bits, the Ogg Vorbis file clips" : "the " + r.sampleFormat + " conversion clipped";
}

// "peak before conversion +3.4 dBFS" (Ogg: before encoding).
std::string peakPhrase(const RenderReport& r) {
  return std::string(vorbis(r) ? "peak before encoding " : "peak before conversion ") +
         dbfs(peakBeforeConversion(r.conversion));
}

Json outputJson(const RenderReport& r) {
  Json output = loudnessJson(r.outputLoudness);
  output["sample_format"] = r.sampleFormat;
  const ConversionTally& t = r.conversion;
  // When t.clips is false the three keys stay but hold an empty Json, so a reader can tell
  // "clipping does not apply" from a count of 0.
  output["clipped_samples"] = t.clips ? Json(t.clippedTotal()) : Json();
  output["clipped_samples_per_channel"] = t.clips ? Json(t.clipped) : Json();
  output["peak_before_conversion_dbfs"] = t.clips ? jsonNumber(peakBeforeConversion(t)) : Json();
  return output;
}

Json learnJson(const LearnReport& l) {
  // Without a hit the proposal is left out, although RenderReadings::learn fills it in even then.
  if (!l.hit) return {{"hit", false}};
  const contract::LearnProposal& p = l.proposal;
  return {{"hit", true},
          {"hit_seconds", l.hitSeconds},
          {"attack_ms", jsonNumber(static_cast<float>(p.attackMs))},
          {"release_ms", jsonNumber(static_cast<float>(p.releaseMs))},
          {"threshold_db", jsonNumber(static_cast<float>(p.thresholdDb))},
          {"threshold_line_dbfs", jsonNumber(static_cast<float>(p.lineDb))},
          {"attack_marker_seconds", p.attackSeconds},
          {"release_marker_seconds", p.releaseSeconds},
          {"peak_dbfs", jsonNumber(l.peakDbfs)}};
}

void printLearn(const LearnReport& l) {
  if (!l.hit) {
    std::printf("  learn    no hit captured\n");
    return;
  }
  const contract::LearnProposal& p = l.proposal;
  // The line is left open here; the next printf adds the bracket and the line end.
  std::printf("  learn    hit at %.4f s: attack %s, release %.0f ms, threshold %.1f dB", l.hitSeconds,
              contract::learnAttackText(p.attackMs).c_str(), p.releaseMs, p.thresholdDb);
  std::printf(" (lines at %s, hit peak %s)\n", dbfs(p.lineDb).c_str(), dbfs(l.peakDbfs).c_str());
}

}  // namespace

// Example: -2 dB for 32 frames and then 0 dB for 96 make sum -64 over 128 frames, so the mean is
// -0.5 dB, the deepest -2 dB and the compressing share 32 / 128, or 25%.
void GainReductionTally::add(float meterDb, std::size_t readingFrames) {
  if (readingFrames == 0) return;
  // The first reading replaces the initial 0 rather than being compared with it. This tests
  // frames, so it has to come before frames is increased.
  deepest = frames == 0 ? meterDb : std::min(deepest, static_cast<double>(meterDb));
  sum += static_cast<double>(meterDb) * static_cast<double>(readingFrames);
  frames += readingFrames;
  // The comparison is strict: a reading of exactly -0.5 dB does not count as compressing.
  if (meterDb < -kCompressingDb) compressing += readingFrames;
}

void printReport(const RenderReport& r, bool json) {
  const GainReductionTally* gr = r.gainReduction ? &*r.gainReduction : nullptr;
  if (json) {
    Json report = {
        {"input", loudnessJson(r.inputLoudness)},
        {"output", outputJson(r)},
        {"gain_reduction_max_db", gr ? jsonNumber(gr->deepestDb()) : Json()},
        {"gain_reduction_mean_db", gr ? jsonNumber(gr->meanDb()) : Json()},
        {"compressing_share", gr ? jsonNumber(gr->compressingShare()) : Json()},
        {"latency_seconds", r.latencySeconds},
        {"preset", r.preset},
        {"frames", r.frames},
        {"rate", r.rate},
        {"channels", r.channels},
        {"timing",
         {{"total_seconds", r.timing.total},
          {"read_seconds", r.timing.read},
          {"render_seconds", r.timing.render},
          {"write_seconds", r.timing.write},
          {"report_seconds", r.timing.report}}},
    };
    // Unlike the gain reduction keys, which are present but empty without a meter, the learn key
    // is missing altogether when there is nothing to report.
    if (r.learn) report["learn"] = learnJson(*r.learn);
    std::cout << report.dump() << std::endl;
    return;
  }

  std::printf("%s -> %s\n", r.input.c_str(), r.output.c_str());
  // The check on rate avoids a division by zero when no rate was filled in.
  std::printf("  %.3f s, %zu frames at %g Hz, %u channel%s, blocks of %u\n", r.rate > 0 ? r.frames / r.rate : 0.0,
              r.frames, r.rate, r.channels, r.channels == 1 ? "" : "s", r.block);
  std::printf("  latency  %.2f ms (%ld frames), %s\n", r.latencySeconds * 1000.0, r.latencyFrames,
              r.compensated ? "compensated" : "not compensated");
  std::printf("  preset   %s\n", r.preset.empty() ? "(none)" : r.preset.c_str());
  std::printf("  %-8s %12s %12s %12s %12s\n", "", "integrated", "range", "true peak", "sample peak");
  printLoudness("input", r.inputLoudness);
  printLoudness("output", r.outputLoudness);
  if (r.conversion.clips) {
    if (r.conversion.clippedTotal() == 0)
      std::printf("  clipping none (%s)\n", r.sampleFormat.c_str());
    else
      std::printf("  clipping %s: %s, %s\n", r.sampleFormat.c_str(), clippedCounts(r.conversion).c_str(),
                  peakPhrase(r).c_str());
  }
  if (gr != nullptr) {
    // The "max" is the most negative reading, so it prints with a minus sign, while the limit is
    // printed as the positive kCompressingDb.
    std::printf("  gain reduction  max %.1f dB, mean %.1f dB, %.1f%% of the time beyond %.1f dB\n", gr->deepestDb(),
                gr->meanDb(), 100.0 * gr->compressingShare(), GainReductionTally::kCompressingDb);
  }
  if (r.learn) printLearn(*r.learn);
  std::printf("  time     %.3f s (read %.3f, render %.3f, write %.3f, report %.3f)\n", r.timing.total, r.timing.read,
              r.timing.render, r.timing.write, r.timing.report);
  std::fflush(stdout);
}

// Goes to stderr so that stdout still holds nothing but the one JSON object when that form is
// asked for.
void warnOfClipping(const RenderReport& r) {
  if (!r.conversion.clips || r.conversion.clippedTotal() == 0) return;
  std::fprintf(stderr, "sorvanta: warning: %s: %s %s; %s\n", r.output.c_str(), clipCause(r).c_str(),
               clippedCounts(r.conversion).c_str(), peakPhrase(r).c_str());
}

}  // namespace host
