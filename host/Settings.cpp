/*
 * Puts parameter values into the unit from two sources, single NAME=VALUE assignments and a saved
 * state, and reports where the unit ended up with something else. An assignment goes through
 * parseSetting, which checks it against the table without touching the unit, and then
 * applySetting, which sets it and reads it back. A state goes in whole through restoreState;
 * stateWarnings then compares its entries with what the unit holds, so it must run after the
 * restore and before anything else changes the controls. Input that cannot be used throws, while a
 * value the unit altered only yields a warning text.
 */
#include "Settings.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <algorithm>

namespace host {

namespace {

constexpr std::size_t kMostCandidates = 6;

// Joins the names with commas, with last before the final one: three names and " or " give "A, B
// or C", and a single name stands alone.
std::string nameList(const std::vector<const Parameter*>& parameters, const char* last) {
  std::string text;
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == parameters.size() ? last : ", ") + parameters[k]->name;
  }
  return text;
}

[[noreturn]] void unknownParameter(const std::string& option, const std::string& name,
                                   const ParameterTable::Lookup& found) {
  // An ambiguous name lists all its candidates, read-only ones too, since the user has to see what
  // it collides with.
  if (found.ambiguous) {
    throw HostError(kUsageError, option + ": '" + name + "' could be " + nameList(found.candidates, " or ") +
                                     " (give the whole name)");
  }
  // Only what the option could set is worth suggesting.
  std::vector<const Parameter*> near;
  for (const Parameter* p : found.candidates)
    if (!p->readOnly() && near.size() < kMostCandidates) near.push_back(p);
  if (near.empty()) throw HostError(kUsageError, option + ": unknown parameter '" + name + "' (see sorvanta info)");
  throw HostError(kUsageError, option + ": unknown parameter '" + name + "': did you mean " + nameList(near, ", ") + "?");
}

// The value after "clamped to" is the one read back from the unit, not one computed from the range
// here.
std::string outsideRange(const Parameter& p, AudioUnitParameterValue stored) {
  return "outside " + formatNumber(p.minValue) + " to " + formatNumber(p.maxValue) + ", clamped to " +
         displayValue(p, stored);
}

}  // namespace

ParameterSetting parseSetting(const ParameterTable& table, const std::string& assignment, const std::string& option) {
  // Only the first '=' splits, so "A=b=c" gives the name "A" and the value "b=c". Without one the
  // whole text is the name and the value is empty.
  const std::size_t equals = assignment.find('=');
  const std::string name = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : assignment.substr(equals + 1);

  const ParameterTable::Lookup found = table.lookup(name);
  if (found.parameter == nullptr) unknownParameter(option, name, found);
  const Parameter& p = *found.parameter;
  // Tested before the value is read, so a read-only parameter is reported as such even when the
  // value is unreadable too.
  if (p.readOnly()) throw HostError(kUsageError, option + ": " + p.name + " is read-only");
  const ValueReading reading = readValue(p, value);
  if (!reading.value) {
    const std::string own = valueUnit(p.unit);
    std::string expected = own.empty() ? "a number" : "a number, alone or in " + own;
    for (const std::string& text : p.valueStrings) expected += ", " + text;
    // A value with another parameter's kind of unit gets its own message, because the unit is the
    // mistake and not the number.
    if (!reading.foreignUnit.empty()) {
      throw HostError(kUsageError, option + ": " + p.name + (own.empty() ? " has no unit" : " is in " + own) +
                                       ", not " + reading.foreignUnit + " (expected " + expected + ")");
    }
    throw HostError(kUsageError, option + ": cannot read \"" + value + "\" as a value of " + p.name + " (expected " +
                                     expected + ")");
  }
  // The setting keeps a pointer to the parameter, not a copy, so the Parameter must still exist
  // when applySetting runs.
  return ParameterSetting{&p, *reading.value, option};
}

std::string applySetting(AudioUnit unit, const ParameterSetting& setting) {
  const Parameter& p = *setting.parameter;
  if (const OSStatus status = AudioUnitSetParameter(unit, p.id, kAudioUnitScope_Global, 0, setting.value, 0);
      status != noErr) {
    throw HostError(kRuntimeFailure, setting.given + ": the component refuses it (" + statusText(status) + ")");
  }
  AudioUnitParameterValue stored = 0;
  if (const OSStatus status = AudioUnitGetParameter(unit, p.id, kAudioUnitScope_Global, 0, &stored); status != noErr) {
    throw HostError(kRuntimeFailure, setting.given + ": cannot read it back (" + statusText(status) + ")");
  }
  // The comparison is exact, so even a small rounding by the unit gives a warning; an empty string
  // means the value was kept as given.
  if (stored == setting.value) return {};
  // The requested value is tested, not the stored one: this separates a clamp at the range's ends
  // from a change the unit made to a value within them.
  const bool outside = setting.value < p.minValue || setting.value > p.maxValue;
  return setting.given + ": " +
         (outside ? outsideRange(p, stored) : "the component holds " + p.name + " at " + displayValue(p, stored));
}

void restoreState(AudioUnit unit, const SavedState& state, const std::string& path) {
  const CFPropertyListRef dictionary = state.dictionary.get();
  // The property's value is the reference itself, hence the address and size of the pointer; state
  // goes on owning the dictionary.
  if (const OSStatus status =
          AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &dictionary, sizeof dictionary);
      status != noErr) {
    throw HostError(kRuntimeFailure, path + ": the component refuses this state (" + statusText(status) + ")");
  }
}

std::vector<std::string> stateWarnings(AudioUnit unit, const ParameterTable& table, const SavedState& state,
                                       const std::string& path) {
  std::vector<std::string> warnings;
  const std::string where = "--state " + path + ": ";
  for (std::size_t k = 0; k < state.entries.size(); ++k) {
    const StateEntry& entry = state.entries[k];
    const Parameter* p = table.byId(entry.id);
    const std::string saved =
        (p ? p->name : "parameter " + std::to_string(entry.id)) + "=" + formatNumber(entry.value);
    // p is null for an id the table does not know. The code below dereferences p, so it relies on
    // ignoredBecause giving a reason for that case.
    if (const std::string reason = ignoredBecause(p, entry.value); !reason.empty()) {
      warnings.push_back(where + saved + ": " + reason + ", ignored");
      continue;
    }
    // Only a later entry that is not itself ignored overrides this one. With -10, -20 and then an
    // ignored value for one id, the first is reported as set again and the second is compared with
    // the unit.
    const auto later = std::find_if(state.entries.begin() + static_cast<std::ptrdiff_t>(k) + 1, state.entries.end(),
                                    [&](const StateEntry& e) { return e.id == entry.id && ignoredBecause(p, e.value).empty(); });
    if (later != state.entries.end()) {
      warnings.push_back(where + saved + ": set again by a later entry, ignored");
      continue;
    }
    AudioUnitParameterValue stored = 0;
    // A failed read is passed over without a warning, unlike in applySetting, where it throws.
    if (AudioUnitGetParameter(unit, p->id, kAudioUnitScope_Global, 0, &stored) != noErr || stored == entry.value) {
      continue;
    }
    const bool outside = entry.value < p->minValue || entry.value > p->maxValue;
    warnings.push_back(where + saved + ": " +
                       (outside ? outsideRange(*p, stored)
                                : "the component holds " + p->name + " at " + displayValue(*p, stored)));
  }
  return warnings;
}

}  // namespace host
