// Atoms read and written byte by byte through memcpy at offsets checked against the sizes that hold them:
// a host's buffer may say anything, and may not even be aligned as LV2 asks.
#include "PanelAtoms.h"

#include "AtomBytes.h"
#include "URIs.h"

#include <LearnBlock.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace oru::lv2 {

namespace {

using atom_bytes::padded;
using atom_bytes::readAt;
using atom_bytes::writeAt;

// An object's properties: the request's wantsLearn flag, a Bool of four bytes; the rest is passed over.
bool wantsLearn(const unsigned char* body, uint32_t size, const StatusURIDs& urids) noexcept {
  bool wanted = false;
  atom_bytes::forEachProperty(body, size, [&](const atom_bytes::Property& p) {
    int32_t flag = 0;
    if (p.key == urids.wantsLearn && p.value.type == urids.boolType && p.value.size == sizeof flag) {
      std::memcpy(&flag, p.data, sizeof flag);
      wanted = flag != 0;
    }
  });
  return wanted;
}

void readEvent(const unsigned char* body, const LV2_Atom& atom, const StatusURIDs& urids, PanelRequest& request) {
  LV2_Atom_Object_Body object{};
  if (atom.type != urids.object || !readAt(body, atom.size, 0, object) || object.otype != urids.request) return;
  request.status = true;
  request.learn = wantsLearn(body, atom.size, urids) || request.learn;
}

constexpr uint32_t kEventHeader = sizeof(LV2_Atom_Event);
constexpr uint32_t kPropertyHeader = sizeof(LV2_Atom_Property_Body);
// A status object: the object body, renderCount as a Long, bypassed as a Bool padded to eight bytes.
constexpr uint32_t kStatusBody = sizeof(LV2_Atom_Object_Body) + kPropertyHeader + sizeof(int64_t) + kPropertyHeader +
                                 padded(sizeof(int32_t));
// A learn object: the object body and learnBlock as a Chunk of the block's bytes.
constexpr uint32_t kLearnBody = sizeof(LV2_Atom_Object_Body) + kPropertyHeader + contract::kLearnBlockSize;
static_assert(contract::kLearnBlockSize % 8 == 0, "the chunk needs no padding");
static_assert(sizeof(LV2_Atom_Sequence) + kEventHeader + kStatusBody + kEventHeader + kLearnBody <= kNotifyMinimumSize,
              "the declared minimum holds both answers");

}  // namespace

std::optional<StatusURIDs> mapStatusURIDs(const LV2_URID_Map& map) {
  bool mapped = true;
  const auto to = [&](const std::string& uri) {
    const LV2_URID urid = map.map(map.handle, uri.c_str());
    mapped = mapped && urid != 0;
    return urid;
  };
  const StatusURIDs urids{to(LV2_ATOM__Sequence),      to(LV2_ATOM__Object),       to(LV2_ATOM__Long),
                          to(LV2_ATOM__Bool),          to(LV2_ATOM__Chunk),        to(statusURI(kRequestType)),
                          to(statusURI(kWantsLearn)),  to(statusURI(kStatusType)), to(statusURI(kRenderCount)),
                          to(statusURI(kBypassed)),    to(statusURI(kLearnType)),  to(statusURI(kLearnBlock))};
  if (!mapped) return std::nullopt;
  return urids;
}

PanelRequest readPanelRequests(const LV2_Atom_Sequence* control, const StatusURIDs& urids) ORU_RTSAFE {
  PanelRequest request;
  if (control == nullptr || urids.sequence == 0) return request;
  LV2_Atom sequence{};
  std::memcpy(&sequence, control, sizeof sequence);
  if (sequence.type != urids.sequence) return request;
  const auto* body = reinterpret_cast<const unsigned char*>(control) + sizeof(LV2_Atom);
  LV2_Atom_Event event{};
  for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); readAt(body, sequence.size, at, event);) {
    const uint64_t content = at + sizeof event;
    if (sequence.size - content < event.body.size) break;  // overruns the sequence
    readEvent(body + content, event.body, urids, request);
    at = content + padded(event.body.size);
  }
  return request;
}

NotifyWriter::NotifyWriter(LV2_Atom_Sequence* notify, const StatusURIDs& ids) ORU_RTSAFE
    : buffer(reinterpret_cast<unsigned char*>(notify)), urids(ids) {
  if (notify == nullptr) return;
  LV2_Atom given{};
  std::memcpy(&given, buffer, sizeof given);
  room = given.size;
  if (room < sizeof(LV2_Atom_Sequence) || urids.sequence == 0) {
    writeAt(buffer, 0, LV2_Atom{0, 0});
    return;
  }
  writeAt(buffer, 0, LV2_Atom_Sequence{{sizeof(LV2_Atom_Sequence_Body), urids.sequence}, {0, 0}});
  used = sizeof(LV2_Atom_Sequence);
}

bool NotifyWriter::fits(uint32_t bytes) const noexcept { return used > 0 && room - used >= bytes; }

uint64_t NotifyWriter::beginObject(int64_t frame, uint32_t bodySize, LV2_URID otype) noexcept {
  LV2_Atom_Event event{};
  event.time.frames = frame;
  event.body = {bodySize, urids.object};
  writeAt(buffer, used, event);
  writeAt(buffer, used + sizeof event, LV2_Atom_Object_Body{0, otype});
  return uint64_t{used} + sizeof event + sizeof(LV2_Atom_Object_Body);
}

// The sequence's atom grows by an event written at its end.
void NotifyWriter::append(uint32_t bytes) noexcept {
  used += bytes;
  writeAt(buffer, offsetof(LV2_Atom, size), static_cast<uint32_t>(used - sizeof(LV2_Atom)));
}

bool NotifyWriter::status(int64_t frame, const contract::RenderStatus& status) ORU_RTSAFE {
  if (!fits(kEventHeader + kStatusBody)) return false;
  uint64_t at = beginObject(frame, kStatusBody, urids.status);
  writeAt(buffer, at, LV2_Atom_Property_Body{urids.renderCount, 0, {sizeof(int64_t), urids.longType}});
  writeAt(buffer, at + kPropertyHeader, static_cast<int64_t>(status.renderCount));
  at += kPropertyHeader + sizeof(int64_t);
  writeAt(buffer, at, LV2_Atom_Property_Body{urids.bypassed, 0, {sizeof(int32_t), urids.boolType}});
  // The Bool and its padding, so that no byte of the answer is left as the host had it.
  writeAt(buffer, at + kPropertyHeader, std::array<int32_t, 2>{status.bypassed != 0 ? 1 : 0, 0});
  append(kEventHeader + kStatusBody);
  return true;
}

void* NotifyWriter::reserveLearn(int64_t frame) ORU_RTSAFE {
  pending = 0;
  if (!fits(kEventHeader + kLearnBody)) return nullptr;
  const uint64_t at = beginObject(frame, kLearnBody, urids.learn);
  writeAt(buffer, at, LV2_Atom_Property_Body{urids.learnBlock, 0, {contract::kLearnBlockSize, urids.chunk}});
  pending = kEventHeader + kLearnBody;
  return buffer + at + kPropertyHeader;
}

void NotifyWriter::commitLearn() ORU_RTSAFE {
  if (pending > 0) append(pending);
  pending = 0;
}

}  // namespace oru::lv2
