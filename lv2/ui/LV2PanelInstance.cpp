// The LV2 instance's reads from its caches and writes through the host, and the atoms of the panel's
// conversation with its plug-in: requests forged here, answers read byte by byte at offsets checked
// against the size the host gave (the buffer may be anything, and need not be aligned).
#include "LV2PanelInstance.h"

#include <AtomBytes.h>
#include <StatusAtoms.h>
#include <URIs.h>

#include <Presets.h>

#include <lv2/atom/atom.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace oru::lv2 {

namespace {

using contract::Param;

using atom_bytes::forEachProperty;
using atom_bytes::Property;
using atom_bytes::readAt;

// The default clock. Its starting point does not matter, since ask() only uses the difference
// between two readings.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The request: an object of the request type with its wantsLearn Bool, padded to whole eight bytes.
struct Request {
  LV2_Atom atom;
  LV2_Atom_Object_Body object;
  LV2_Atom_Property_Body wantsLearn;
  int32_t flag;
  int32_t padding;
};
// The 32 bytes are 8 for the object body, 16 for the property with its value's atom header, 4 for
// the flag and 4 for the padding. The struct goes to the host as raw bytes, so a gap inside it
// would shift the fields a reader expects.
static_assert(sizeof(Request) == sizeof(LV2_Atom) + 32, "an atom header and its body, nothing between");
// choosePreset() reads the lock switch from a preset's values and skips it in the loop over them,
// so its ID must lie inside that range.
static_assert(contract::kLockSwitchParam < contract::kPresetValueCount, "the presets set the lock switch");

}  // namespace

std::optional<UiURIDs> mapUiURIDs(const LV2_URID_Map& map) {
  const std::optional<StatusURIDs> status = mapStatusURIDs(map);
  const LV2_URID eventTransfer = map.map(map.handle, LV2_ATOM__eventTransfer);
  if (!status || eventTransfer == 0) return std::nullopt;
  return UiURIDs{*status, eventTransfer};
}

// An empty clock is replaced here so that ask() can call it unchecked; calling an empty
// std::function throws.
LV2PanelInstance::LV2PanelInstance(UiHost hostCalls, const UiURIDs& ids, unsigned channels, Clock now)
    : host(hostCalls),
      urids(ids),
      controlPort(controlAtomPort(channels)),
      notifyPort(notifyAtomPort(channels)),
      clock(now ? std::move(now) : Clock(&steadySeconds)) {}

bool LV2PanelInstance::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept {
  if (buffer == nullptr) return false;
  if (format == 0) {
    if (port >= Param::Count || size != sizeof(float)) return false;
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    // The port number is the parameter ID. The value only goes into the cache and is not written
    // back to the host, so an event cannot echo.
    values[port] = value;
    return false;
  }
  if (port != notifyPort || format != urids.eventTransfer) return false;
  return readAnswer(static_cast<const unsigned char*>(buffer), size);
}

bool LV2PanelInstance::readAnswer(const unsigned char* atom, uint32_t size) noexcept {
  LV2_Atom header{};
  LV2_Atom_Object_Body object{};
  if (!readAt(atom, size, 0, header) || header.type != urids.status.object) return false;
  // The header was read, so size is at least its 8 bytes and the subtraction cannot wrap, while
  // adding to header.size could. With size 40, a body of 32 bytes passes and one of 33 is refused.
  if (size - sizeof header < header.size) return false;  // the body overruns what the host gave
  const unsigned char* body = atom + sizeof header;
  if (!readAt(body, header.size, 0, object)) return false;

  const StatusURIDs& u = urids.status;
  if (object.otype == u.status) {
    std::optional<int64_t> count;
    bool bypassed = false;
    forEachProperty(body, header.size, [&](const Property& p) {
      if (p.key == u.renderCount && p.value.type == u.longType && p.value.size == sizeof(int64_t)) {
        int64_t value = 0;
        std::memcpy(&value, p.data, sizeof value);
        count = value;
      } else if (p.key == u.bypassed && p.value.type == u.boolType && p.value.size == sizeof(int32_t)) {
        int32_t flag = 0;
        std::memcpy(&flag, p.data, sizeof flag);
        bypassed = flag != 0;
      }
    });
    // A status without a well-formed count is dropped whole: the last status stays and the request
    // still counts as unanswered. A missing bypassed property just reads as false.
    if (!count) return false;
    // The count wraps as the render status's 32-bit counter does.
    status = contract::RenderStatus{static_cast<uint32_t>(*count), bypassed ? 1u : 0u};
    answered = true;
    return false;
  }
  if (object.otype != u.learn) return false;
  bool arrived = false;
  forEachProperty(body, header.size, [&](const Property& p) {
    // Only a chunk of exactly the block's size is taken, so the copy below neither reads past the
    // property nor leaves part of an older block.
    if (p.key != u.learnBlock || p.value.type != u.chunk || p.value.size != contract::kLearnBlockSize) return;
    // Allocated on the first answer; later answers overwrite it in place, which is why
    // learnBlock() hands out a copy.
    if (!learn) learn = std::make_unique<contract::LearnBlock>();
    std::memcpy(learn.get(), p.data, contract::kLearnBlockSize);
    answered = arrived = true;
  });
  return arrived;
}

std::optional<float> LV2PanelInstance::parameter(uint32_t id) {
  if (id >= Param::Count) return std::nullopt;
  return values[id];
}

// Caches the value first, so the panel reads back what it wrote without waiting for a port event.
// The ID is not checked here: callers must keep it below Param::Count.
void LV2PanelInstance::write(uint32_t id, float value) {
  values[id] = value;
  if (host.write != nullptr) host.write(host.controller, id, sizeof value, 0, &value);
}

void LV2PanelInstance::setParameter(uint32_t id, float value) {
  if (id >= Param::Count || contract::row(id).readOnly) return;
  write(id, value);
}

void LV2PanelInstance::gesture(uint32_t id, bool begin) {
  if (id >= Param::Count || host.touch == nullptr) return;
  host.touch->touch(host.touch->handle, id, begin);
}

void LV2PanelInstance::ask(bool wantsLearn) {
  // Kept before the time check, so a wish that comes too early is not lost. If learnBlock() asks
  // 0.01 s after a request, nothing is sent, but the next request, even one from renderStatus(),
  // carries the flag.
  learnWanted = learnWanted || wantsLearn;
  const double now = clock();
  if (asked) {
    const double since = now - lastRequestSeconds;
    // At 0.1 s after the last request an answered one lets the next go out, while an unanswered
    // one holds it back until 0.5 s. The first request skips both limits because asked is still
    // false.
    if (since < kRequestSeconds || (!answered && since < kRetrySeconds)) return;
  }
  Request request{};
  // An atom's size leaves out its own header, so this is 32 and not 40.
  request.atom = {sizeof request - sizeof(LV2_Atom), urids.status.object};
  request.object = {0, urids.status.request};
  request.wantsLearn = {urids.status.wantsLearn, 0, {sizeof(int32_t), urids.status.boolType}};
  request.flag = learnWanted ? 1 : 0;
  if (host.write != nullptr) host.write(host.controller, controlPort, sizeof request, urids.eventTransfer, &request);
  asked = true;
  // Starts a new round: until readAnswer() accepts a status or learn block, the longer retry wait
  // applies.
  answered = false;
  learnWanted = false;
  lastRequestSeconds = now;
}

// Returns what earlier answers brought. The answer to a request sent here comes later through
// portEvent(), so the first call normally gives nothing.
std::optional<contract::RenderStatus> LV2PanelInstance::renderStatus() {
  ask(false);
  return status;
}

bool LV2PanelInstance::learnBlock(contract::LearnBlock& block) {
  ask(true);
  if (!learn) return false;
  block = *learn;
  return true;
}

std::vector<ui::FactoryPreset> LV2PanelInstance::factoryPresets() {
  std::vector<ui::FactoryPreset> presets;
  presets.reserve(contract::kPresets.size());
  for (std::size_t k = 0; k < contract::kPresets.size(); ++k) {
    // The number is the position in kPresets, which choosePreset() and presentPreset() use as an
    // index.
    presets.push_back({static_cast<int32_t>(k), contract::kPresets[k].name});
  }
  return presets;
}

std::optional<ui::PresentPreset> LV2PanelInstance::presentPreset() {
  // Once a preset was chosen, later changes to single values do not alter this result. The index
  // needs no check, since choosePreset() stores only numbers it has checked.
  if (chosenPreset) {
    return ui::PresentPreset{*chosenPreset, contract::kPresets[static_cast<std::size_t>(*chosenPreset)].name};
  }
  for (std::size_t k = 0; k < contract::kPresets.size(); ++k) {
    bool same = true;
    for (uint32_t id = 0; id < contract::kPresetValueCount && same; ++id) {
      // The comparison is exact, and a value no event has brought yet counts as different, so
      // before the ports are known no preset matches.
      same = values[id] && *values[id] == contract::kPresets[k].values[id];
    }
    if (same) return ui::PresentPreset{static_cast<int32_t>(k), contract::kPresets[k].name};
  }
  return ui::PresentPreset{-1, std::nullopt};
}

void LV2PanelInstance::choosePreset(const ui::FactoryPreset& preset) {
  // This also stops the -1 that presentPreset() gives for a user state.
  if (preset.number < 0 || static_cast<std::size_t>(preset.number) >= contract::kPresets.size()) return;
  const contract::PresetRow& row = contract::kPresets[static_cast<std::size_t>(preset.number)];
  // The switch first: written after it, the locked parameter takes its preset value once the lock lets go.
  write(contract::kLockSwitchParam, row.values[contract::kLockSwitchParam]);
  // Parameters from kPresetValueCount upward are not part of a preset and keep their values.
  for (uint32_t id = 0; id < contract::kPresetValueCount; ++id) {
    if (id != contract::kLockSwitchParam) write(id, row.values[id]);
  }
  chosenPreset = preset.number;
}

}  // namespace oru::lv2
