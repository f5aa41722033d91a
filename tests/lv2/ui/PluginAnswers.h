// What the plug-in answers the panel, made by the plug-in's own writer (lv2/PanelAtoms.h) rather than by
// hand, so that the UI's tests read exactly the atoms a running plug-in sends.
#pragma once

#include <PanelAtoms.h>
#include <StatusAtoms.h>

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace oru::lv2::test {

// The answers to one request (the learn block too when given), each event's atom as a host hands it to the
// UI through port_event.
inline std::vector<std::vector<unsigned char>> pluginAnswers(const StatusURIDs& urids,
                                                              const contract::RenderStatus& status,
                                                              const contract::LearnBlock* learn) {
  std::vector<std::uint64_t> buffer(kNotifyMinimumSize / sizeof(std::uint64_t));  // aligned as LV2 asks
  const LV2_Atom room{kNotifyMinimumSize, 0};
  std::memcpy(buffer.data(), &room, sizeof room);
  auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
  NotifyWriter writer(notify, urids);
  EXPECT_TRUE(writer.status(0, status));
  if (learn) {
    void* block = writer.reserveLearn(0);
    EXPECT_NE(block, nullptr);
    if (block) {
      std::memcpy(block, learn, sizeof *learn);
      writer.commitLearn();
    }
  }
  std::vector<std::vector<unsigned char>> atoms;
  LV2_ATOM_SEQUENCE_FOREACH(notify, ev) {
    const auto* atom = reinterpret_cast<const unsigned char*>(&ev->body);
    atoms.emplace_back(atom, atom + sizeof(LV2_Atom) + ev->body.size);
  }
  return atoms;
}

}  // namespace oru::lv2::test
