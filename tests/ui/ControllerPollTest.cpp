// The poll: it reports a redraw only when something the panel shows changed (the update generation,
// whether audio runs, a control's value, a meter by more than 0.01, or the panel's own step), and it
// keeps what it read.
#include "ControllerFixture.h"

#include <CoreFoundation/CoreFoundation.h>
#include <UpdateCheck.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace controller_test {
namespace {

// Makes the instance able to render, which the tests of audio activity need: it is initialized and
// gets a silent input.
class PollTest : public ControllerTest {
 protected:
  void SetUp() override {
    // The base must run first, because the lines below already use unit.
    ControllerTest::SetUp();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // An effect pulls its input while rendering and would fail without a source. The callback
    // keeps no state, hence the null context pointer.
    const AURenderCallbackStruct callback{&PollTest::silence, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                   sizeof callback),
              noErr);
  }

  // Renders one block of silence, which moves the instance's render counter.
  void render() {
    std::vector<float> left(kFrames), right(kFrames);
    // AudioBufferList already contains one AudioBuffer; the second is added for the other channel.
    unsigned char bytes[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* list = reinterpret_cast<AudioBufferList*>(bytes);
    list->mNumberBuffers = 2;
    // Each buffer carries one channel, so its byte size counts frames only.
    list->mBuffers[0] = {1, kFrames * sizeof(float), left.data()};
    list->mBuffers[1] = {1, kFrames * sizeof(float), right.data()};
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    stamp.mSampleTime = sampleTime;
    // Moves the clock on by one block, so that successive calls form a continuous stream.
    sampleTime += kFrames;
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, kFrames, list), noErr);
  }

  void setBypass(bool on) {
    const UInt32 flag = on ? 1 : 0;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &flag, sizeof flag),
              noErr);
  }

  // Polls until the panel is up to date, then checks that a further poll reports nothing.
  void settle() {
    // The first answer is ignored, since it depends on what the test set up. A failed assertion
    // below leaves only this helper, and the calling test goes on.
    panel->poll();
    ASSERT_FALSE(panel->poll());
  }

  static constexpr UInt32 kFrames = 256;
  double sampleTime = 0;

 private:
  static OSStatus silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                          AudioBufferList* io) {
    // Fills one float per frame in each buffer, which matches the one channel per buffer used by
    // render().
    for (UInt32 c = 0; c < io->mNumberBuffers; ++c) std::fill_n(static_cast<float*>(io->mBuffers[c].mData), frames, 0.0f);
    return noErr;
  }
};

TEST_F(PollTest, FirstPollTakesInTheGenerationAndAnIdleInstanceThenNothingChanges) {
  add(thresholdKnob());
  // A meter is a pair of parameter ID and the value last shown.
  panel->meters.emplace_back(SorvantaParam::GainReduction, 0.0f);
  EXPECT_TRUE(panel->poll());
  EXPECT_EQ(panel->updateGeneration, static_cast<int32_t>(oru::ui::update::generation()));
  EXPECT_FALSE(panel->audioActive) << "nothing rendered yet";
  EXPECT_FALSE(panel->poll());
  EXPECT_FALSE(panel->poll());
}

// Two parameters change but one poll takes in both, and the next finds nothing left to report.
TEST_F(PollTest, ControlsFollowTheInstance) {
  const size_t i = add(thresholdKnob());
  const size_t j = add(ledButton(SorvantaParam::LookAhead, 300, 60, 1));
  settle();

  setValue(SorvantaParam::Threshold, -33.5f);
  setValue(SorvantaParam::LookAhead, 1);
  EXPECT_TRUE(panel->poll());
  EXPECT_FLOAT_EQ(control(i).value, -33.5f);
  EXPECT_FLOAT_EQ(control(j).value, 1);
  EXPECT_FALSE(panel->poll());

  // The smallest change counts; so does a NaN in the panel's copy.
  setValue(SorvantaParam::Threshold, std::nextafter(-33.5f, 0.0f));
  EXPECT_TRUE(panel->poll());
  // NaN is unequal to every number, so an inequality test sees a change and replaces it. A test
  // for a difference above some limit would be false for NaN and keep it for good.
  control(i).value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(panel->poll());
  EXPECT_FLOAT_EQ(control(i).value, std::nextafter(-33.5f, 0.0f));
}

// No parameter has the ID 9999, so both reads fail. A failure must not overwrite the copy with
// zero or an unset variable.
TEST_F(PollTest, AFailedReadKeepsTheCachedValue) {
  Control missing = thresholdKnob();
  missing.param = 9999;
  missing.value = 0.25f;
  panel->controls.push_back(missing);
  panel->meters.emplace_back(9999, 0.5f);
  panel->poll();
  EXPECT_FLOAT_EQ(panel->controls[0].value, 0.25f);
  EXPECT_FLOAT_EQ(panel->meters[0].second, 0.5f);
}

// The panel last showed the value shown, the instance then moves to now, and redraw is the answer
// the poll must give.
struct MeterMove {
  const char* name;
  float shown, now;
  bool redraw;
};

class MeterMoveTest : public PollTest, public ::testing::WithParamInterface<MeterMove> {};

// A writable parameter stands in for a meter, so the test can move it.
TEST_P(MeterMoveTest, MetersRedrawOnlyForMovesAboveOneHundredth) {
  const MeterMove& c = GetParam();
  // Instance and meter start equal, so the polls in settle() find no move and leave the starting
  // point exact.
  setValue(SorvantaParam::Knee, c.shown);
  panel->meters.emplace_back(SorvantaParam::Knee, c.shown);
  settle();
  setValue(SorvantaParam::Knee, c.now);
  EXPECT_EQ(panel->poll(), c.redraw);
  // A move too small to redraw is not stored either; the shown value remains the base of the next
  // comparison.
  EXPECT_FLOAT_EQ(panel->meters[0].second, c.redraw ? c.now : c.shown);
}

// The cases lie a ten-thousandth to either side of the limit. A move of exactly 0.01 is left out
// because floats near 6 cannot hold it exactly.
INSTANTIATE_TEST_SUITE_P(Moves, MeterMoveTest,
                         ::testing::Values(MeterMove{"Unchanged", 6, 6, false},
                                           MeterMove{"JustUnderAHundredthUp", 6, 6.0099f, false},
                                           MeterMove{"JustUnderAHundredthDown", 6, 5.9901f, false},
                                           MeterMove{"JustOverAHundredthUp", 6, 6.0101f, true},
                                           MeterMove{"JustOverAHundredthDown", 6, 5.9899f, true},
                                           MeterMove{"Large", 6, 12, true}),
                         CaseName());

// Each move is measured from the value last shown, 6. Were the copy updated on every poll, the
// last step would count as only 0.0004, and a slow drift could go on without any redraw.
TEST_F(PollTest, SmallMeterMovesDoNotAccumulate) {
  setValue(SorvantaParam::Knee, 6);
  panel->meters.emplace_back(SorvantaParam::Knee, 6.0f);
  settle();
  for (float v : {6.006f, 6.0098f}) {
    setValue(SorvantaParam::Knee, v);
    EXPECT_FALSE(panel->poll());
  }
  setValue(SorvantaParam::Knee, 6.0102f);  // over a hundredth from the value last shown
  EXPECT_TRUE(panel->poll());
}

// The poll notes the counter and the time whenever the counter has moved, and calls audio active
// until 0.6 seconds have passed since then.
TEST_F(PollTest, AudioIsActiveWhileTheRenderCounterMovedWithinSixTenthsOfASecond) {
  settle();
  EXPECT_FALSE(panel->audioActive);

  render();
  EXPECT_TRUE(panel->poll());
  EXPECT_TRUE(panel->audioActive);
  const UInt32 counter = panel->renderCounter;
  EXPECT_GT(counter, 0u);

  // Time passes without a block: shift the moment of the last change instead of waiting.
  const double now = CFAbsoluteTimeGetCurrent();
  // An age of 0.3 is within the limit, so nothing changes; 0.7 is past it. The distance to 0.6
  // leaves room for the time the test itself takes.
  panel->renderCounterTime = now - 0.3;
  EXPECT_FALSE(panel->poll());
  EXPECT_TRUE(panel->audioActive);
  panel->renderCounterTime = now - 0.7;
  EXPECT_TRUE(panel->poll());
  EXPECT_FALSE(panel->audioActive);
  // The counter stood still, so age alone ended the activity.
  EXPECT_EQ(panel->renderCounter, counter);

  render();
  EXPECT_TRUE(panel->poll());
  EXPECT_TRUE(panel->audioActive);
  EXPECT_NE(panel->renderCounter, counter);
  // The new block also renewed the time, which had been set back by hand.
  EXPECT_GE(panel->renderCounterTime, now);
}

TEST_F(PollTest, ABypassedInstanceIsNotActiveHoweverRecentItsLastBlock) {
  settle();
  render();
  EXPECT_TRUE(panel->poll());
  ASSERT_TRUE(panel->audioActive);
  setBypass(true);
  EXPECT_TRUE(panel->poll());
  EXPECT_FALSE(panel->audioActive);
  render();
  // Rendering under bypass leaves the panel inactive, so there is nothing to redraw.
  EXPECT_FALSE(panel->poll());
  setBypass(false);
  render();
  EXPECT_TRUE(panel->poll());
  EXPECT_TRUE(panel->audioActive);
}

// With a null unit there is no counter to watch, and the panel is shown as running. The control
// keeps its cached value because nothing can be read.
TEST(ControllerPoll, WithoutAnInstanceAudioCountsAsActive) {
  PanelController panel(nullptr, {400, 200}, "noinstance");
  Control c = thresholdKnob();
  c.value = 0.25f;
  panel.controls.push_back(c);
  panel.poll();
  EXPECT_TRUE(panel.audioActive);
  EXPECT_FALSE(panel.poll());
  EXPECT_FLOAT_EQ(panel.controls[0].value, 0.25f);
}

TEST_F(PollTest, ThePanelsOwnStepRunsLastAndCanAskForARedraw) {
  const size_t i = add(thresholdKnob());
  settle();
  bool answer = false;
  std::vector<float> seen;
  // Installed after settle(), so those polls are not recorded. The function holds references to
  // locals of this test and must not be called once the test body has ended.
  panel->onPoll = [&](PanelController& p) {
    seen.push_back(p.controls[i].value);
    return answer;
  };
  setValue(SorvantaParam::Threshold, -7);
  EXPECT_TRUE(panel->poll());
  EXPECT_FALSE(panel->poll());
  answer = true;
  EXPECT_TRUE(panel->poll());
  // The first entry is already -7, so the step ran after the controls were read. Three entries for
  // three polls show that it also runs when nothing else changed.
  EXPECT_EQ(seen, (std::vector<float>{-7, -7, -7}));
}

}  // namespace
}  // namespace controller_test
