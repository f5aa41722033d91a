#pragma once

#include <cstdint>

namespace oru {

// One queued MIDI event, delivered to handleMIDI at its offset within the next rendered block.
struct MIDIEvent {
  uint32_t offset;  // sample offset within the next block
  uint8_t status;   // status byte as received (not masked)
  uint8_t data1;    // low 7 bits
  uint8_t data2;    // low 7 bits
};

}  // namespace oru
