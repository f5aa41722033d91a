#include "RenderReadings.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// The parameters the report reads, by the names the component gives them.
constexpr const char* kGainReductionMeter = "GAIN REDUCTION";
constexpr const char* kLearn = "LEARN";
constexpr const char* kLearnHit = "LEARN HIT";
constexpr const char* kThreshold = "THRESHOLD";
constexpr const char* kPeakCrest = "PEAK CREST";
constexpr const char* kAttack = "ATTACK";
constexpr const char* kRelease = "RELEASE";
constexpr double kFineSlotSeconds = 0.00005, kCoarseSlotSeconds = 0.001;

// Slots at the start of a capture that the render has filled: up to the last one that is not zero (the
// rest of the capture is zeroed at the trigger). A slot of digital silence at the very end counts as
// unfilled, which places the trigger at most the frames since the last reading too late.
int filledSlots(const float* slots, int count) {
  int filled = count;
  while (filled > 0 && !(slots[filled - 1] > 0)) --filled;
  return filled;
}

}  // namespace

RenderReadings::RenderReadings(AudioUnit renderUnit, const ParameterTable& table, double sampleRate,
                               long latencyFrames, std::size_t written, std::size_t frames)
    : unit(renderUnit), rate(sampleRate), latency(latencyFrames), firstWritten(written), total(frames) {
  if (const Parameter* meter = table.find(kGainReductionMeter); meter != nullptr && meter->meter()) {
    gainMeter = meter;
    tally.emplace();
  }
  learnSwitch = table.find(kLearn);
  learnRequest = table.find(kLearnHit);
  for (const auto& [name, control] : {std::pair{kThreshold, &threshold}, std::pair{kPeakCrest, &peakCrest},
                                      std::pair{kAttack, &attack}, std::pair{kRelease, &release}}) {
    *control = table.find(name);
    if (*control == nullptr) learnSwitch = nullptr;  // nothing to propose from
  }
  if (learnOn()) {
    block = std::make_unique<contract::LearnBlock>();
    readLearnBlock(*block);
    hitCount = block->hitCount;
    learnSeen = true;
  }
  if (learnRequest != nullptr) request = parameter(learnRequest->id);
}

unsigned RenderReadings::callFrames(std::size_t rendered, unsigned wanted) const {
  const std::size_t next = (rendered / kReadingFrames + 1) * kReadingFrames;
  return static_cast<unsigned>(std::min<std::size_t>(wanted, next - rendered));
}

void RenderReadings::afterCall(std::size_t rendered) {
  if (rendered % kReadingFrames != 0 && rendered != total) return;

  if (tally) {
    // The reading stands for the frames since the last one, as far as they are written.
    const std::size_t from = std::max(lastReading, firstWritten), to = std::min(rendered, total);
    if (to > from) tally->add(parameter(gainMeter->id), to - from);
  }
  lastReading = rendered;

  if (!learnOn()) return;
  learnSeen = true;
  // After a capture the unit waits for a new request (a changed LEARN HIT) before the next one, so the
  // 32 KB block need not be read until then.
  const float before = request;
  if (learnRequest != nullptr) request = parameter(learnRequest->id);
  if (trigger && learnRequest != nullptr && request == requestAtCapture) return;
  if (!block) block = std::make_unique<contract::LearnBlock>();
  readLearnBlock(*block);
  if (block->hitCount != hitCount) {
    hitCount = block->hitCount;
    trigger = triggerFrame(rendered);
    // A request made since the last reading may have come after the trigger and wait for the next hit:
    // then the block is read on (NaN equals nothing).
    requestAtCapture = request == before ? request : std::nanf("");
  }
}

std::size_t RenderReadings::triggerFrame(std::size_t rendered) const {
  // The trigger's own frame starts the first fine slot, so m frames on, about m / period slots have
  // filled; the middle of the frames that fill that many is taken (within half a slot of the trigger).
  // Below 20 kHz a slot is shorter than a frame and each frame fills one. Past the fine capture's 100 ms
  // (only with a reading further apart than that) the coarse one tells.
  const int fine = filledSlots(block->postFine, contract::kPostFineSlots);
  const bool useFine = fine < contract::kPostFineSlots;
  const double period = std::max(rate * (useFine ? kFineSlotSeconds : kCoarseSlotSeconds), 1.0);
  const int filled = useFine ? fine : filledSlots(block->postCoarse, contract::kPostCoarseSlots);
  const auto back = static_cast<std::size_t>(std::max(1l, std::lround((filled + 0.5) * period)));
  return rendered > back ? rendered - back : 0;
}

std::optional<LearnReport> RenderReadings::learn() const {
  if (!learnSeen) return std::nullopt;
  LearnReport report;
  report.proposal = contract::learnProposal(parameter(threshold->id), parameter(peakCrest->id),
                                            parameter(attack->id), parameter(release->id));
  if (!trigger) return report;
  report.hit = true;
  // The capture sees the input through the look-ahead delay, latency frames late.
  const std::size_t inputFrame = *trigger > static_cast<std::size_t>(latency) ? *trigger - latency : 0;
  report.hitSeconds = static_cast<double>(inputFrame) / rate;
  const auto last = std::make_unique<contract::LearnBlock>();
  readLearnBlock(*last);
  float peak = 0;
  for (float v : last->postFine) peak = std::max(peak, v);
  report.peakDbfs = toDb(peak);
  return report;
}

bool RenderReadings::learnOn() const { return learnSwitch != nullptr && parameter(learnSwitch->id) >= 0.5f; }

void RenderReadings::readLearnBlock(contract::LearnBlock& into) const {
  UInt32 size = contract::kLearnBlockSize;
  const OSStatus status =
      AudioUnitGetProperty(unit, contract::kLearnPropertyId, kAudioUnitScope_Global, 0, &into, &size);
  if (status != noErr || size != contract::kLearnBlockSize) {
    throw HostError(kRuntimeFailure, "the component has no learn block (" + statusText(status) + ")");
  }
}

float RenderReadings::parameter(AudioUnitParameterID id) const {
  AudioUnitParameterValue value = 0;
  AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
  return value;
}

}  // namespace host
