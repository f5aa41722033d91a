// The panel's LV2 instance against a recording host: port events fill what the panel reads, and nothing
// else does; the panel's writes, gestures and preset choices go out as port writes and touches; requests
// are read by the plug-in's own reader and answered by the plug-in's own writer, at most one per poll
// period and a retry while unanswered; answers that are not well formed, or overrun what the host gave,
// change nothing.
#include "LV2PanelInstance.h"
#include "PluginAnswers.h"

#include <PanelAtoms.h>
#include <StatusAtoms.h>

#include <LearnBlock.h>
#include <Parameters.h>
#include <Presets.h>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace oru::lv2 {
namespace {

using contract::Param;
using Bytes = std::vector<unsigned char>;

// The channel count picks the atom ports through controlAtomPort and notifyAtomPort, so every port
// number here has to be derived from this one value, as the instance's own are.
constexpr unsigned kStereo = 2;

// A URID map of the test's own.
class Map {
 public:
  LV2_URID_Map* get() { return &map; }

 private:
  // A URID is the URI's place in the list plus one, so the 0 that LV2 keeps for a failed mapping
  // is never given. The third new URI makes the list three long and gets 3; asked for again it is
  // found at index 2 and gets 3 once more.
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<Map*>(handle)->uris;
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  std::vector<std::string> uris;
  // The handle is this object's own address, so a copied or moved Map would still map through the
  // first one. The fixture holds it as a member and hands out pointers only.
  LV2_URID_Map map{this, &Map::mapUri};
};

// What the host heard from the UI.
struct Recorder {
  struct Write {
    uint32_t port, size, format;
    Bytes bytes;
    // Holds only for writes of at least four bytes. The copy avoids reading a float through a byte
    // pointer.
    float value() const {
      float v = 0;
      std::memcpy(&v, bytes.data(), sizeof v);
      return v;
    }
  };
  struct Touch {
    uint32_t port;
    bool grabbed;
    bool operator==(const Touch&) const = default;
  };
  // Both lists only grow, also across a second make(), so a test that counts must allow for what
  // came before or clear them.
  std::vector<Write> writes;
  std::vector<Touch> touches;

  // The bytes are copied because the buffer need only last for the call, while the tests look at
  // the writes afterwards.
  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    static_cast<Recorder*>(controller)->writes.push_back({port, size, format, Bytes(bytes, bytes + size)});
  }
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    static_cast<Recorder*>(handle)->touches.push_back({port, grabbed});
  }
};

class LV2PanelInstanceTest : public ::testing::Test {
 protected:
  // The URIDs must be mapped before make(), which hands them to the instance. A failed ASSERT here
  // keeps the test body from running without an instance.
  void SetUp() override {
    const std::optional<UiURIDs> mapped = mapUiURIDs(*map.get());
    ASSERT_TRUE(mapped);
    urids = *mapped;
    make(true);
  }
  // Replaces the instance but keeps the recorder and the clock. The clock is read through the
  // fixture at each call, so a test moves time simply by setting now.
  void make(bool withTouch) {
    instance = std::make_unique<LV2PanelInstance>(UiHost{&Recorder::write, &host, withTouch ? &touch : nullptr},
                                                  urids, kStereo, [this] { return now; });
  }

  // Format 0 is LV2's plain float for a control port, the one form in which hosts send parameter
  // values.
  void control(uint32_t port, float value) { instance->portEvent(port, sizeof value, 0, &value); }

  // The requests the host was given, as the plug-in reads them; one entry per request written.
  std::vector<PanelRequest> requests() const {
    // Rebuilds, for each request, the bytes a host would put in the plug-in's control port: a
    // 16-byte sequence header, an 8-byte time stamp, then the written atom with its own header.
    // The 256-byte buffer therefore has room for atoms of up to 232 bytes.
    std::vector<PanelRequest> read;
    for (const Recorder::Write& w : host.writes) {
      // Parameter edits go through the same write function; the port tells them from requests.
      if (w.port != controlAtomPort(kStereo)) continue;
      EXPECT_EQ(w.format, urids.eventTransfer);
      // The plug-in reads them from its control port's sequence: wrap the atom in one.
      alignas(8) std::array<unsigned char, 256> sequence{};
      // An atom's size leaves out its own 8-byte header. What remains is the sequence body (8),
      // the event's time stamp (16 - 8 = 8) and the atom, so a 40-byte request gives 56.
      const uint32_t body = sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) - sizeof(LV2_Atom) + w.size;
      const LV2_Atom_Sequence header{{body, urids.status.sequence}, {0, 0}};
      std::memcpy(sequence.data(), &header, sizeof header);
      const LV2_Atom_Event event{{0}, {0, 0}};
      // Only the time stamp is taken from this event. Its atom header would be empty, and the real
      // one is at the front of the written bytes copied next.
      std::memcpy(sequence.data() + sizeof header, &event, sizeof(event.time));
      std::memcpy(sequence.data() + sizeof header + sizeof(event.time), w.bytes.data(), w.size);
      read.push_back(readPanelRequests(reinterpret_cast<const LV2_Atom_Sequence*>(sequence.data()), urids.status));
    }
    return read;
  }

  // The plug-in's answers to one request, each event's atom as the host hands it to the UI.
  std::vector<Bytes> answers(const contract::RenderStatus& status, const contract::LearnBlock* learn) const {
    return test::pluginAnswers(urids.status, status, learn);
  }
  // True when the instance says a learn block arrived.
  bool deliver(const Bytes& atom) { return deliver(atom, static_cast<uint32_t>(atom.size())); }
  // The size is given apart from the bytes so that a test can claim fewer than the atom holds, as
  // a host with a truncated event would.
  bool deliver(const Bytes& atom, uint32_t size) {
    return instance->portEvent(notifyAtomPort(kStereo), size, urids.eventTransfer, atom.data());
  }

  Map map;
  UiURIDs urids{};
  Recorder host;
  LV2UI_Touch touch{&host, &Recorder::touch};
  // The start is a fixed number because the retry test counts from it: it sets the time to 100
  // plus the retry time.
  double now = 100;
  // Declared last and so destroyed first: the recorder, the touch feature and the clock it was
  // given outlive it.
  std::unique_ptr<LV2PanelInstance> instance;
  // Past one poll period, well short of the retry time.
  static constexpr double kNextPeriod = LV2PanelInstance::kRequestSeconds * 1.25;
};

TEST_F(LV2PanelInstanceTest, ParametersAreWhatPortEventsBrought) {
  EXPECT_FALSE(instance->parameter(Param::Threshold)) << "nothing before a port event";
  const float threshold = -31.5f;
  // The result of portEvent says whether a learn block arrived, not whether the event was taken,
  // so a good parameter event gives false too.
  EXPECT_FALSE(instance->portEvent(Param::Threshold, sizeof threshold, 0, &threshold)) << "the poll sees it";
  control(Param::GainReduction, -4.25f);  // a meter: an output port's event
  EXPECT_EQ(instance->parameter(Param::Threshold), -31.5f);
  EXPECT_EQ(instance->parameter(Param::GainReduction), -4.25f);

  // Not a parameter's control event: a wrong size, a port past the parameters, an atom format, no buffer.
  const double wide = 7;
  // Each of these four events breaks one condition and keeps the others, so a check that is
  // dropped shows up as a value for Ratio or Count. Ratio must have had no good event before this.
  instance->portEvent(Param::Ratio, sizeof wide, 0, &wide);
  const float value = 3;
  instance->portEvent(Param::Count, sizeof value, 0, &value);
  instance->portEvent(Param::Ratio, sizeof value, urids.eventTransfer, &value);
  instance->portEvent(Param::Ratio, sizeof value, 0, nullptr);
  EXPECT_FALSE(instance->parameter(Param::Ratio));
  EXPECT_FALSE(instance->parameter(Param::Count));
}

TEST_F(LV2PanelInstanceTest, EditsAreControlPortWritesAndGesturesAreTouches) {
  instance->gesture(Param::Attack, true);
  instance->setParameter(Param::Attack, 12.5f);
  instance->gesture(Param::Attack, false);
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].port, Param::Attack);
  EXPECT_EQ(host.writes[0].format, 0u);
  EXPECT_EQ(host.writes[0].size, sizeof(float));
  EXPECT_EQ(host.writes[0].value(), 12.5f);
  // No port event follows the write in this test, so the value can only come from the instance
  // keeping what it wrote.
  EXPECT_EQ(instance->parameter(Param::Attack), 12.5f) << "the panel reads back its own edit";
  EXPECT_EQ(host.touches, (std::vector<Recorder::Touch>{{Param::Attack, true}, {Param::Attack, false}}));

  // A meter is the plug-in's to write; an ID past the parameters has no port.
  instance->setParameter(Param::GainReduction, -3);
  instance->setParameter(Param::Count, 1);
  EXPECT_EQ(host.writes.size(), 1u);

  // The recorder is kept, so the two touches from above are still counted; a gesture without the
  // feature must neither add a third nor call through a null pointer.
  make(false);  // a host without ui:touch
  instance->gesture(Param::Attack, true);
  EXPECT_EQ(host.touches.size(), 2u);
}

TEST_F(LV2PanelInstanceTest, RequestsAreRateLimitedAndRetriedWhileUnanswered) {
  // renderStatus both returns the last answer and writes the request for the next one, so this
  // first call already puts a request out at time 100.
  EXPECT_FALSE(instance->renderStatus()) << "nothing before an answer";
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(requests()[0].status);
  EXPECT_FALSE(requests()[0].learn);

  // Within the poll period, and then unanswered until the retry time: no new request.
  now += LV2PanelInstance::kRequestSeconds / 2;
  instance->renderStatus();
  // Now 1.75 periods after the request. An answered one would be followed by another here, so it
  // is the missing answer that holds it back.
  now += kNextPeriod;
  instance->renderStatus();
  EXPECT_EQ(requests().size(), 1u);
  // Set outright rather than added to, so that the time is exactly the retry time after the first
  // request, whatever the steps above came to.
  now = 100 + LV2PanelInstance::kRetrySeconds;
  instance->renderStatus();
  EXPECT_EQ(requests().size(), 2u) << "an unanswered request is written again";

  // Answered: the next poll period asks again.
  for (const Bytes& atom : answers({7, 0}, nullptr)) deliver(atom);
  now += kNextPeriod;
  instance->renderStatus();
  EXPECT_EQ(requests().size(), 3u);
}

// Asking for the block writes no request itself; it marks the next one. The mark covers one
// request only, so a display that still wants the block has to keep asking.
TEST_F(LV2PanelInstanceTest, LearnBlockIsWantedInTheRequestAfterItWasAskedFor) {
  instance->renderStatus();
  contract::LearnBlock block{};
  EXPECT_FALSE(instance->learnBlock(block)) << "nothing before an answer";  // within the period: remembered
  // Without this answer the first request would stay open and the next call, one period later,
  // would write nothing.
  for (const Bytes& atom : answers({1, 0}, nullptr)) deliver(atom);
  now += kNextPeriod;
  instance->renderStatus();
  now += kNextPeriod;
  // The second answer brings no learn block although one was wanted. The third request still
  // leaves it out, since learnBlock was not called again in between.
  for (const Bytes& atom : answers({2, 0}, nullptr)) deliver(atom);
  instance->renderStatus();

  const std::vector<PanelRequest> asked = requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_FALSE(asked[0].learn);
  EXPECT_TRUE(asked[1].learn) << "the learn block was asked for since the first request";
  EXPECT_FALSE(asked[2].learn) << "and not since the second";
}

TEST_F(LV2PanelInstanceTest, AnswersBecomeTheStatusAndTheLearnBlock) {
  auto learn = std::make_unique<contract::LearnBlock>();
  learn->hitCount = 3;
  learn->overviewPos = 17;
  learn->postFine[1999] = 0.75f;
  // The largest 32-bit count has to come through unchanged. With a learn block given, the writer
  // makes two atoms, the status first.
  const std::vector<Bytes> both = answers({0xFFFFFFFFu, 1}, learn.get());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_FALSE(deliver(both[0])) << "a status: the poll sees it";
  EXPECT_TRUE(deliver(both[1])) << "a learn block: the LEARN display is to redraw";

  const std::optional<contract::RenderStatus> status = instance->renderStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->renderCount, 0xFFFFFFFFu);
  EXPECT_EQ(status->bypassed, 1u);
  auto got = std::make_unique<contract::LearnBlock>();
  ASSERT_TRUE(instance->learnBlock(*got));
  // Comparing all bytes also covers the fields the test left at zero, which a block copied to the
  // wrong offset would disturb.
  EXPECT_EQ(std::memcmp(got.get(), learn.get(), sizeof *learn), 0);

  // The newest answer wins.
  for (const Bytes& atom : answers({5, 0}, nullptr)) deliver(atom);
  // The new status replaces the old one whole: bypassed goes from 1 back to 0 along with the
  // count.
  EXPECT_EQ(instance->renderStatus()->renderCount, 5u);
  EXPECT_EQ(instance->renderStatus()->bypassed, 0u);
}

TEST_F(LV2PanelInstanceTest, AnswersThatAreNotWellFormedChangeNothing) {
  auto learn = std::make_unique<contract::LearnBlock>();
  learn->hitCount = 9;
  const std::vector<Bytes> good = answers({42, 0}, learn.get());
  ASSERT_EQ(good.size(), 2u);
  const Bytes& status = good[0];
  const Bytes& learnAnswer = good[1];

  struct Case {
    const char* name;
    Bytes atom;
    uint32_t size;
  };
  // The type becomes another URID from the same map, so the atom stays readable and only the check
  // for an object can turn it down.
  Bytes wrongType = status;
  const LV2_URID otherType = urids.status.sequence;
  std::memcpy(wrongType.data() + offsetof(LV2_Atom, type), &otherType, sizeof otherType);
  Bytes shortChunk = learnAnswer;  // the chunk one float short
  uint32_t chunkSize = contract::kLearnBlockSize - 4;
  // The offset of the first property's value atom: 8 bytes of atom header, 8 of object body, 8 of
  // key and context, so 24. An atom starts with its size, so writing four bytes there changes the
  // chunk's size and nothing else.
  const std::size_t chunkHeader =
      sizeof(LV2_Atom) + sizeof(LV2_Atom_Object_Body) + offsetof(LV2_Atom_Property_Body, value);
  std::memcpy(shortChunk.data() + chunkHeader, &chunkSize, sizeof chunkSize);
  const Case cases[] = {
      {"status cut short by the host's size", status, static_cast<uint32_t>(status.size() - 4)},
      {"learn answer cut short by the host's size", learnAnswer, static_cast<uint32_t>(learnAnswer.size() - 1)},
      {"less than an atom header", status, 4},
      {"not an object", wrongType, static_cast<uint32_t>(wrongType.size())},
      {"learn chunk of the wrong size", shortChunk, static_cast<uint32_t>(shortChunk.size())},
  };
  // All cases share one instance that has never had a good answer, so "nothing changed" means
  // there is still no status and no block. A case that was wrongly accepted would make the later
  // ones fail as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(deliver(c.atom, c.size));
    EXPECT_FALSE(instance->renderStatus());
    contract::LearnBlock block{};
    EXPECT_FALSE(instance->learnBlock(block));
  }
  // On another port, or in another format, a good answer is no answer either.
  instance->portEvent(controlAtomPort(kStereo), static_cast<uint32_t>(status.size()), urids.eventTransfer,
                      status.data());
  // Right port and right bytes, but format 0 announces a plain float, so the atom must not be
  // looked at.
  instance->portEvent(notifyAtomPort(kStereo), static_cast<uint32_t>(status.size()), 0, status.data());
  EXPECT_FALSE(instance->renderStatus());
}

TEST_F(LV2PanelInstanceTest, FactoryPresetsAreTheContractsInOrder) {
  const std::vector<ui::FactoryPreset> presets = instance->factoryPresets();
  ASSERT_EQ(presets.size(), contract::kPresets.size());
  for (std::size_t k = 0; k < presets.size(); ++k) {
    // The number is the index into the contract's table; choosePreset is given the same number to
    // find the values.
    EXPECT_EQ(presets[k].number, static_cast<int32_t>(k));
    EXPECT_EQ(presets[k].name, contract::kPresets[k].name);
  }
}

TEST_F(LV2PanelInstanceTest, PresentPresetIsTheMatchingFactoryPresetUntilOneIsChosen) {
  const auto present = [&] { return instance->presentPreset().value_or(ui::PresentPreset{-99, "none"}); };
  EXPECT_EQ(present().number, -1) << "no values known";
  EXPECT_FALSE(present().name);

  const contract::PresetRow& glue = contract::kPresets[2];
  // Stops one short of the last value, so that a match made from incomplete values would show as 2
  // in the next check.
  for (uint32_t id = 0; id + 1 < contract::kPresetValueCount; ++id) control(id, glue.values[id]);
  EXPECT_EQ(present().number, -1) << "one value still unknown";
  control(contract::kPresetValueCount - 1, glue.values[contract::kPresetValueCount - 1]);
  EXPECT_EQ(present().number, 2);
  EXPECT_EQ(present().name, std::string(glue.name));
  // Half a unit off in one parameter is enough to lose the match; the other values still equal the
  // preset's.
  control(Param::Threshold, glue.values[Param::Threshold] + 0.5f);
  EXPECT_EQ(present().number, -1) << "a value that differs";
  EXPECT_FALSE(present().name);

  // From here on the choice decides and not the values, which is why the edit of Threshold below
  // leaves the number at 4.
  instance->choosePreset({4, contract::kPresets[4].name});
  EXPECT_EQ(present().number, 4);
  EXPECT_EQ(present().name, std::string(contract::kPresets[4].name));
  control(Param::Threshold, -3);
  EXPECT_EQ(present().number, 4) << "the chosen preset stays the present one, as for the Audio Unit";
}

TEST_F(LV2PanelInstanceTest, ChoosingAPresetWritesItsValuesTheLockSwitchFirst) {
  const contract::PresetRow& preset = contract::kPresets[5];
  instance->choosePreset({5, preset.name});
  // As many writes as values, together with the check for duplicates below, means that no value is
  // left out.
  ASSERT_EQ(host.writes.size(), contract::kPresetValueCount);
  EXPECT_EQ(host.writes[0].port, contract::kLockSwitchParam);
  std::vector<uint32_t> order;
  for (const Recorder::Write& w : host.writes) {
    EXPECT_EQ(w.format, 0u);
    // The port doubles as the index into the preset's values, since parameter IDs are the control
    // ports' numbers.
    EXPECT_EQ(w.value(), preset.values[w.port]) << w.port;
    EXPECT_EQ(instance->parameter(w.port), preset.values[w.port]);
    order.push_back(w.port);
  }
  const auto locked = std::find(order.begin(), order.end(), contract::kLockedParam);
  EXPECT_NE(locked, order.end());
  // std::unique compares neighbours only, so the ports have to be sorted first. This loses the
  // order of writing, which was checked before.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(std::unique(order.begin(), order.end()), order.end()) << "each value once";

  // Cleared so that anything found afterwards comes from the two bad choices: the first number
  // past the table and one below it. Neither writes anything, and preset 5 stays the present one.
  host.writes.clear();
  instance->choosePreset({static_cast<int32_t>(contract::kPresets.size()), "none"});
  instance->choosePreset({-1, "none"});
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(instance->presentPreset()->number, 5);
}

}  // namespace
}  // namespace oru::lv2
