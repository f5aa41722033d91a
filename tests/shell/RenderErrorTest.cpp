// Failed render calls as a host meets them through the C interface: output buffers that cannot take the
// block are refused before anything is written, and LastRenderError hands the last failure over once and
// tells its listeners of a change, later and on the main thread, also when the render thread failed.
#include "HostHarness.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using oru::test::FactoryInstance;
using oru::test::HostBuffers;
using oru::test::InputFeed;

constexpr UInt32 kFrames = 256;
// 320 samples or 1280 bytes per channel, against 1024 bytes for a block, which leaves room for a
// case that declares more than it needs.
constexpr UInt32 kCapacity = kFrames + 64;  // host storage per channel, more than any case declares
// Exactly representable as a float, so the storage can be compared with plain equality.
constexpr float kUntouched = 7.0f;
constexpr AudioUnitScope G = kAudioUnitScope_Global;
constexpr AudioUnitRenderActionFlags kPre = kAudioUnitRenderAction_PreRender;
constexpr AudioUnitRenderActionFlags kPost = kAudioUnitRenderAction_PostRender;
// A failed render still sends its closing notification, marked by the added error flag.
constexpr AudioUnitRenderActionFlags kFailedPost = kPost | kAudioUnitRenderAction_PostRenderError;

// Sorvanta, stereo at 48 kHz, opened through its factory record: input from a render callback, output into
// the host's storage (filled with kUntouched before each call), the render notifications recorded.
class Host {
 public:
  // Formats and input are set before Initialize, after which a format change would be refused.
  // Passing false for either argument prepares a failure: rendering uninitialized, or with no
  // source. The notification gets this object's address, so a Host must stay where it was built.
  explicit Host(bool initialize = true, bool withInput = true) {
    EXPECT_EQ(instance.setFormats(48000, 2, 2), noErr);
    if (withInput) {
      EXPECT_EQ(instance.setRenderCallback(source.callback()), noErr);
    }
    EXPECT_EQ(AudioUnitAddRenderNotify(unit(), &Host::notified, this), noErr);
    if (initialize) {
      EXPECT_EQ(AudioUnitInitialize(unit()), noErr);
    }
  }

  AudioUnit unit() { return instance.unit(); }
  unsigned renderCount() { return instance.object()->renderCount(); }

  // The buffer list as a careful host passes it, the storage refilled with kUntouched.
  AudioBufferList* buffers(UInt32 frames = kFrames) {
    // Refills the full capacity and not just the block, so a write past the declared frames is
    // noticed too.
    for (unsigned c = 0; c < 2; ++c) std::fill_n(host.hostData(c), kCapacity, kUntouched);
    return host.own(frames);
  }
  // The sample time advances only on success, so a block after a refused one carries the same time
  // stamp. After a refused first block the next call therefore starts at sample 0 again, which
  // lets its output be compared with that of a new instance.
  OSStatus render(AudioBufferList* list, UInt32 frames = kFrames, UInt32 bus = 0, bool withTimeStamp = true) {
    const AudioTimeStamp stamp = oru::test::sampleTime(static_cast<double>(time));
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = AudioUnitRender(unit(), &flags, withTimeStamp ? &stamp : nullptr, bus, frames, list);
    if (status == noErr) time += frames;
    return status;
  }
  OSStatus render() { return render(buffers()); }
  // One block into a buffer list whose right buffer is a sample short: refused with -50.
  OSStatus renderShort() {
    AudioBufferList* list = buffers();
    // Takes away one float: 1020 bytes remain where the block needs 1024.
    list->mBuffers[1].mDataByteSize -= 4;
    return render(list);
  }
  // The samples the list's buffers point at after a call.
  std::vector<std::vector<float>> output(UInt32 frames = kFrames) {
    // Copies the samples, so the result survives later renders. It reads through the list rather
    // than the host's storage because a list passed without storage gets its pointers from the
    // render call.
    std::vector<std::vector<float>> out;
    for (unsigned c = 0; c < 2; ++c) out.emplace_back(host.channel(c), host.channel(c) + frames);
    return out;
  }
  bool storageUntouched() {
    for (unsigned c = 0; c < 2; ++c) {
      if (!std::all_of(host.hostData(c), host.hostData(c) + kCapacity, [](float x) { return x == kUntouched; }))
        return false;
    }
    return true;
  }
  // Reading has a side effect: it clears the stored failure, so each call in a test counts as a
  // step. The 12345 shows whether the call wrote anything.
  OSStatus lastRenderError() {
    OSStatus status = 12345;
    UInt32 size = sizeof status;
    EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_LastRenderError, G, 0, &status, &size), noErr);
    EXPECT_EQ(size, sizeof status);
    return status;
  }

  InputFeed source{oru::test::testSignal};
  HostBuffers host{2, kCapacity};
  // A render call adds two entries, one before and one after. They arrive on the rendering thread
  // without a lock, so tests that use another thread join it before going on.
  std::vector<AudioUnitRenderActionFlags> notifications;

 private:
  static OSStatus notified(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*) {
    static_cast<Host*>(self)->notifications.push_back(*flags);
    return noErr;
  }

  // Declared after the input feed, the storage and the notification list, so it is destroyed
  // before them and never outlives what it points to.
  FactoryInstance<Sorvanta> instance;
  std::uint64_t time = 0;
};

// Output buffers ------------------------------------------------------------------------------------------

struct BufferCase {
  // The change is applied to a correct list just before the render call, so each case differs from
  // a good call in one respect.
  const char* what;
  std::function<void(AudioBufferList&)> change;
  OSStatus expected;
};

TEST(RenderBuffers, BuffersThatCannotTakeTheBlockAreRefusedBeforeAnythingIsWritten) {
  // The first block of a fresh Host is the yardstick. Input and time stamps start the same way in
  // each Host, so outputs can be compared for exact equality.
  Host reference;
  ASSERT_EQ(reference.render(), noErr);
  const auto expected = reference.output();

  const BufferCase cases[] = {
      {"left a sample short", [](AudioBufferList& l) { l.mBuffers[0].mDataByteSize -= 4; }, kAudio_ParamError},
      {"right a sample short", [](AudioBufferList& l) { l.mBuffers[1].mDataByteSize -= 4; }, kAudio_ParamError},
      {"right without room", [](AudioBufferList& l) { l.mBuffers[1].mDataByteSize = 0; }, kAudio_ParamError},
      {"left two interleaved channels",
       [](AudioBufferList& l) {
         l.mBuffers[0].mNumberChannels = 2;
         // Doubling the bytes gives the two channels enough room, so the channel count alone
         // causes the refusal.
         l.mBuffers[0].mDataByteSize *= 2;
       },
       kAudio_ParamError},
      {"right no channels", [](AudioBufferList& l) { l.mBuffers[1].mNumberChannels = 0; }, kAudio_ParamError},
      {"a short one beside one without storage",
       [](AudioBufferList& l) {
         // A buffer without storage is fine by itself, but it must not excuse the short one beside
         // it.
         l.mBuffers[0].mData = nullptr;
         l.mBuffers[1].mDataByteSize = 4;
       },
       kAudio_ParamError},
      {"exactly the block", [](AudioBufferList&) {}, noErr},
      {"room to spare", [](AudioBufferList& l) { l.mBuffers[1].mDataByteSize = kCapacity * 4; }, noErr},
      {"no storage, whatever else they say",
       [](AudioBufferList& l) {
         // Two channels and 3 bytes would be refused with storage present; with a null pointer
         // they are ignored and the render supplies the memory.
         for (unsigned c = 0; c < 2; ++c) l.mBuffers[c] = AudioBuffer{2, 3, nullptr};
       },
       noErr},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    AudioBufferList* list = host.buffers();
    c.change(*list);
    // Snapshot of the list as changed, to show that a refusal edits no size, channel count or
    // pointer.
    AudioBuffer given[2];
    std::memcpy(given, list->mBuffers, sizeof given);

    ASSERT_EQ(host.render(list), c.expected);
    if (c.expected == noErr) {
      EXPECT_EQ(host.output(), expected);
      EXPECT_EQ(host.notifications, (std::vector<AudioUnitRenderActionFlags>{kPre, kPost}));
      continue;
    }
    EXPECT_TRUE(host.storageUntouched());
    EXPECT_EQ(std::memcmp(given, list->mBuffers, sizeof given), 0) << "the buffer list is left as given";
    EXPECT_EQ(host.notifications, (std::vector<AudioUnitRenderActionFlags>{kPre, kFailedPost}));
    // The refusal has to come before the pull, otherwise the feed would have moved on and the next
    // block would differ from the reference.
    EXPECT_EQ(host.source.pulls, 0u) << "no input pulled";
    EXPECT_EQ(host.renderCount(), 0u);

    // Nothing moved inside either: the next block is a fresh instance's first.
    ASSERT_EQ(host.render(), noErr);
    EXPECT_EQ(host.output(), expected);
  }
}

// LastRenderError --------------------------------------------------------------------------------------

struct FailureCase {
  // The two flags go to the Host constructor, and the function makes the failing call and returns
  // its status.
  const char* what;
  bool initialized;
  bool withInput;
  std::function<OSStatus(Host&)> fail;
  OSStatus expected;
};

TEST(RenderLastError, EveryFailureIsHandedOverByTheFirstReadAfterIt) {
  // Each row breaks one precondition of a render call. The maximum is still at its starting 4096,
  // so 4097 frames is the smallest count over it.
  const FailureCase cases[] = {
      {"before Initialize", false, true, [](Host& h) { return h.render(); }, kAudioUnitErr_Uninitialized},
      {"bus 1", true, true, [](Host& h) { return h.render(h.buffers(), kFrames, 1); },
       kAudioUnitErr_InvalidElement},
      {"more frames than the maximum", true, true, [](Host& h) { return h.render(h.buffers(4097), 4097); },
       kAudioUnitErr_TooManyFramesToProcess},
      {"no time stamp", true, true, [](Host& h) { return h.render(h.buffers(), kFrames, 0, false); },
       kAudio_ParamError},
      {"one buffer for two channels", true, true,
       [](Host& h) {
         AudioBufferList* list = h.buffers();
         // Both buffers still exist in memory; the list merely announces one.
         list->mNumberBuffers = 1;
         return h.render(list);
       },
       kAudioUnitErr_FormatNotSupported},
      {"an output buffer a sample short", true, true, [](Host& h) { return h.renderShort(); }, kAudio_ParamError},
      {"no input", true, false, [](Host& h) { return h.render(); }, kAudioUnitErr_NoConnection},
      {"the input pull fails", true, true,
       [](Host& h) {
         // An arbitrary code from the input must come through unchanged, both as the result of the
         // render call and as the last error.
         h.source.status = -1234;
         return h.render();
       },
       -1234},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host host(c.initialized, c.withInput);
    // A new instance reports no failure, which also makes sure that the value read after the
    // failure comes from it.
    EXPECT_EQ(host.lastRenderError(), noErr);
    ASSERT_EQ(c.fail(host), c.expected);
    EXPECT_EQ(host.lastRenderError(), c.expected);
    EXPECT_EQ(host.lastRenderError(), noErr) << "the read clears it";
  }
  // Failures leave work on the main queue. It is run here so that later tests, which count what a
  // drain executes, do not find it.
  oru_dispatch_drain_main_queue();
}

// The stored error is a single slot. A successful render does not empty it, a newer failure
// replaces an older one, and only a read clears it.
TEST(RenderLastError, TheLastFailureIsKeptThroughLaterSuccessUntilRead) {
  Host host;
  ASSERT_EQ(host.render(host.buffers(4097), 4097), kAudioUnitErr_TooManyFramesToProcess);
  ASSERT_EQ(host.render(), noErr);
  EXPECT_EQ(host.lastRenderError(), kAudioUnitErr_TooManyFramesToProcess);
  ASSERT_EQ(host.render(), noErr);
  EXPECT_EQ(host.lastRenderError(), noErr);

  ASSERT_EQ(host.render(host.buffers(4097), 4097), kAudioUnitErr_TooManyFramesToProcess);
  // Overwrites the frame count error of the line above, so one read gives -50 and the next gives
  // nothing.
  ASSERT_EQ(host.renderShort(), kAudio_ParamError);
  ASSERT_EQ(host.render(), noErr);
  EXPECT_EQ(host.lastRenderError(), kAudio_ParamError);
  EXPECT_EQ(host.lastRenderError(), noErr);
  oru_dispatch_drain_main_queue();
}

// Every call of a property listener.
struct PropertyCalls {
  struct Call {
    AudioUnit unit;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    // Kept because the tests check where a listener runs, not only that it runs.
    std::thread::id thread;
  };
  std::vector<Call> calls;
  // Static so that it fits the C listener signature; the user data is the PropertyCalls object to
  // append to.
  static void record(void* self, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                     AudioUnitElement element) {
    static_cast<PropertyCalls*>(self)->calls.push_back({unit, id, scope, element, std::this_thread::get_id()});
  }
};

TEST(RenderLastError, ListenersHearOfAChangeLaterOnTheMainThread) {
  // Clears what earlier tests may have left, so the counts below belong to this test alone.
  oru_dispatch_drain_main_queue();
  Host host;
  // The second recorder listens to bypass and must stay empty, which shows that the notice goes
  // only to listeners of the error property.
  PropertyCalls heard, other;
  ASSERT_EQ(AudioUnitAddPropertyListener(host.unit(), kAudioUnitProperty_LastRenderError, PropertyCalls::record,
                                         &heard),
            noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(host.unit(), kAudioUnitProperty_BypassEffect, PropertyCalls::record,
                                         &other),
            noErr);

  // Failed on a render thread of its own: nobody is called there, and one call follows on this thread.
  std::thread([&] { EXPECT_EQ(host.render(host.buffers(4097), 4097), kAudioUnitErr_TooManyFramesToProcess); })
      .join();
  // The render thread has been joined, so an empty list proves that nobody was called there and
  // the notice is still waiting.
  EXPECT_TRUE(heard.calls.empty());
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  ASSERT_EQ(heard.calls.size(), 1u);
  EXPECT_EQ(heard.calls[0].unit, host.unit());
  EXPECT_EQ(heard.calls[0].id, kAudioUnitProperty_LastRenderError);
  EXPECT_EQ(heard.calls[0].scope, G);
  EXPECT_EQ(heard.calls[0].element, 0u);
  EXPECT_EQ(heard.calls[0].thread, std::this_thread::get_id());

  // Then only changes are told: the same failure again changes nothing, another one does, the read that
  // clears it is the reader's own doing, and a failure after it is a change again. Failures between two
  // drains are told once.
  struct Step {
    // The expected count is cumulative and includes the call already made above, which is why the
    // first step expects 1.
    const char* what;
    std::function<void()> action;
    std::size_t callsAfter;
  };
  // The steps build on one another and cannot be reordered: the read, for example, expects the
  // error left by the second step and makes the same failure a change again in the fifth.
  const Step steps[] = {
      {"the same failure", [&] { host.render(host.buffers(4097), 4097); }, 1},
      {"another failure", [&] { host.renderShort(); }, 2},
      {"a success", [&] { host.render(); }, 2},
      {"the read", [&] { EXPECT_EQ(host.lastRenderError(), kAudio_ParamError); }, 2},
      {"the failure again", [&] { host.renderShort(); }, 3},
      {"two failures",
       [&] {
         // The error goes from short buffer to too many frames and back before the drain. It ends
         // where it began, yet one call is due, raising the count from 3 to 4.
         host.render(host.buffers(4097), 4097);
         host.renderShort();
       },
       4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    // Draining after each step delivers its notice before counting and keeps the steps from
    // merging into one call.
    oru_dispatch_drain_main_queue();
    EXPECT_EQ(heard.calls.size(), step.callsAfter);
  }
  EXPECT_TRUE(other.calls.empty());
}

// A parameter listener on one instance's OUTPUT.
struct OutputCalls {
  // Counts calls through the object's own address, which is the reason copying is disabled below.
  int calls = 0;
  AUParameterListenerRef listener = nullptr;
  explicit OutputCalls(AudioUnit unit) {
    EXPECT_EQ(AUListenerCreate(&OutputCalls::heard, this, nullptr, nullptr, 0.0f, &listener), noErr);
    const AudioUnitParameter output{unit, SorvantaParam::Output, G, 0};
    EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &output), noErr);
  }
  // Ends the registration before the counter it writes to disappears.
  ~OutputCalls() { AUListenerDispose(listener); }
  OutputCalls(const OutputCalls&) = delete;
  OutputCalls& operator=(const OutputCalls&) = delete;
  static void heard(void* self, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
    ++static_cast<OutputCalls*>(self)->calls;
  }
};

// AUTO GAIN switched on by a scheduled event over an OUTPUT of +3 dB, as a host's render thread does.
void switchAutoGainOnOverOutput(AudioUnit unit) {
  // AudioUnitSetParameter does not itself inform parameter listeners, so these two writes only
  // prepare the state and the one call counted later comes from the switch.
  EXPECT_EQ(AudioUnitSetParameter(unit, SorvantaParam::AutoGain, G, 0, 0.0f, 0), noErr);
  EXPECT_EQ(AudioUnitSetParameter(unit, SorvantaParam::Output, G, 0, 3.0f, 0), noErr);
  AudioUnitParameterEvent on{};
  on.scope = G;
  on.parameter = SorvantaParam::AutoGain;
  on.eventType = kParameterEvent_Immediate;
  // Offset 0 and value 1: on from the first sample.
  on.eventValues.immediate = {0, 1.0f};
  EXPECT_EQ(AudioUnitScheduleParameters(unit, &on, 1), noErr);
}

// Two kinds of notice become due on the render thread, one for a changed parameter and one for a
// failed call, yet the main queue holds a single item that delivers both.
TEST(RenderLastError, ParameterAndErrorNoticesShareOneWakeUpOfTheMainQueue) {
  oru_dispatch_drain_main_queue();
  Host host;
  PropertyCalls heard;
  ASSERT_EQ(AudioUnitAddPropertyListener(host.unit(), kAudioUnitProperty_LastRenderError, PropertyCalls::record,
                                         &heard),
            noErr);
  const OutputCalls output(host.unit());
  std::thread([&] {
    switchAutoGainOnOverOutput(host.unit());
    EXPECT_EQ(host.renderShort(), kAudio_ParamError);
    // A good block follows the refused one, and neither its success nor the second render may add
    // another queue entry.
    EXPECT_EQ(host.render(), noErr);
  }).join();
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(output.calls, 1);
  EXPECT_EQ(heard.calls.size(), 1u);
  // Nothing may be queued again by the delivery itself.
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

TEST(RenderLastError, AWakeUpPendingWhenTheInstanceClosesTouchesNothingOfIt) {
  oru_dispatch_drain_main_queue();
  PropertyCalls heard;
  // Held by pointer so that the instance can be closed in mid-test while both recorders stay alive
  // to show whether anyone was called.
  auto host = std::make_unique<Host>();
  const OutputCalls output(host->unit());
  ASSERT_EQ(AudioUnitAddPropertyListener(host->unit(), kAudioUnitProperty_LastRenderError, PropertyCalls::record,
                                         &heard),
            noErr);
  // Leaves a parameter notice and an error notice outstanding, so the later wake-up has something
  // to deliver had the instance stayed open.
  switchAutoGainOnOverOutput(host->unit());
  ASSERT_EQ(host->renderShort(), kAudio_ParamError);
  host.reset();  // Close
  // The wake-up still runs (the address sanitizer would see it touch the closed instance); nobody hears.
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  // The queued item ran, as the count of 1 above shows, but closing the instance cancelled what it
  // would have told.
  EXPECT_EQ(output.calls, 0);
  EXPECT_TRUE(heard.calls.empty());
}

}  // namespace
