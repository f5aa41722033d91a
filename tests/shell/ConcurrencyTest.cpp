// One thread renders without pause while others reconfigure the instance, write parameters, toggle
// bypass, read the render status and the learn block, and change the render notifications. Built also
// with ThreadSanitizer: it must find no data race. No render call may fail or wait, outputs stay finite,
// and a silent block only ever overlaps a reconfiguration. Deferred announcements asked for on the render
// thread reach the main thread once each, and none reaches a listener after its instance closed.
#include "HostHarness.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <gtest/gtest.h>

#include <dispatch/dispatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace oru::test {
namespace {

constexpr AudioComponentDescription kEffect{kAudioUnitType_Effect, 0, 0, 0, 0};
constexpr UInt32 kBlock = 256;

// The render thread's side: renders in place from a render callback and classifies every block. The
// callback renders into the loop's own memory and the output buffers are null, so the unit processes in
// place there: pointers into the unit's scratch would not outlive the next reconfiguration.
class RenderLoop {
 public:
  explicit RenderLoop(AudioUnitBase& target) : unit(target), host(2, kBlock) {
    source.samples.assign(2, std::vector<float>(kBlock));
    source.ownStorage = true;
    EXPECT_EQ(setRenderCallback(unit, source.callback()), noErr);
  }

  // Renders until stop is set and at least minBlocks were rendered.
  void run(const std::atomic<bool>& stop, unsigned minBlocks) {
    for (unsigned block = 0; block < minBlocks || !stop.load(std::memory_order_acquire); ++block) {
      const unsigned finishedBefore = finishedReconfigurations.load(std::memory_order_seq_cst);
      const AudioTimeStamp ts = sampleTime(static_cast<double>(block) * kBlock);
      const OSStatus status = unit.render(nullptr, &ts, 0, kBlock, host.null(kBlock));
      const unsigned startedAfter = startedReconfigurations.load(std::memory_order_seq_cst);
      ++blocks;
      if (status != noErr) {
        ++failures;
        audible.fetch_add(1, std::memory_order_release);  // keeps the other threads going to the end
        continue;
      }
      bool silent = true;
      bool inPlace = true;
      for (unsigned c = 0; c < 2; ++c) {
        const float* out = host.channel(c);
        inPlace = inPlace && out == source.samples[c].data();
        for (UInt32 n = 0; n < kBlock; ++n) {
          if (!std::isfinite(out[n])) ++nonFinite;
          silent = silent && out[n] == 0.0f;
        }
      }
      if (!silent && !inPlace) ++notInPlace;
      if (silent) {
        ++silentBlocks;
        // Some reconfiguration started before this call ended and had not finished when it began.
        if (startedAfter <= finishedBefore) ++unexplainedSilence;
      } else {
        audible.fetch_add(1, std::memory_order_release);
      }
    }
  }

  // Runs one reconfiguring call, counted so silent blocks can be matched with it.
  void reconfigure(const std::function<void()>& call) {
    startedReconfigurations.fetch_add(1, std::memory_order_seq_cst);
    call();
    finishedReconfigurations.fetch_add(1, std::memory_order_seq_cst);
  }

  // Waits (other threads only) until the render thread has rendered another audible block since last,
  // so the threads interleave without relying on timing.
  void awaitBlockAfter(unsigned& last) const {
    while (audible.load(std::memory_order_acquire) == last) std::this_thread::yield();
    last = audible.load(std::memory_order_acquire);
  }

  AudioUnitBase& unit;
  InputFeed source{testSignal};
  HostBuffers host;
  std::atomic<unsigned> audible{0};  // blocks that were not silenced by a reconfiguration
  std::atomic<unsigned> startedReconfigurations{0};
  std::atomic<unsigned> finishedReconfigurations{0};
  // Render thread only; read after it is joined.
  unsigned blocks = 0;
  unsigned failures = 0;
  unsigned notInPlace = 0;
  unsigned nonFinite = 0;
  unsigned silentBlocks = 0;
  unsigned unexplainedSilence = 0;
};

TEST(RenderConcurrencyTest, ReconfiguringWhileRenderingNeverFailsAndSilencesOnlyOverlappingBlocks) {
  auto unit = std::make_unique<Sorvanta>(nullptr, kEffect);
  ASSERT_EQ(unit->initialize(), noErr);
  RenderLoop loop(*unit);
  constexpr unsigned kRounds = 150;

  std::atomic<bool> stop{false};
  std::thread renderer([&] { loop.run(stop, 4 * kRounds); });

  std::vector<std::thread> others;
  // Parameters: every write is a plain atomic store seen at the next block.
  others.emplace_back([&] {
    unsigned last = 0;
    for (unsigned k = 0; k < kRounds; ++k) {
      loop.awaitBlockAfter(last);
      const float x = static_cast<float>(k % 10) / 9.0f;
      unit->setParameter(SorvantaParam::Threshold, kAudioUnitScope_Global, 0, -40.0f * x, 0);
      unit->setParameter(SorvantaParam::Ratio, kAudioUnitScope_Global, 0, 1.0f + 19.0f * x, 0);
      unit->setParameter(SorvantaParam::Attack, kAudioUnitScope_Global, 0, 0.1f + 50.0f * x, 0);
      unit->setParameter(SorvantaParam::Release, kAudioUnitScope_Global, 0, 10.0f + 500.0f * x, 0);
      unit->setParameter(SorvantaParam::Mix, kAudioUnitScope_Global, 0, 100.0f * x, 0);
      unit->setParameter(SorvantaParam::LookAhead, kAudioUnitScope_Global, 0, k % 2 ? 1.0f : 0.0f, 0);
      unit->setParameter(SorvantaParam::Learn, kAudioUnitScope_Global, 0, k % 3 ? 1.0f : 0.0f, 0);
    }
  });
  // Bypass on and off (off resets the product).
  others.emplace_back([&] {
    unsigned last = 0;
    for (unsigned k = 0; k < kRounds; ++k) {
      loop.awaitBlockAfter(last);
      loop.reconfigure([&] {
        EXPECT_EQ(setUInt32Property(*unit, kAudioUnitProperty_BypassEffect, k % 2 == 0 ? 1 : 0), noErr);
      });
    }
  });
  // The maximum frame count (re-prepares), always at least the block the renderer asks for.
  others.emplace_back([&] {
    unsigned last = 0;
    for (unsigned k = 0; k < kRounds; ++k) {
      loop.awaitBlockAfter(last);
      loop.reconfigure([&] {
        EXPECT_EQ(setUInt32Property(*unit, kAudioUnitProperty_MaximumFramesPerSlice, k % 2 ? 4096 : 512), noErr);
      });
    }
  });
  // Reset and Initialize again.
  others.emplace_back([&] {
    unsigned last = 0;
    for (unsigned k = 0; k < kRounds; ++k) {
      loop.awaitBlockAfter(last);
      loop.reconfigure([&] { EXPECT_EQ(k % 2 ? unit->resetUnit() : unit->initialize(), noErr); });
    }
  });
  // The view's reads: the render status and the learn block.
  unsigned statusDecreases = 0, badBypassWords = 0;
  others.emplace_back([&] {
    auto block = std::make_unique<unsigned char[]>(contract::kLearnBlockSize);
    unsigned last = 0, lastCount = 0;
    for (unsigned k = 0; k < 2 * kRounds; ++k) {
      loop.awaitBlockAfter(last);
      UInt32 status[2] = {};
      UInt32 size = sizeof status;
      EXPECT_EQ(unit->getProperty(64000, kAudioUnitScope_Global, 0, status, &size), noErr);
      if (status[0] < lastCount) ++statusDecreases;
      if (status[1] > 1) ++badBypassWords;
      lastCount = status[0];
      size = contract::kLearnBlockSize;
      EXPECT_EQ(unit->getProperty(contract::kLearnPropertyId, kAudioUnitScope_Global, 0, block.get(), &size), noErr);
    }
  });

  for (std::thread& t : others) t.join();
  stop.store(true, std::memory_order_release);
  renderer.join();

  RecordProperty("silentBlocks", static_cast<int>(loop.silentBlocks));
  RecordProperty("blocks", static_cast<int>(loop.blocks));
  EXPECT_EQ(loop.failures, 0u);
  EXPECT_EQ(loop.nonFinite, 0u);
  EXPECT_EQ(loop.notInPlace, 0u);
  EXPECT_EQ(loop.unexplainedSilence, 0u) << "of " << loop.silentBlocks << " silent blocks";
  EXPECT_EQ(statusDecreases, 0u);
  EXPECT_EQ(badBypassWords, 0u);
  EXPECT_GT(unit->renderCount(), 0u);
}

// A product that can hold a render call inside process until another thread has begun to reconfigure,
// and notes whether prepare or reset ever ran while a process call was under way.
class GuardProbe : public AudioUnitBase {
 public:
  GuardProbe() : AudioUnitBase(nullptr, {kAudioUnitType_Effect, 0, 0, 0, 0}, {}, {}, {{2, 2}}) {}
  void prepare(double, unsigned, unsigned) override { note(); }
  void reset() override { note(); }
  void process(const float* const* in, float* const* out, unsigned channels, unsigned frames) ORU_RTSAFE override {
    inside.store(true, std::memory_order_seq_cst);
    if (hold.exchange(false)) {
      entered.store(true, std::memory_order_release);
      while (!reconfigStarted.load(std::memory_order_acquire)) std::this_thread::yield();
      // Stay a while, so a reconfiguration that does not wait would run now.
      for (int k = 0; k < 2000; ++k) std::this_thread::yield();
    }
    for (unsigned c = 0; c < channels; ++c) std::copy_n(in[c], frames, out[c]);
    inside.store(false, std::memory_order_seq_cst);
  }
  void note() {
    if (inside.load(std::memory_order_seq_cst)) overlaps.fetch_add(1);
  }

  std::atomic<bool> inside{false}, hold{false}, entered{false}, reconfigStarted{false};
  std::atomic<int> overlaps{0};
};

TEST(RenderConcurrencyTest, ReconfigurationWaitsForTheRenderCallInsideTheProduct) {
  const std::function<void(GuardProbe&)> reconfigurations[] = {
      [](GuardProbe& u) { EXPECT_EQ(u.resetUnit(), noErr); },
      [](GuardProbe& u) { EXPECT_EQ(u.initialize(), noErr); },
      [](GuardProbe& u) { EXPECT_EQ(setUInt32Property(u, kAudioUnitProperty_MaximumFramesPerSlice, 1024), noErr); },
      [](GuardProbe& u) {
        EXPECT_EQ(setUInt32Property(u, kAudioUnitProperty_BypassEffect, 1), noErr);
        EXPECT_EQ(setUInt32Property(u, kAudioUnitProperty_BypassEffect, 0), noErr);
      },
  };
  for (const auto& reconfigure : reconfigurations) {
    GuardProbe unit;
    ASSERT_EQ(unit.initialize(), noErr);
    InputFeed source{testSignal};
    ASSERT_EQ(setRenderCallback(unit, source.callback()), noErr);
    HostBuffers host(2, 256);
    unit.hold.store(true);
    std::thread renderer([&] {
      const AudioTimeStamp ts = sampleTime(0);
      EXPECT_EQ(unit.render(nullptr, &ts, 0, 256, host.own(256)), noErr);
    });
    while (!unit.entered.load(std::memory_order_acquire)) std::this_thread::yield();
    unit.reconfigStarted.store(true, std::memory_order_release);
    reconfigure(unit);
    renderer.join();
    EXPECT_EQ(unit.overlaps.load(), 0);
  }
}

// A render-notify procedure whose context must always be the record it was added with.
struct Listener {
  static constexpr unsigned kMagic = 0x5eed;
  unsigned magic = kMagic;
  std::atomic<unsigned> calls{0};
  static OSStatus call(void* ctx, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                       AudioBufferList*) {
    auto* self = static_cast<Listener*>(ctx);
    if (self->magic == kMagic) self->calls.fetch_add(1, std::memory_order_relaxed);
    return noErr;
  }
};

TEST(RenderConcurrencyTest, NotificationsAddedAndRemovedWhileRenderingArePublishedWhole) {
  auto unit = std::make_unique<Sorvanta>(nullptr, kEffect);
  ASSERT_EQ(unit->initialize(), noErr);
  RenderLoop loop(*unit);
  std::vector<Listener> listeners(4);

  std::atomic<bool> stop{false};
  std::thread renderer([&] { loop.run(stop, 200); });
  unsigned last = 0;
  for (unsigned k = 0; k < 200; ++k) {
    loop.awaitBlockAfter(last);
    Listener& l = listeners[k % listeners.size()];
    if (k % 8 < 4) {
      EXPECT_EQ(unit->addRenderNotify(Listener::call, &l), noErr);
    } else {
      EXPECT_EQ(unit->removeRenderNotify(Listener::call, &l), noErr);
    }
  }
  stop.store(true, std::memory_order_release);
  renderer.join();

  EXPECT_EQ(loop.failures, 0u);
  unsigned total = 0;
  for (const Listener& l : listeners) total += l.calls.load();
  EXPECT_GT(total, 0u);
}

// Deferred announcements -------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Waits (other threads only) until done() or a few seconds have passed; done()'s last answer.
bool waitFor(const std::function<bool()>& done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The main thread's side: hears OUTPUT and LastRenderError, reading the error when told, as hosts do.
struct MainThreadSide {
  AudioUnit unit = nullptr;
  std::atomic<unsigned> outputNotices{0};
  std::atomic<unsigned> errorNotices{0};
  std::atomic<unsigned> wrongErrors{0};

  static void parameterChanged(void* self, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
    static_cast<MainThreadSide*>(self)->outputNotices.fetch_add(1);
  }
  static void propertyChanged(void* context, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* self = static_cast<MainThreadSide*>(context);
    OSStatus error = noErr;
    UInt32 size = sizeof error;
    AudioUnitGetProperty(self->unit, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size);
    if (error != kAudio_ParamError) self->wrongErrors.fetch_add(1);
    self->errorNotices.fetch_add(1);
  }
};

TEST(RenderConcurrencyTest, AnnouncementsAskedForOnTheRenderThreadReachTheMainThreadOnceEach) {
  oru_dispatch_drain_main_queue();
  FactoryInstance<Sorvanta> instance;
  AudioUnit unit = instance.unit();
  InputFeed source{testSignal};
  ASSERT_EQ(instance.setRenderCallback(source.callback()), noErr);
  ASSERT_EQ(AudioUnitInitialize(unit), noErr);

  MainThreadSide side;
  side.unit = unit;
  AUParameterListenerRef listener = nullptr;
  ASSERT_EQ(AUListenerCreate(&MainThreadSide::parameterChanged, &side, nullptr, nullptr, 0.0f, &listener), noErr);
  const AudioUnitParameter output{unit, SorvantaParam::Output, kAudioUnitScope_Global, 0};
  ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &output), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_LastRenderError, &MainThreadSide::propertyChanged,
                                         &side),
            noErr);

  // Each round: AUTO GAIN switched on by a scheduled event over an OUTPUT of +3 dB, a block, a block into
  // a buffer a sample short; then the render thread waits until the main thread heard both, so that no
  // two requests fold into one announcement.
  constexpr unsigned kRounds = 300;
  std::atomic<bool> finished{false};
  unsigned failures = 0, timeouts = 0;
  std::thread renderer([&] {
    HostBuffers host(2, kBlock);
    AudioUnitParameterEvent on{};
    on.scope = kAudioUnitScope_Global;
    on.parameter = SorvantaParam::AutoGain;
    on.eventType = kParameterEvent_Immediate;
    on.eventValues.immediate = {0, 1.0f};
    for (unsigned round = 0; round < kRounds && timeouts == 0; ++round) {
      AudioUnitSetParameter(unit, SorvantaParam::AutoGain, kAudioUnitScope_Global, 0, 0.0f, 0);
      AudioUnitSetParameter(unit, SorvantaParam::Output, kAudioUnitScope_Global, 0, 3.0f, 0);
      if (AudioUnitScheduleParameters(unit, &on, 1) != noErr) ++failures;
      const AudioTimeStamp ts = sampleTime(static_cast<double>(round) * kBlock);
      if (AudioUnitRender(unit, nullptr, &ts, 0, kBlock, host.own(kBlock)) != noErr) ++failures;
      AudioBufferList* shortList = host.own(kBlock);
      shortList->mBuffers[1].mDataByteSize -= 4;
      if (AudioUnitRender(unit, nullptr, &ts, 0, kBlock, shortList) != kAudio_ParamError) ++failures;
      if (!waitFor([&] { return side.outputNotices.load() > round && side.errorNotices.load() > round; })) ++timeouts;
    }
    finished.store(true);
  });
  while (!finished.load()) {
    oru_dispatch_drain_main_queue();
    std::this_thread::yield();
  }
  renderer.join();
  oru_dispatch_drain_main_queue();

  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(timeouts, 0u);
  EXPECT_EQ(side.outputNotices.load(), kRounds);
  EXPECT_EQ(side.errorNotices.load(), kRounds);
  EXPECT_EQ(side.wrongErrors.load(), 0u);
  AUListenerDispose(listener);
}

// A LastRenderError listener that, once its instance has begun to close, lingers and then reads the
// instance: it notes a Close that returned while it was still running, and a call that began after Close.
struct SlowListener {
  AudioUnit unit = nullptr;
  std::atomic<bool> entered{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> closeReturned{false};
  std::atomic<unsigned> callsAfterClose{0};
  std::atomic<unsigned> closedUnderIt{0};

  static void changed(void* context, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* self = static_cast<SlowListener*>(context);
    if (self->closeReturned.load()) self->callsAfterClose.fetch_add(1);
    self->entered.store(true);
    waitFor([self] { return self->closing.load(); });
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(2);
    while (Clock::now() < until) std::this_thread::yield();
    if (self->closeReturned.load()) self->closedUnderIt.fetch_add(1);
    OSStatus error = noErr;
    UInt32 size = sizeof error;
    AudioUnitGetProperty(self->unit, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size);
  }
};

TEST(RenderConcurrencyTest, ClosingWaitsForAnAnnouncementUnderWayAndNoneFollows) {
  oru_dispatch_drain_main_queue();
  constexpr unsigned kInstances = 60;
  std::vector<std::unique_ptr<SlowListener>> listeners;
  for (unsigned k = 0; k < kInstances; ++k) listeners.push_back(std::make_unique<SlowListener>());
  std::atomic<bool> finished{false};
  unsigned timeouts = 0;

  // The host's other thread: opens an instance, fails a render (asking for an announcement), and closes
  // it, every other time once the main thread has begun to announce (Close must wait for the listener).
  std::thread host([&] {
    HostBuffers buffers(2, 4097);
    for (unsigned k = 0; k < kInstances; ++k) {
      SlowListener& l = *listeners[k];
      auto instance = std::make_unique<FactoryInstance<Sorvanta>>();
      l.unit = instance->unit();
      EXPECT_EQ(AudioUnitAddPropertyListener(instance->unit(), kAudioUnitProperty_LastRenderError,
                                             &SlowListener::changed, &l),
                noErr);
      EXPECT_EQ(AudioUnitInitialize(instance->unit()), noErr);
      const AudioTimeStamp ts = sampleTime(0);
      EXPECT_EQ(AudioUnitRender(instance->unit(), nullptr, &ts, 0, 4097, buffers.own(4097)),
                kAudioUnitErr_TooManyFramesToProcess);
      if (k % 2 == 0 && !waitFor([&] { return l.entered.load(); })) ++timeouts;
      l.closing.store(true);
      instance.reset();  // Close
      l.closeReturned.store(true);
    }
    finished.store(true);
  });
  while (!finished.load()) {
    oru_dispatch_drain_main_queue();
    std::this_thread::yield();
  }
  host.join();
  oru_dispatch_drain_main_queue();

  EXPECT_EQ(timeouts, 0u);
  for (unsigned k = 0; k < kInstances; ++k) {
    EXPECT_EQ(listeners[k]->closedUnderIt.load(), 0u) << "Close returned while the listener ran, instance " << k;
    EXPECT_EQ(listeners[k]->callsAfterClose.load(), 0u) << "a listener called after Close, instance " << k;
  }
}

}  // namespace
}  // namespace oru::test
