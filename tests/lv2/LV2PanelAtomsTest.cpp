// The panel's atom port pair as a host and the panel use it: a request is answered, from the same run, by
// one status with the component's render count and bypass state and, when asked, by the learn block the
// component's property gives; no request leaves an empty sequence; a notify buffer too small for an answer
// leaves it out and is never written past; atoms that are not requests, or not well formed, ask nothing and
// are never read past their sequence. The answers are read with LV2's own atom utilities.
#include "ComponentReference.h"
#include "LV2Host.h"
#include "Ports.h"
#include "StatusAtoms.h"
#include "URIs.h"

#include <LearnBlock.h>
#include <Parameters.h>
#include <RenderStatus.h>

#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oru::test {
namespace {

using Bytes = std::vector<unsigned char>;
using contract::Param;

LV2_URID urid(const char* uri) { return LV2World::get().mapURI(uri); }
LV2_URID term(const char* suffix) { return urid(lv2::statusURI(suffix).c_str()); }

struct Status {
  int64_t renderCount;
  bool bypassed;
  bool operator==(const Status&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Status& s) {
  return out << "{count " << s.renderCount << ", bypassed " << s.bypassed << "}";
}

Status statusOf(const contract::RenderStatus& status) { return {status.renderCount, status.bypassed != 0}; }

// What the notify port holds after a run.
struct Answers {
  bool nullAtom = false;  // not even an empty sequence fitted
  uint32_t bytes = 0;     // the atom with its header
  std::vector<Status> statuses;
  std::vector<Bytes> learnBlocks;
  unsigned others = 0;  // events that are neither
};

Answers answersOf(const LV2Instance& plugin) {
  Answers answers;
  const LV2_Atom_Sequence* notify = plugin.notify();
  answers.bytes = sizeof(LV2_Atom) + notify->atom.size;
  if (notify->atom.type == 0 && notify->atom.size == 0) {
    answers.nullAtom = true;
    return answers;
  }
  EXPECT_EQ(notify->atom.type, urid(LV2_ATOM__Sequence));
  EXPECT_GE(notify->atom.size, sizeof(LV2_Atom_Sequence_Body));
  EXPECT_EQ(notify->body.unit, 0u) << "frame times";
  LV2_ATOM_SEQUENCE_FOREACH (notify, event) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (event->body.type != urid(LV2_ATOM__Object)) {
      ++answers.others;
    } else if (object->body.otype == term(lv2::kStatusType)) {
      const LV2_Atom* count = nullptr;
      const LV2_Atom* bypassed = nullptr;
      lv2_atom_object_get(object, term(lv2::kRenderCount), &count, term(lv2::kBypassed), &bypassed, 0);
      if (count == nullptr || count->type != urid(LV2_ATOM__Long) || bypassed == nullptr ||
          bypassed->type != urid(LV2_ATOM__Bool)) {
        ADD_FAILURE() << "a status without a Long count and a Bool bypass";
        continue;
      }
      answers.statuses.push_back({reinterpret_cast<const LV2_Atom_Long*>(count)->body,
                                  reinterpret_cast<const LV2_Atom_Bool*>(bypassed)->body != 0});
    } else if (object->body.otype == term(lv2::kLearnType)) {
      const LV2_Atom* block = nullptr;
      lv2_atom_object_get(object, term(lv2::kLearnBlock), &block, 0);
      if (block == nullptr || block->type != urid(LV2_ATOM__Chunk)) {
        ADD_FAILURE() << "a learn answer without a Chunk";
        continue;
      }
      const auto* body = static_cast<const unsigned char*>(LV2_ATOM_BODY_CONST(block));
      answers.learnBlocks.emplace_back(body, body + block->size);
    } else {
      ++answers.others;
    }
  }
  return answers;
}

// The plug-in wrote nothing past the room the host gave it.
::testing::AssertionResult guardIntact(const LV2Instance& plugin, uint32_t capacity) {
  const std::span<const unsigned char> bytes = plugin.notifyBytes();
  for (std::size_t i = capacity; i < bytes.size(); ++i)
    if (bytes[i] != LV2Instance::kGuardByte) return ::testing::AssertionFailure() << "byte " << i << " written";
  if (answersOf(plugin).bytes > capacity) return ::testing::AssertionFailure() << "the atom overruns the room";
  return ::testing::AssertionSuccess();
}

// One run of `frames` frames of `input` from frame `from`.
Planar slice(const Planar& input, std::size_t from, std::size_t frames) {
  Planar part(input.size());
  for (std::size_t c = 0; c < input.size(); ++c)
    part[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(from),
                   input[c].begin() + static_cast<std::ptrdiff_t>(from + frames));
  return part;
}

// Silence, then a 1 kHz tone at -6 dBFS from `onset` on: a hit the learn capture triggers on.
Planar hitAudio(unsigned channels, std::size_t frames, std::size_t onset) {
  Planar audio(channels, std::vector<float>(frames, 0.0f));
  for (unsigned c = 0; c < channels; ++c)
    for (std::size_t n = onset; n < frames; ++n)
      audio[c][n] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 48000.0));
  return audio;
}

constexpr uint32_t kBlock = 512;

class LV2PanelAtomsTest : public ::testing::TestWithParam<unsigned> {
 protected:
  const unsigned edition = GetParam();
  const unsigned channels = lv2::kEditions[edition].channels;
};

// Runs of one block each, so that the LV2 instance and the component render the same blocks: the panel
// asks once or several times in a run, the enable port switches the bypass (a bypassed block is not
// counted), and each run that asks is answered by exactly one status, the component's.
TEST_P(LV2PanelAtomsTest, ARequestIsAnsweredByOneStatusWithTheComponentsCountAndBypass) {
  LV2Instance plugin(edition, 48000, HostFeatures::blockLengths(kBlock));
  ASSERT_TRUE(plugin.made());
  plugin.connectAtomPorts();
  ComponentReference reference(48000, channels, kBlock);
  const struct {
    bool enabled;
    unsigned requests;
  } kRuns[] = {{true, 1}, {true, 0}, {true, 3}, {false, 1}, {false, 2}, {true, 1}, {true, 0}, {true, 1}};
  const Planar input = testAudio(channels, std::size(kRuns) * kBlock);
  for (std::size_t k = 0; k < std::size(kRuns); ++k) {
    SCOPED_TRACE(testing::Message() << "run " << k);
    plugin.control(lv2::kEnablePort) = kRuns[k].enabled ? 1.0f : 0.0f;
    reference.setBypass(!kRuns[k].enabled);
    for (unsigned r = 0; r < kRuns[k].requests; ++r) plugin.request(false);
    const Planar part = slice(input, k * kBlock, kBlock);
    EXPECT_EQ(plugin.process(part, kBlock), reference.render(part));
    const Answers answers = answersOf(plugin);
    EXPECT_TRUE(answers.learnBlocks.empty());
    EXPECT_EQ(answers.others, 0u);
    if (kRuns[k].requests == 0) {
      EXPECT_TRUE(answers.statuses.empty());
      continue;
    }
    ASSERT_EQ(answers.statuses.size(), 1u);
    EXPECT_EQ(answers.statuses[0], statusOf(reference.renderStatus()));
  }
  EXPECT_EQ(statusOf(reference.renderStatus()), (Status{6, false})) << "the bypassed runs are not counted";
}

// LEARN on and a hit in the input: the learn answer is, byte for byte, what the component's learn property
// gives after the same audio, and it holds the capture.
TEST_P(LV2PanelAtomsTest, ALearnRequestAfterAHitGetsTheComponentsLearnBlock) {
  LV2Instance plugin(edition, 48000, HostFeatures::blockLengths(kBlock));
  ASSERT_TRUE(plugin.made());
  plugin.connectAtomPorts();
  ComponentReference reference(48000, channels, kBlock);
  plugin.control(Param::Learn) = 1.0f;
  reference.set(Param::Learn, 1.0f);

  constexpr std::size_t kFrames = 90 * kBlock;
  const Planar input = hitAudio(channels, kFrames, 30 * kBlock + 100);
  const Planar before = slice(input, 0, kFrames - kBlock);
  const Planar last = slice(input, kFrames - kBlock, kBlock);
  EXPECT_EQ(plugin.process(before, kBlock), reference.render(before));
  plugin.request(true);
  EXPECT_EQ(plugin.process(last, kBlock), reference.render(last));

  const Answers answers = answersOf(plugin);
  ASSERT_EQ(answers.statuses.size(), 1u);
  EXPECT_EQ(answers.statuses[0], statusOf(reference.renderStatus()));
  ASSERT_EQ(answers.learnBlocks.size(), 1u);
  const Bytes expected = reference.learnBlock();
  EXPECT_TRUE(answers.learnBlocks[0] == expected) << "the learn block differs from the component's";
  contract::LearnBlock block;
  std::memcpy(&block, answers.learnBlocks[0].data(), sizeof block);
  EXPECT_EQ(block.hitCount, 1) << "the hit was captured";
  EXPECT_GT(block.postFine[0], 0.05f) << "the capture holds the hit from its first slot";
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2PanelAtomsTest, ::testing::Values(0u, 1u),
                         [](const auto& param) { return std::string(lv2::kEditions[param.param].fragment); });

// Nothing asked, nothing answered: the notify port holds an empty sequence after every such run, also
// right after a run that answered, and when the host leaves the control port unconnected.
TEST(LV2PanelAtomsTest, NoRequestLeavesAnEmptySequence) {
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  plugin.connectAtomPorts();
  const Planar input = testAudio(2, 256);
  const auto expectEmpty = [&plugin](const char* what) {
    const Answers answers = answersOf(plugin);
    EXPECT_FALSE(answers.nullAtom) << what;
    EXPECT_EQ(answers.bytes, sizeof(LV2_Atom_Sequence)) << what;
    EXPECT_TRUE(guardIntact(plugin, lv2::kNotifyMinimumSize)) << what;
  };
  plugin.process(input, 256u);
  expectEmpty("the first run");
  plugin.request(true);
  plugin.process(input, 256u);
  EXPECT_EQ(answersOf(plugin).learnBlocks.size(), 1u);
  plugin.process(input, 256u);
  expectEmpty("the run after an answer");
  plugin.request(false);
  plugin.run(0);
  EXPECT_EQ(answersOf(plugin).statuses.size(), 1u) << "a run of no frames answers too";
  lilv_instance_connect_port(plugin.get(), lv2::controlAtomPort(2), nullptr);
  plugin.process(input, 256u);
  expectEmpty("no control port");
}

// Without a notify port the plug-in answers nothing and writes nowhere, however often it is asked.
TEST(LV2PanelAtomsTest, NoNotifyPortIsNeverWritten) {
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  plugin.connectAtomPorts();
  lilv_instance_connect_port(plugin.get(), lv2::notifyAtomPort(2), nullptr);
  const Planar input = testAudio(2, 1024);
  plugin.request(true);
  plugin.process(input, 1024u);
  const std::span<const unsigned char> bytes = plugin.notifyBytes();
  LV2_Atom header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.type, urid(LV2_ATOM__Chunk)) << "the host's Chunk is as it left it";
  for (std::size_t i = sizeof header; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], LV2Instance::kGuardByte) << "byte " << i;
}

// The room the host gives decides what goes in: both answers, the status alone, an empty sequence or, with
// no room for even that, a null atom; never a byte past it. The sizes of the answers are measured first
// with room to spare.
TEST(LV2PanelAtomsTest, ANotifyBufferTooSmallLeavesOutWhatDoesNotFit) {
  const Planar input = testAudio(2, 512);
  const auto answered = [&input](uint32_t capacity, bool learn) {
    auto plugin = std::make_unique<LV2Instance>(0, 48000);
    EXPECT_TRUE(plugin->made());
    plugin->connectAtomPorts(capacity);
    plugin->request(learn);
    plugin->process(input, 512u);
    return plugin;
  };
  const uint32_t full = answersOf(*answered(lv2::kNotifyMinimumSize, true)).bytes;
  const uint32_t statusOnly = answersOf(*answered(lv2::kNotifyMinimumSize, false)).bytes;
  ASSERT_GT(full, contract::kLearnBlockSize);
  ASSERT_GT(statusOnly, sizeof(LV2_Atom_Sequence));
  ASSERT_LT(statusOnly, full - contract::kLearnBlockSize);

  const struct {
    uint32_t capacity;
    std::size_t statuses;
    std::size_t learnBlocks;
    bool nullAtom;
  } kCases[] = {
      {full, 1, 1, false},
      {full - 1, 1, 0, false},
      {statusOnly, 1, 0, false},
      {statusOnly - 1, 0, 0, false},
      {sizeof(LV2_Atom_Sequence), 0, 0, false},
      {sizeof(LV2_Atom_Sequence) - 1, 0, 0, true},
      {sizeof(LV2_Atom), 0, 0, true},
      {0, 0, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "room " << c.capacity);
    const auto plugin = answered(c.capacity, true);
    const Answers answers = answersOf(*plugin);
    EXPECT_EQ(answers.statuses.size(), c.statuses);
    EXPECT_EQ(answers.learnBlocks.size(), c.learnBlocks);
    EXPECT_EQ(answers.nullAtom, c.nullAtom);
    EXPECT_EQ(answers.others, 0u);
    EXPECT_TRUE(guardIntact(*plugin, std::max<uint32_t>(c.capacity, sizeof(LV2_Atom))));
  }
}

// Atoms by hand, as a foreign UI, a careless host or a corrupted buffer may hold them.
template <typename T>
void append(Bytes& out, const T& value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

void pad(Bytes& out) { out.resize((out.size() + 7) & ~std::size_t{7}, 0); }

// An atom of `type` holding `body`; its size field says `claimed` bytes when given, else the body's.
Bytes atom(LV2_URID type, const Bytes& body, std::optional<uint32_t> claimed = {}) {
  Bytes out;
  append(out, LV2_Atom{claimed.value_or(static_cast<uint32_t>(body.size())), type});
  out.insert(out.end(), body.begin(), body.end());
  pad(out);
  return out;
}

Bytes boolBody(int32_t value) {
  Bytes out;
  append(out, value);
  return out;
}

// A property of an object's body: the key, the context and the value atom.
Bytes property(LV2_URID key, const Bytes& valueAtom) {
  Bytes out;
  append(out, key);
  append(out, uint32_t{0});
  out.insert(out.end(), valueAtom.begin(), valueAtom.end());
  return out;
}

Bytes object(LV2_URID otype, const std::vector<Bytes>& properties, std::optional<uint32_t> claimed = {}) {
  Bytes body;
  append(body, LV2_Atom_Object_Body{0, otype});
  for (const Bytes& p : properties) body.insert(body.end(), p.begin(), p.end());
  return atom(urid(LV2_ATOM__Object), body, claimed);
}

Bytes request(std::optional<bool> wantsLearn) {
  if (!wantsLearn) return object(term(lv2::kRequestType), {});
  return object(term(lv2::kRequestType),
                {property(term(lv2::kWantsLearn), atom(urid(LV2_ATOM__Bool), boolBody(*wantsLearn ? 1 : 0)))});
}

// A sequence of events at frame 0, exactly as long as it says (its size field says `claimed` when given).
Bytes sequence(const std::vector<Bytes>& events, LV2_URID type = urid(LV2_ATOM__Sequence),
               std::optional<uint32_t> claimed = {}) {
  Bytes body;
  append(body, LV2_Atom_Sequence_Body{0, 0});
  for (const Bytes& e : events) {
    append(body, int64_t{0});
    body.insert(body.end(), e.begin(), e.end());
  }
  Bytes out;
  append(out, LV2_Atom{claimed.value_or(static_cast<uint32_t>(body.size())), type});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Each control sequence in a heap buffer of exactly its size, so that the address sanitizer reports any
// read past it; what it asks for is answered, and nothing else.
TEST(LV2PanelAtomsTest, AtomsThatAreNotWellFormedRequestsAskNothing) {
  const LV2_URID boolType = urid(LV2_ATOM__Bool);
  const LV2_URID intType = urid(LV2_ATOM__Int);
  const Bytes learnOn = property(term(lv2::kWantsLearn), atom(boolType, boolBody(1)));
  // A learn request that says it is far longer than the sequence holding it.
  const Bytes overrunning = object(term(lv2::kRequestType), {learnOn}, 100000);
  const struct {
    const char* what;
    Bytes control;
    std::size_t statuses;
    std::size_t learnBlocks;
  } kCases[] = {
      {"a request without properties", sequence({request(std::nullopt)}), 1, 0},
      {"a request for the learn block", sequence({request(true)}), 1, 1},
      {"two requests, one wanting the block", sequence({request(false), request(true), request(false)}), 1, 1},
      {"a foreign property before wantsLearn",
       sequence({object(term(lv2::kRequestType),
                        {property(urid(LV2_PATCH__property), atom(intType, boolBody(7))), learnOn})}),
       1, 1},
      {"the host's patch:Get", sequence({object(urid(LV2_PATCH__Get), {})}), 0, 0},
      {"an answer sent back", sequence({object(term(lv2::kStatusType), {})}), 0, 0},
      {"atoms of other types", sequence({atom(intType, boolBody(1)), atom(urid(LV2_ATOM__String), Bytes{'h', 'i', 0})}),
       0, 0},
      {"wantsLearn as an Int",
       sequence({object(term(lv2::kRequestType), {property(term(lv2::kWantsLearn), atom(intType, boolBody(1)))})}), 1,
       0},
      {"wantsLearn as a Bool of eight bytes",
       sequence({object(term(lv2::kRequestType),
                        {property(term(lv2::kWantsLearn), atom(boolType, Bytes{1, 0, 0, 0, 1, 0, 0, 0}))})}),
       1, 0},
      {"wantsLearn outside the object it belongs to",
       sequence({object(term(lv2::kRequestType), {learnOn}, sizeof(LV2_Atom_Object_Body) + 8)}), 1, 0},
      {"an object too short for its type", sequence({object(term(lv2::kRequestType), {}, 4)}), 0, 0},
      {"an event running past the sequence, then a request", sequence({overrunning, request(true)}), 0, 0},
      {"a request, then an event running past the sequence", sequence({request(true), overrunning}), 1, 1},
      {"a request in an atom that is no sequence", sequence({request(true)}, urid(LV2_ATOM__Chunk)), 0, 0},
      {"a sequence too short for its own header", sequence({}, urid(LV2_ATOM__Sequence), 4), 0, 0},
      {"a sequence whose event header is cut off",
       [] {
         Bytes s = sequence({request(true)});
         const uint32_t cut = sizeof(LV2_Atom_Sequence_Body) + 12;  // a third of the way into the event header
         std::memcpy(s.data(), &cut, sizeof cut);
         s.resize(sizeof(LV2_Atom) + cut);
         return s;
       }(),
       0, 0},
  };
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  plugin.connectAtomPorts();
  const Planar input = testAudio(2, 64);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto exact = std::make_unique<unsigned char[]>(c.control.size());
    std::memcpy(exact.get(), c.control.data(), c.control.size());
    lilv_instance_connect_port(plugin.get(), lv2::controlAtomPort(2), exact.get());
    plugin.process(input, 64u);
    const Answers answers = answersOf(plugin);
    EXPECT_EQ(answers.statuses.size(), c.statuses);
    EXPECT_EQ(answers.learnBlocks.size(), c.learnBlocks);
    EXPECT_EQ(answers.others, 0u);
  }
}

}  // namespace
}  // namespace oru::test
