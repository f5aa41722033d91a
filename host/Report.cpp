#include "Report.h"

#include "JsonValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace host {

namespace {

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
    std::snprintf(text, sizeof text, "%7s %s", value < 0 ? "-inf" : "n/a", unit);
  }
  return text;
}

void printLoudness(const char* label, const LoudnessStats& s) {
  std::printf("  %-8s %s %s %s %s\n", label, figure(s.integratedLufs, "LUFS").c_str(),
              figure(s.loudnessRangeLu, "LU  ").c_str(), figure(s.truePeakDbtp, "dBTP").c_str(),
              figure(s.samplePeakDbfs, "dBFS").c_str());
}

}  // namespace

void GainReductionTally::add(float meterDb, std::size_t callFrames) {
  if (callFrames == 0) return;
  deepest = frames == 0 ? meterDb : std::min(deepest, static_cast<double>(meterDb));
  sum += static_cast<double>(meterDb) * static_cast<double>(callFrames);
  frames += callFrames;
  if (meterDb < -kCompressingDb) compressing += callFrames;
}

void printReport(const RenderReport& r, bool json) {
  const GainReductionTally* gr = r.gainReduction ? &*r.gainReduction : nullptr;
  if (json) {
    const Json report = {
        {"input", loudnessJson(r.inputLoudness)},
        {"output", loudnessJson(r.outputLoudness)},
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
    std::cout << report.dump() << std::endl;
    return;
  }

  std::printf("%s -> %s\n", r.input.c_str(), r.output.c_str());
  std::printf("  %.3f s, %zu frames at %g Hz, %u channel%s, blocks of %u\n", r.rate > 0 ? r.frames / r.rate : 0.0,
              r.frames, r.rate, r.channels, r.channels == 1 ? "" : "s", r.block);
  std::printf("  latency  %.2f ms (%ld frames), %s\n", r.latencySeconds * 1000.0, r.latencyFrames,
              r.compensated ? "compensated" : "not compensated");
  std::printf("  preset   %s\n", r.preset.empty() ? "(none)" : r.preset.c_str());
  std::printf("  %-8s %12s %12s %12s %12s\n", "", "integrated", "range", "true peak", "sample peak");
  printLoudness("input", r.inputLoudness);
  printLoudness("output", r.outputLoudness);
  if (gr != nullptr) {
    std::printf("  gain reduction  max %.1f dB, mean %.1f dB, %.1f%% of the time beyond %.1f dB\n", gr->deepestDb(),
                gr->meanDb(), 100.0 * gr->compressingShare(), GainReductionTally::kCompressingDb);
  }
  std::printf("  time     %.3f s (read %.3f, render %.3f, write %.3f, report %.3f)\n", r.timing.total, r.timing.read,
              r.timing.render, r.timing.write, r.timing.report);
  std::fflush(stdout);
}

}  // namespace host
