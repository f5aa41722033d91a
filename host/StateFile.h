// Saved states (.aupreset files): the ClassInfo dictionary as a property list, checked and decoded by
// the host before the component sees it, so that a foreign or damaged file is an error naming the file
// rather than a silent no-op.
#pragma once

#include "Parameters.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/CFRef.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// One entry of the state's parameter blob: "ORUp", then big-endian (ID, IEEE single bit pattern) pairs.
struct StateEntry {
  AudioUnitParameterID id = 0;
  float value = 0;
};

struct SavedState {
  oru::CFRef<CFDictionaryRef> dictionary;  // what ClassInfo is written with
  std::optional<std::string> name;
  std::vector<StateEntry> entries;  // in blob order
};

// Reads and checks the file (XML or binary property list) for the component described. Throws
// HostError (1) naming the file when it cannot be read, is not a property list dictionary, belongs to
// another component or version, or carries a missing, foreign or truncated parameter blob.
SavedState readStateFile(const std::string& path, const AudioComponentDescription& component);

// The decoded blob; nothing when it is not a whole "ORUp" blob with at least one entry.
std::optional<std::vector<StateEntry>> decodeParameterBlob(const std::uint8_t* bytes, std::size_t size);

// Why the component skips an entry when it restores the state (no such parameter, a meter, not a finite
// value); empty when it takes the value, clamped to the parameter's range.
std::string ignoredBecause(const Parameter* parameter, float value);

// The value the component keeps for an entry it takes.
float clampToRange(const Parameter& parameter, float value);

// The state with its "name" (the preset name hosts show for it) replaced. Throws HostError (1) when the
// state is not a dictionary.
oru::CFRef<CFDictionaryRef> stateNamed(CFPropertyListRef state, const std::string& name);

// The state as an XML property list. Throws HostError (1) when it is not a valid property list.
std::string stateToXml(CFPropertyListRef state);

}  // namespace host
