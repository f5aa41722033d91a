// The plug-in's side of the conversation StatusAtoms.h fixes: the URIDs, mapped once at instantiation; the
// requests, read from the control port's sequence; the answers, written into the notify port's buffer.
// Reading and writing run on the audio thread: no allocation, lock or system call, and not one byte read or
// written outside the sizes the host gave.
#pragma once

#include "Ports.h"
#include "StatusAtoms.h"

#include <RenderStatus.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#include <oru/RealTime.h>

#include <cstdint>
#include <optional>

namespace oru::lv2 {

static_assert(notifyAtomPort(1) + 1 == portCount(1) && notifyAtomPort(kMaxChannels) + 1 == portCount(kMaxChannels),
              "the atom ports are the last ports, as portCount counts them");

// All 0 when the host has no URID map: then nothing is read and the notify port holds a null atom.
struct StatusURIDs {
  LV2_URID sequence, object, longType, boolType, chunk;  // the atom types
  LV2_URID request, wantsLearn;                          // StatusAtoms.h's terms
  LV2_URID status, renderCount, bypassed;
  LV2_URID learn, learnBlock;
};

// Every URID through the host's map; nullopt when the map gives 0 for any. Instantiation thread; throws
// std::bad_alloc when the URIs cannot be made.
std::optional<StatusURIDs> mapStatusURIDs(const LV2_URID_Map& map);

// What the requests of one run ask for: any request wants a status, and the learn block too when one of
// them says so.
struct PanelRequest {
  bool status = false;
  bool learn = false;
};

// The requests in the control port's sequence: objects of the request type, with an optional wantsLearn
// Bool. Other events, and atoms not wholly inside the atom that holds them, are passed over; reading stops
// at an event that overruns the sequence. A null buffer, an atom that is not a sequence, or URIDs of 0 ask
// nothing.
PanelRequest readPanelRequests(const LV2_Atom_Sequence* control, const StatusURIDs& urids) ORU_RTSAFE;

// One run's answers in the notify port's buffer. The room is the atom size the host set, counted with the
// atom's header, as LV2's own examples read it: that fits whichever way a host meant its size. The
// constructor leaves an empty sequence (a null atom when not even that fits, or without URIDs); each
// answer goes in whole or not at all.
class NotifyWriter {
 public:
  NotifyWriter(LV2_Atom_Sequence* notify, const StatusURIDs& urids) ORU_RTSAFE;

  // A status object at `frame`; false when it does not fit.
  bool status(int64_t frame, const contract::RenderStatus& status) ORU_RTSAFE;
  // Room for the learn block's contract::kLearnBlockSize bytes in a learn object at `frame`, not part of the
  // sequence until commitLearn; null when it does not fit.
  void* reserveLearn(int64_t frame) ORU_RTSAFE;
  void commitLearn() ORU_RTSAFE;

 private:
  bool fits(uint32_t bytes) const noexcept;
  // An answer's event header and object header at the sequence's end, for an object body of bodySize
  // bytes; returns where its properties go. The sequence grows only when the answer is appended.
  uint64_t beginObject(int64_t frame, uint32_t bodySize, LV2_URID otype) noexcept;
  void append(uint32_t bytes) noexcept;

  unsigned char* const buffer;  // the host's, at the sequence's atom header
  const StatusURIDs& urids;
  uint32_t room = 0;     // bytes the host gave, header included
  uint32_t used = 0;     // bytes of the sequence so far, header included; 0 when nothing fits
  uint32_t pending = 0;  // the reserved learn event's bytes
};

}  // namespace oru::lv2
