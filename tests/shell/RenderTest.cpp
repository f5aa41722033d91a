// The render path of AudioUnitBase driven like a host: the call's checks and status codes, the input
// pull by render callback and by connection, failed pulls, in-place layout, render notifications, block
// sizes and sample rates, Reset, the latency-aligned bypass, MIDI slicing and the instrument path.
#include "HostHarness.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace oru::test {
namespace {

using Channels = std::vector<std::vector<float>>;

// With this plain effect type a unit refuses MIDI: midiEvent on it is expected to return
// kAudioUnitErr_InvalidProperty.
constexpr AudioComponentDescription kEffect{kAudioUnitType_Effect, 0, 0, 0, 0};
// The frame limit of a unit whose MaximumFramesPerSlice was not set. It is also the distance in
// samples between two channels of the unit's scratch, which several tests measure by pointer
// difference.
constexpr UInt32 kDefaultMaxFrames = 4096;

// Returns an uninitialized unit, so a test can still set formats and properties that must be in
// place before initialize.
std::unique_ptr<Sorvanta> makeSorvanta() { return std::make_unique<Sorvanta>(nullptr, kEffect); }

// A product that records its calls: process writes twice its input and logs where each slice starts,
// handleMIDI logs the event. Its latency is whatever the test sets.
class RecordingUnit : public AudioUnitBase {
 public:
  // One entry of the call log, where midi tells which half holds data: a MIDI entry has null
  // pointers and zero frames, a process entry an empty event. The pointers are kept for comparing
  // addresses and must not be read later, since the buffers are reused.
  struct Call {
    bool midi;
    const float* in0;  // process: the first input and output pointers and the frame count
    float* out0;
    unsigned frames;
    MIDIEvent event;  // handleMIDI
  };

  // The pairs are the input and output channel counts the tests choose from: mono, stereo, and
  // mono in with stereo out. The default type is one that accepts MIDI, which the slicing tests
  // depend on.
  explicit RecordingUnit(OSType type = kAudioUnitType_MusicEffect)
      : AudioUnitBase(nullptr, {type, 0, 0, 0, 0}, {}, {}, {{1, 1}, {2, 2}, {1, 2}}) {
    // Room for 4096 entries up front keeps push_back from allocating inside process and
    // handleMIDI, which run on the render path. Clearing the log keeps this capacity.
    calls.reserve(4096);
  }

  // The arguments are stored as doubles in one vector so that a test compares them in a single
  // step. The hook runs last, while the unit is still preparing, which lets a test issue a render
  // call from that very moment.
  void prepare(double sampleRate, unsigned frames, unsigned channels) override {
    prepared = {sampleRate, static_cast<double>(frames), static_cast<double>(channels)};
    if (onPrepare) onPrepare();
  }
  void reset() override { ++resets; }
  void process(const float* const* in, float* const* out, unsigned channels, unsigned frames) ORU_RTSAFE override {
    // Logged before any audio is written. Since a slice is passed as advanced pointers, in0 minus
    // the in0 of the block's first slice gives the frame at which this slice starts.
    calls.push_back({false, in ? in[0] : nullptr, out[0], frames, {}});
    ins.assign(in, in + channels);
    outs.assign(out, out + channels);
    // Each output sample depends on the input sample at the same index alone, so the loop gives
    // the same result when in and out are the same memory.
    for (unsigned c = 0; c < channels; ++c)
      for (unsigned n = 0; n < frames; ++n) out[c][n] = 2.0f * in[c][n];
  }
  void handleMIDI(const MIDIEvent& event) ORU_RTSAFE override { calls.push_back({true, nullptr, nullptr, 0, event}); }
  // Read by the unit to size its bypass delay, so a test sets the field before initialize: 10.0 /
  // 44100.0 at 44100 Hz gives a delay of 10 samples.
  double latencySeconds() const override { return latency; }

  // Counts slices, not render calls: a block cut by two events inside it adds three. Clearing
  // calls takes the count back to zero.
  unsigned processCalls() const {
    return static_cast<unsigned>(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return !c.midi; }));
  }

  // Process and MIDI calls share one list because their relative order is what the slicing tests
  // check.
  std::vector<Call> calls;
  std::vector<const float*> ins;  // the pointers of the last process call
  std::vector<float*> outs;
  std::vector<double> prepared;
  // Initialization resets the unit once too, so the count is 1 after the first initialize and 2
  // after a change that prepares it again.
  int resets = 0;
  double latency = 0.0;
  std::function<void()> onPrepare;
};

// An instrument: no input; process writes a running count into every channel.
class InstrumentUnit : public AudioUnitBase {
 public:
  // The music device type is what lets this unit render with neither a callback nor a connection
  // set.
  InstrumentUnit() : AudioUnitBase(nullptr, {kAudioUnitType_MusicDevice, 0, 0, 0, 0}, {}, {}, {{-1, 2}}) {}
  void prepare(double, unsigned, unsigned) override {}
  void reset() override { next = 0.0f; }
  void process(const float* const* in, float* const* out, unsigned channels, unsigned frames) ORU_RTSAFE override {
    // Latches, so one slice with a non-null input is enough to fail the test even if later slices
    // have none.
    sawInput = sawInput || in != nullptr;
    slices.push_back(frames);
    // The count moves once per frame and carries on into the next slice, so a frame lost or
    // repeated at a slice edge shows as a jump. After a slice of 30 frames the next one starts at
    // 30 in channel 0 and at 1030 in channel 1.
    for (unsigned n = 0; n < frames; ++n, next += 1.0f)
      for (unsigned c = 0; c < channels; ++c) out[c][n] = next + 1000.0f * static_cast<float>(c);
  }
  // Keeps the offset as delivered, which shows that an event beyond the block is not clamped to
  // the block's length.
  void handleMIDI(const MIDIEvent& event) ORU_RTSAFE override { events.push_back(event.offset); }

  float next = 0.0f;
  bool sawInput = false;
  std::vector<unsigned> slices;
  std::vector<UInt32> events;
};

// A unit with a generated input, rendered block by block into host buffers (or null data pointers),
// collecting the output per channel.
class Feed {
 public:
  // The host buffers hold 65536 frames per channel, the most a block in host storage may ask for.
  // The callback is installed here, so a unit may be initialized before or after its Feed is
  // built.
  Feed(AudioUnitBase& target, unsigned outChannels) : unit(target), host(outChannels, 65536), out(outChannels) {
    EXPECT_EQ(setRenderCallback(unit, source.callback()), noErr);
  }

  // Renders one block stamped with the running time and appends the result to out. A failed call
  // returns early and leaves time and out as they were, so a test can go on with the same Feed
  // after an expected refusal.
  OSStatus render(UInt32 frames, bool nullData = false, AudioUnitRenderActionFlags* flags = nullptr) {
    const AudioTimeStamp ts = sampleTime(static_cast<double>(time));
    AudioBufferList* list = nullData ? host.null(frames) : host.own(frames);
    const OSStatus status = unit.render(flags, &ts, 0, frames, list);
    if (status != noErr) return status;
    time += frames;
    // The samples are read through the list, not from hostData, because with null data the unit
    // has pointed the buffers at its own memory. They are copied at once, as the next block reuses
    // that memory.
    for (unsigned c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), host.channel(c), host.channel(c) + frames);
    return status;
  }

  // total frames in blocks of block (the last one shorter when it does not divide).
  void run(std::uint64_t total, UInt32 block, bool nullData = false) {
    // A total of 9000 in blocks of 512 gives 17 full blocks and a last one of 296. A failed
    // assertion leaves this function but not the calling test, which carries on with a shorter
    // out.
    for (std::uint64_t done = 0; done < total; done += block) {
      // The minimum is taken in 64 bits and narrowed afterwards, when it can no longer exceed
      // block.
      const auto frames = static_cast<UInt32>(std::min<std::uint64_t>(block, total - done));
      ASSERT_EQ(render(frames, nullData), noErr) << "at frame " << done;
    }
  }

  // Held by reference, so the unit must outlive its Feed.
  AudioUnitBase& unit;
  InputFeed source{testSignal};
  HostBuffers host;
  Channels out;
  // The absolute frame of the next block. It runs on through resets and reinitialization, as does
  // the generated input, so the tests can work out which input frame a later output sample came
  // from.
  std::uint64_t time = 0;
};

// The value starts at -1, so a property read that fails cannot pass for a latency of zero.
double latencyProperty(AudioUnitBase& unit) {
  Float64 latency = -1.0;
  UInt32 size = sizeof latency;
  EXPECT_EQ(unit.getProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
  return latency;
}

// Expects out[n] == in(n - delay) for n in [from, to), and 0 before the input starts.
void expectDelayed(const std::vector<float>& out, unsigned inChannel, long delay, std::size_t from, std::size_t to,
                   const char* what) {
  // The comparison is exact, since a pure delay moves samples without arithmetic. With a delay of
  // 132, output sample 131 must be 0 and sample 132 must be input frame 0. The assertion stops at
  // the first mismatch, which keeps a failing run to one message.
  for (std::size_t n = from; n < to; ++n) {
    const long source = static_cast<long>(n) - delay;
    const float expected = source < 0 ? 0.0f : testSignal(inChannel, static_cast<std::uint64_t>(source));
    ASSERT_EQ(out[n], expected) << what << " at output sample " << n;
  }
}

// The call's checks ----------------------------------------------------------------------------------------

struct StatusCase {
  const char* what;
  bool initialized;
  UInt32 bus;
  UInt32 frames;
  bool nullTimeStamp;
  bool nullList;
  // Written over mNumberBuffers after the list is built, so it may disagree with the two channels
  // the unit expects.
  UInt32 buffers;
  OSStatus expected;
};

TEST(RenderCallTest, RefusedCallsReturnTheirStatusWithoutTouchingAnything) {
  // The rows with two faults fix the order of the checks: an uninitialized unit is reported before
  // a bad bus, and too many frames before a null time stamp. Swapping those checks in render would
  // change the status a host sees.
  const StatusCase cases[] = {
      {"before Initialize", false, 0, 64, false, false, 2, kAudioUnitErr_Uninitialized},
      {"before Initialize, bus 1", false, 1, 64, false, false, 2, kAudioUnitErr_Uninitialized},
      {"bus 1", true, 1, 64, false, false, 2, kAudioUnitErr_InvalidElement},
      {"4097 frames", true, 0, kDefaultMaxFrames + 1, false, false, 2, kAudioUnitErr_TooManyFramesToProcess},
      {"4097 frames, null time stamp", true, 0, kDefaultMaxFrames + 1, true, false, 2,
       kAudioUnitErr_TooManyFramesToProcess},
      {"null time stamp", true, 0, 64, true, false, 2, kAudio_ParamError},
      {"null buffer list", true, 0, 64, false, true, 2, kAudio_ParamError},
      {"one buffer for two channels", true, 0, 64, false, false, 1, kAudioUnitErr_FormatNotSupported},
      {"three buffers for two channels", true, 0, 64, false, false, 3, kAudioUnitErr_FormatNotSupported},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new unit for each row, so no state from an earlier case can explain a status or a count.
    RecordingUnit unit;
    InputFeed source{testSignal};
    ASSERT_EQ(setRenderCallback(unit, source.callback()), noErr);
    int notified = 0;
    // A lambda without captures converts to the plain function pointer the interface takes; the
    // counter therefore travels through the context pointer.
    const AURenderCallback count = [](void* ctx, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                      AudioBufferList*) -> OSStatus {
      ++*static_cast<int*>(ctx);
      return noErr;
    };
    ASSERT_EQ(unit.addRenderNotify(count, &notified), noErr);
    if (c.initialized) {
      ASSERT_EQ(unit.initialize(), noErr);
    }

    // Three buffers of 8192 frames cover the largest row, so even a case with three buffers or
    // 4097 frames describes memory that exists.
    HostBuffers host(3, 8192);
    AudioBufferList* list = host.own(c.frames);
    list->mNumberBuffers = c.buffers;
    const AudioTimeStamp ts = sampleTime(0);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(unit.render(&flags, c.nullTimeStamp ? nullptr : &ts, c.bus, c.frames, c.nullList ? nullptr : list),
              c.expected);
    // A refused call ends before the notifications, unlike a failed pull, which still sends both
    // the pre and the post notification.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(source.pulls, 0u);
    EXPECT_EQ(unit.processCalls(), 0u);
    EXPECT_EQ(unit.renderCount(), 0u);
  }
}

TEST(RenderCallTest, MaximumFramesIsAccepted) {
  auto unit = makeSorvanta();
  ASSERT_EQ(unit->initialize(), noErr);
  Feed feed(*unit, 2);
  EXPECT_EQ(feed.render(kDefaultMaxFrames), noErr);
  // Raised while the unit is initialized, so its scratch has to grow at once. The render with host
  // storage checks the new limit, the one with null data checks that the scratch really holds
  // 65536 frames.
  ASSERT_EQ(setUInt32Property(*unit, kAudioUnitProperty_MaximumFramesPerSlice, 65536), noErr);
  EXPECT_EQ(feed.render(65536), noErr);
  EXPECT_EQ(feed.render(65536, true), noErr);
}

// Input -------------------------------------------------------------------------------------------------

struct NotifyLog {
  std::vector<AudioUnitRenderActionFlags> flags;
  std::vector<AudioBufferList*> lists;
  static OSStatus record(void* ctx, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                         AudioBufferList* io) {
    // The flag word is copied because its pointer is good for this call alone; the list pointer is
    // kept to compare its address.
    auto& log = *static_cast<NotifyLog*>(ctx);
    log.flags.push_back(*flags);
    log.lists.push_back(io);
    return noErr;
  }
};

TEST(RenderInputTest, WithoutInputTheHostGetsScratchBuffersAndAFailedPostNotification) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  NotifyLog log;
  ASSERT_EQ(unit.addRenderNotify(NotifyLog::record, &log), noErr);
  // Queued ahead of a render that will fail, to check further down that the failure does not
  // consume it.
  ASSERT_EQ(unit.midiEvent(0x90, 60, 100, 10), noErr);

  HostBuffers host(2, 64);
  AudioBufferList* list = host.null(64);
  // Deliberately wrong values, to prove that the unit rewrites both fields: they must come back as
  // 1 channel and 64 * 4 = 256 bytes.
  list->mBuffers[0].mNumberChannels = 2;
  list->mBuffers[1].mDataByteSize = 7;
  const AudioTimeStamp ts = sampleTime(0);
  AudioUnitRenderActionFlags flags = 0;
  EXPECT_EQ(unit.render(&flags, &ts, 0, 64, list), kAudioUnitErr_NoConnection);

  // Every pointer set: into the output scratch, one channel stride apart.
  ASSERT_NE(list->mBuffers[0].mData, nullptr);
  // The stride follows the maximum of 4096 frames, not the 64 frames of this block, so the channel
  // positions do not depend on the block size.
  EXPECT_EQ(host.channel(1) - host.channel(0), static_cast<long>(kDefaultMaxFrames));
  for (unsigned c = 0; c < 2; ++c) {
    EXPECT_EQ(list->mBuffers[c].mNumberChannels, 1u);
    EXPECT_EQ(list->mBuffers[c].mDataByteSize, 64u * 4);
  }
  const std::vector<AudioUnitRenderActionFlags> expected{
      kAudioUnitRenderAction_PreRender, kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError};
  EXPECT_EQ(log.flags, expected);
  EXPECT_EQ(unit.processCalls(), 0u);
  EXPECT_EQ(unit.renderCount(), 0u);

  // The event waits for a block that renders.
  InputFeed source{testSignal};
  // Setting the callback on an initialized unit takes effect at the next render, with no second
  // initialize.
  ASSERT_EQ(setRenderCallback(unit, source.callback()), noErr);
  EXPECT_EQ(unit.render(&flags, &ts, 0, 64, host.null(64)), noErr);
  // The event at offset 10 cuts the 64 frames in two, giving a slice of 10, the event, and a slice
  // of 54.
  ASSERT_EQ(unit.calls.size(), 3u);
  EXPECT_TRUE(unit.calls[1].midi);
  EXPECT_EQ(unit.calls[1].event.offset, 10u);
}

TEST(RenderInputTest, AFailedPullReturnsTheSourcesStatus) {
  // By render callback.
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  // A status that no check in the unit returns, so seeing it come back shows that it was passed
  // through unchanged.
  feed.source.status = -1234;
  NotifyLog log;
  ASSERT_EQ(unit.addRenderNotify(NotifyLog::record, &log), noErr);
  EXPECT_EQ(feed.render(64), -1234);
  EXPECT_EQ(log.flags.back(), kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError);
  EXPECT_EQ(unit.processCalls(), 0u);

  // By connection, from a source output the source does not have.
  auto source = makeSorvanta();
  ASSERT_EQ(source->initialize(), noErr);
  RenderOnlyRecord record(objectRender(*source));
  // The connection takes the place of the callback, which would still fail with -1234. The
  // different status below therefore shows that the pull went to the source unit, whose bus check
  // refuses output 1 before it looks for input of its own.
  ASSERT_EQ(connectInput(unit, record.handle(), 1), noErr);
  EXPECT_EQ(feed.render(64), kAudioUnitErr_InvalidElement);
  EXPECT_EQ(log.flags.back(), kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError);
  EXPECT_EQ(unit.renderCount(), 0u);
}

TEST(RenderInputTest, InPlaceSwitchDecidesWhereNullHostBuffersPoint) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);

  // With null host data the input is pulled into the unit's scratch and the output written over
  // it, so both pointer sets and the host's list must agree.
  ASSERT_EQ(feed.render(100, true), noErr);
  ASSERT_EQ(unit.ins.size(), 2u);
  for (unsigned c = 0; c < 2; ++c) {
    EXPECT_EQ(unit.outs[c], unit.ins[c]) << "in place, channel " << c;
    EXPECT_EQ(feed.host.channel(c), unit.outs[c]);
  }
  EXPECT_EQ(unit.ins[1] - unit.ins[0], static_cast<long>(kDefaultMaxFrames));

  // The switch works on an initialized unit from the next block on. The pull then stays in one
  // scratch area and the output goes to another.
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_InPlaceProcessing, 0), noErr);
  ASSERT_EQ(feed.render(100, true), noErr);
  for (unsigned c = 0; c < 2; ++c) {
    EXPECT_NE(unit.outs[c], unit.ins[c]) << "separate, channel " << c;
    EXPECT_EQ(feed.host.channel(c), unit.outs[c]);
  }
  EXPECT_EQ(unit.outs[1] - unit.outs[0], static_cast<long>(kDefaultMaxFrames));

  // The host's own buffers are used as given.
  ASSERT_EQ(feed.render(100), noErr);
  // Host storage takes precedence over the in-place setting: process writes straight into it, with
  // no copy afterwards.
  for (unsigned c = 0; c < 2; ++c) EXPECT_EQ(unit.outs[c], feed.host.hostData(c));

  // Every way, the output is the product's.
  for (unsigned c = 0; c < 2; ++c)
    for (std::size_t n = 0; n < 300; ++n) ASSERT_EQ(feed.out[c][n], 2.0f * testSignal(c, n)) << c << " " << n;
}

TEST(RenderInputTest, InPlaceSeparateAndHostBuffersGiveTheSameAudio) {
  auto inPlace = makeSorvanta();
  auto separate = makeSorvanta();
  auto hostOwned = makeSorvanta();
  // Set before initialize here, while the test above changes it afterwards; both orders have to
  // work.
  ASSERT_EQ(setUInt32Property(*separate, kAudioUnitProperty_InPlaceProcessing, 0), noErr);
  for (auto* unit : {inPlace.get(), separate.get(), hostOwned.get()}) ASSERT_EQ(unit->initialize(), noErr);
  Feed a(*inPlace, 2), b(*separate, 2), c(*hostOwned, 2);
  // 20000 frames are 39 blocks of 512 and one of 32, so a short final block is covered in each
  // layout. The outputs must then match bit for bit.
  a.run(20000, 512, true);
  b.run(20000, 512, true);
  c.run(20000, 512, false);
  EXPECT_EQ(a.out, c.out);
  EXPECT_EQ(b.out, c.out);
}

TEST(RenderInputTest, ConnectionPullsFromTheSourceUnit) {
  // Source and destination chained through a connection...
  auto source = makeSorvanta();
  auto chained = makeSorvanta();
  ASSERT_EQ(source->initialize(), noErr);
  ASSERT_EQ(chained->initialize(), noErr);
  InputFeed signal{testSignal};
  ASSERT_EQ(setRenderCallback(*source, signal.callback()), noErr);
  // Declared before the connection is made and kept to the end of the test, because the
  // destination pulls through this record on each render.
  RenderOnlyRecord record(objectRender(*source));
  ASSERT_EQ(connectInput(*chained, record.handle()), noErr);
  HostBuffers host(2, 512);
  Channels out(2);
  for (int block = 0; block < 40; ++block) {
    const AudioTimeStamp ts = sampleTime(block * 512.0);
    ASSERT_EQ(chained->render(nullptr, &ts, 0, 512, host.null(512)), noErr);
    for (unsigned c = 0; c < 2; ++c) out[c].insert(out[c].end(), host.channel(c), host.channel(c) + 512);
  }
  // One render of the destination pulls the source exactly once, so both counts equal the 40
  // blocks.
  EXPECT_EQ(source->renderCount(), 40u);
  EXPECT_EQ(chained->renderCount(), 40u);

  // ...equal the source's output handed to the second unit by a render callback.
  auto first = makeSorvanta();
  auto second = makeSorvanta();
  ASSERT_EQ(first->initialize(), noErr);
  ASSERT_EQ(second->initialize(), noErr);
  Feed stage1(*first, 2);
  stage1.run(40 * 512, 512);
  // Hands out the recorded output in order, from pos onwards. There is no end check: the 40 pulls
  // of 512 frames use up exactly the 20480 samples that stage1 recorded, and a further pull would
  // read past them.
  struct Playback {
    const Channels* data;
    std::size_t pos = 0;
    static OSStatus pull(void* ctx, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* io) {
      auto& self = *static_cast<Playback*>(ctx);
      for (unsigned c = 0; c < io->mNumberBuffers; ++c)
        std::copy_n((*self.data)[c].begin() + static_cast<long>(self.pos), frames,
                    static_cast<float*>(io->mBuffers[c].mData));
      self.pos += frames;
      return noErr;
    }
  } playback{&stage1.out};
  ASSERT_EQ(setRenderCallback(*second, {Playback::pull, &playback}), noErr);
  Channels expected(2);
  for (int block = 0; block < 40; ++block) {
    const AudioTimeStamp ts = sampleTime(block * 512.0);
    ASSERT_EQ(second->render(nullptr, &ts, 0, 512, host.null(512)), noErr);
    for (unsigned c = 0; c < 2; ++c) expected[c].insert(expected[c].end(), host.channel(c), host.channel(c) + 512);
  }
  EXPECT_EQ(out, expected);
}

// Notifications -----------------------------------------------------------------------------------------

TEST(RenderNotifyTest, EachProcedureSeesTheCallersFlagsWithPreAndPost) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  // The first procedure scribbles over its flags; the second must not see it.
  struct Scribbler {
    NotifyLog log;
    static OSStatus call(void* ctx, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                         UInt32 frames, AudioBufferList* io) {
      // Recorded before the overwrite, so the log holds what the unit passed in.
      NotifyLog::record(&static_cast<Scribbler*>(ctx)->log, flags, ts, bus, frames, io);
      *flags = 0xFFFFFFFFu;
      // The result of a notification is ignored: the render calls below still return noErr.
      return -1;
    }
  } scribbler;
  NotifyLog second;
  ASSERT_EQ(unit.addRenderNotify(Scribbler::call, &scribbler), noErr);
  ASSERT_EQ(unit.addRenderNotify(NotifyLog::record, &second), noErr);

  // A caller's flag that must survive beside the phase bit. 0x200 with PreRender (0x4) gives
  // 0x204, and with PostRender (0x8) gives 0x208; a null flags pointer counts as 0, hence the bare
  // 0x4 and 0x8.
  AudioUnitRenderActionFlags flags = 0x200;
  ASSERT_EQ(feed.render(64, true, &flags), noErr);
  // The procedures work on copies, so the caller's own word comes back without phase bits and
  // without the scribble.
  EXPECT_EQ(flags, 0x200u);
  ASSERT_EQ(feed.render(64, true, nullptr), noErr);
  const std::vector<AudioUnitRenderActionFlags> expected{0x204, 0x208, 0x4, 0x8};
  EXPECT_EQ(scribbler.log.flags, expected);
  EXPECT_EQ(second.flags, expected);
  // The procedures are given the host's own list, not a copy of it.
  for (AudioBufferList* l : second.lists) EXPECT_EQ(l, feed.host.list());
}

// Shared by many registrations that differ in their context alone, which is how the tests show
// that a slot is identified by procedure and context together.
OSStatus countCalls(void* ctx, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
  ++*static_cast<int*>(ctx);
  return noErr;
}

TEST(RenderNotifyTest, SixteenSlotsThenOutOfMemory) {
  RecordingUnit unit;
  int counts[17] = {};
  for (int k = 0; k < 16; ++k) ASSERT_EQ(unit.addRenderNotify(countCalls, &counts[k]), noErr) << k;
  EXPECT_EQ(unit.addRenderNotify(countCalls, &counts[16]), kAudio_MemFullError);
  // A freed slot is taken again.
  ASSERT_EQ(unit.removeRenderNotify(countCalls, &counts[5]), noErr);
  EXPECT_EQ(unit.addRenderNotify(countCalls, &counts[16]), noErr);

  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  ASSERT_EQ(feed.render(8), noErr);
  // Each registered counter gets a pre and a post call for the one block, hence 2. Counter 5 was
  // removed before rendering, and counter 16 took over its slot.
  for (int k = 0; k < 17; ++k) EXPECT_EQ(counts[k], k == 5 ? 0 : 2) << k;
}

TEST(RenderNotifyTest, RemovingAPairClearsEverySlotHoldingIt) {
  RecordingUnit unit;
  int twice = 0, other = 0;
  ASSERT_EQ(unit.addRenderNotify(countCalls, &twice), noErr);
  ASSERT_EQ(unit.addRenderNotify(countCalls, &other), noErr);
  ASSERT_EQ(unit.addRenderNotify(countCalls, &twice), noErr);
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  ASSERT_EQ(feed.render(8), noErr);
  // The pair holds two slots and each is called before and after the block, so one render counts
  // 4.
  EXPECT_EQ(twice, 4);

  EXPECT_EQ(unit.removeRenderNotify(countCalls, &twice), noErr);
  ASSERT_EQ(feed.render(8), noErr);
  EXPECT_EQ(twice, 4);
  // Two calls per block over two blocks: removing the other pair leaves this registration in
  // place.
  EXPECT_EQ(other, 4);
  EXPECT_EQ(unit.removeRenderNotify(countCalls, &twice), noErr);  // nothing left to remove
}

// Block sizes, rates and Reset ------------------------------------------------------------------------

TEST(RenderBlockTest, BlockSizeNeverChangesTheOutput) {
  // At every rate, any block size gives the audio of 512-frame blocks sample for sample (512 frames in
  // one call equal 8 x 64 calls, and so on), and every block is counted.
  constexpr std::uint64_t kTotal = 9000;
  for (const double rate : {11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    auto reference = makeSorvanta();
    ASSERT_EQ(setFormats(*reference, rate, 2, 2), noErr);
    ASSERT_EQ(reference->initialize(), noErr);
    // The latency is a whole number of samples turned back into seconds. At 44100 Hz, 0.003 *
    // 44100 = 132.3 rounds to 132, so the property reads 132 / 44100 rather than 0.003.
    EXPECT_DOUBLE_EQ(latencyProperty(*reference), std::lround(0.003 * rate) / rate);
    Feed ref(*reference, 2);
    ref.run(kTotal, 512);
    // Guards the comparison below: two silent outputs would be equal and prove nothing.
    for (unsigned c = 0; c < 2; ++c) {
      ASSERT_TRUE(std::all_of(ref.out[c].begin(), ref.out[c].end(), [](float x) { return std::isfinite(x); }));
      ASSERT_GT(*std::max_element(ref.out[c].begin(), ref.out[c].end()), 0.1f);
    }
    for (const UInt32 block : {1u, 64u, 137u, 4096u}) {
      SCOPED_TRACE(block);
      auto unit = makeSorvanta();
      ASSERT_EQ(setFormats(*unit, rate, 2, 2), noErr);
      ASSERT_EQ(unit->initialize(), noErr);
      Feed feed(*unit, 2);
      // The even sizes, 64 and 4096, render with null data, the odd ones, 1 and 137, into host
      // storage, so both layouts are compared with the reference.
      feed.run(kTotal, block, block % 2 == 0);
      EXPECT_EQ(feed.out, ref.out);
      // Rounds up, because the short last block counts as well: 9000 frames in blocks of 137 make
      // 66 renders, in blocks of 4096 they make 3.
      EXPECT_EQ(unit->renderCount(), (kTotal + block - 1) / block);
    }
  }
}

TEST(RenderBlockTest, MonoRendersLikeTheLeftChannel) {
  auto stereo = makeSorvanta();
  auto mono = makeSorvanta();
  ASSERT_EQ(setFormats(*mono, 48000.0, 1, 1), noErr);
  ASSERT_EQ(setFormats(*stereo, 48000.0, 2, 2), noErr);
  // The right channel carries a different signal, so the link has to be off for the left gain to
  // depend on the left input alone, as it does in mono.
  ASSERT_EQ(stereo->setParameter(SorvantaParam::StereoLink, kAudioUnitScope_Global, 0, 0.0f, 0), noErr);
  ASSERT_EQ(mono->initialize(), noErr);
  ASSERT_EQ(stereo->initialize(), noErr);
  Feed a(*mono, 1), b(*stereo, 2);
  a.run(6000, 256, true);
  b.run(6000, 256, true);
  EXPECT_EQ(a.out[0], b.out[0]);
}

TEST(RenderBlockTest, OutputAfterResetEqualsAFreshInstances) {
  for (const bool bypassed : {false, true}) {
    SCOPED_TRACE(bypassed ? "bypassed" : "processing");
    auto used = makeSorvanta();
    ASSERT_EQ(used->initialize(), noErr);
    Feed feed(*used, 2);
    // Long enough to fill the delay line and move the gain, so that a reset which leaves something
    // behind would show.
    feed.run(30000, 512);
    ASSERT_EQ(setUInt32Property(*used, kAudioUnitProperty_BypassEffect, bypassed ? 1 : 0), noErr);
    ASSERT_EQ(used->resetUnit(), noErr);
    const std::size_t from = feed.out[0].size();
    feed.run(8000, 512);

    auto fresh = makeSorvanta();
    ASSERT_EQ(setUInt32Property(*fresh, kAudioUnitProperty_BypassEffect, bypassed ? 1 : 0), noErr);
    ASSERT_EQ(fresh->initialize(), noErr);
    Feed clean(*fresh, 2);
    // feed.time is 38000 here, so the new instance starts at input frame 30000, the first frame
    // the used one saw after its reset. Its time stamps start at 0 all the same, so the output
    // must not depend on them.
    clean.source.position = feed.time - 8000;  // the same input from here on
    clean.run(8000, 512);
    for (unsigned c = 0; c < 2; ++c)
      EXPECT_TRUE(std::equal(clean.out[c].begin(), clean.out[c].end(), feed.out[c].begin() + static_cast<long>(from)))
          << "channel " << c;
  }
}

// Bypass ------------------------------------------------------------------------------------------------

TEST(RenderBypassTest, BypassedOutputIsTheInputDelayedByTheReportedLatency) {
  for (const double rate : {44100.0, 96000.0}) {
    // At 44100 Hz the delay is 132 samples and at 96000 Hz it is 288, so one block size is shorter
    // than the delay and the other longer.
    for (const UInt32 block : {64u, 1000u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
      auto unit = makeSorvanta();
      ASSERT_EQ(setFormats(*unit, rate, 2, 2), noErr);
      ASSERT_EQ(unit->initialize(), noErr);
      ASSERT_EQ(setUInt32Property(*unit, kAudioUnitProperty_BypassEffect, 1), noErr);
      Feed feed(*unit, 2);
      // An impulse first: the delay is read off the output.
      feed.source.signal = [](unsigned, std::uint64_t n) { return n == 0 ? 1.0f : 0.0f; };
      feed.run(2000, block, block == 64);
      // The input is 1 at frame 0 and 0 elsewhere, so the index of the largest output sample is
      // the delay itself.
      const auto peak = std::max_element(feed.out[0].begin(), feed.out[0].end()) - feed.out[0].begin();
      EXPECT_EQ(peak, std::lround(latencyProperty(*unit) * rate));
      EXPECT_EQ(peak, std::lround(0.003 * rate));

      // A second unit, so that neither the impulse nor the contents of the first delay line can
      // reach the exact comparison.
      auto again = makeSorvanta();
      ASSERT_EQ(setFormats(*again, rate, 2, 2), noErr);
      ASSERT_EQ(again->initialize(), noErr);
      ASSERT_EQ(setUInt32Property(*again, kAudioUnitProperty_BypassEffect, 1), noErr);
      Feed signal(*again, 2);
      signal.run(10000, block, block == 64);
      for (unsigned c = 0; c < 2; ++c) expectDelayed(signal.out[c], c, peak, 0, 10000, "bypassed");
      // renderCount stays at 0 because bypassed blocks are not counted as renders.
      EXPECT_EQ(again->renderCount(), 0u);
    }
  }
}

TEST(RenderBypassTest, InitializingAtAnotherRateRealignsTheDelay) {
  auto unit = makeSorvanta();
  ASSERT_EQ(setFormats(*unit, 96000.0, 2, 2), noErr);
  ASSERT_EQ(unit->initialize(), noErr);
  ASSERT_EQ(setUInt32Property(*unit, kAudioUnitProperty_BypassEffect, 1), noErr);
  Feed feed(*unit, 2);
  feed.run(1000, 250);  // leaves the delay line part way round

  // The formats change between uninitialize and initialize. The bypass setting is not made again:
  // it has to survive both calls.
  ASSERT_EQ(unit->uninitialize(), noErr);
  ASSERT_EQ(setFormats(*unit, 22050.0, 2, 2), noErr);
  ASSERT_EQ(unit->initialize(), noErr);
  const std::size_t from = feed.out[0].size();
  feed.run(1000, 250);
  // The line starts empty at the new length: the output is the input from the new start, delayed.
  const long delay = std::lround(0.003 * 22050.0);
  for (unsigned c = 0; c < 2; ++c) {
    // The new delay is 66 samples, 66.15 rounded. The first 66 outputs must be silent, and sample
    // 66 must be input frame 1000, with nothing left of the audio from the old rate.
    for (std::size_t n = 0; n < 1000; ++n) {
      const float expected =
          static_cast<long>(n) < delay ? 0.0f : testSignal(c, from + n - static_cast<std::size_t>(delay));
      ASSERT_EQ(feed.out[c][from + n], expected) << c << " " << n;
    }
  }
}

TEST(RenderBypassTest, TogglingBypassNeverMovesTheAudioInTime) {
  // A quiet signal passes the compressor at unity gain, so processed and bypassed output can be
  // compared with the same delayed input. Blocks shorter and longer than the delay: while processing,
  // the delay line takes in only a block's last samples.
  for (const unsigned block : {100u, 500u}) {
    SCOPED_TRACE(block);
    auto unit = makeSorvanta();
    ASSERT_EQ(unit->initialize(), noErr);
    Feed feed(*unit, 2);
    feed.source.signal = [](unsigned c, std::uint64_t n) { return 0.01f * testSignal(c, n); };
    const long delay = std::lround(latencyProperty(*unit) * 44100.0);
    // Pins the latency, so that the block sizes of 100 and 500 are known to lie on either side of
    // the delay.
    ASSERT_EQ(delay, 132);

    std::vector<std::size_t> resumed;  // where processing starts again after a reset
    // Even phases process and odd ones bypass, so processing resumes at phases 2 and 4.
    for (int phase = 0; phase < 6; ++phase) {
      const bool bypassed = phase % 2 == 1;
      ASSERT_EQ(setUInt32Property(*unit, kAudioUnitProperty_BypassEffect, bypassed ? 1 : 0), noErr);
      if (!bypassed && phase > 0) resumed.push_back(feed.out[0].size());
      // The lengths grow from 1000 to 1185 frames, which makes the switches fall at different
      // positions in the delay line and leaves a short last block in most phases. Phases 0 and 3
      // use null data.
      feed.run(1000 + 37 * phase, block, phase % 3 == 0);
    }
    const std::size_t total = feed.out[0].size();
    for (unsigned c = 0; c < 2; ++c) {
      for (std::size_t n = 0; n < total; ++n) {
        // Leaving bypass resets the product, so its output is silent for one delay length of 132
        // samples. Entering bypass has no such gap, because the delay line is fed during
        // processing too.
        const bool afterReset = std::any_of(resumed.begin(), resumed.end(), [&](std::size_t r) {
          return n >= r && n < r + static_cast<std::size_t>(delay);
        });
        const bool silent = afterReset || static_cast<long>(n) < delay;
        // The subtraction is reached only for samples past the delay, so the unsigned index cannot
        // wrap below zero.
        const float expected = silent ? 0.0f : 0.01f * testSignal(c, n - static_cast<std::size_t>(delay));
        // A tolerance is needed here, unlike in the pure bypass tests, because the processed
        // stretches go through the compressor's arithmetic.
        ASSERT_NEAR(feed.out[c][n], expected, 1e-6f) << "channel " << c << " sample " << n;
      }
    }
  }
}

TEST(RenderBypassTest, DelayFeedsEveryOutputFromItsInputInPlace) {
  // Mono in, stereo out, in place: the second output's delay line must read the input before the first
  // output overwrites it. Blocks shorter and longer than the delay.
  for (const UInt32 block : {3u, 64u}) {
    SCOPED_TRACE(block);
    RecordingUnit unit;
    // Set before initialize, which sizes the delay line: 10 samples at the 44100 Hz chosen below.
    unit.latency = 10.0 / 44100.0;
    ASSERT_EQ(setFormats(unit, 44100.0, 1, 2), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
    Feed feed(unit, 2);
    feed.run(300, block, true);
    expectDelayed(feed.out[0], 0, 10, 0, 300, "left");
    // The right output is compared with input channel 0 as well, since that is the one input there
    // is.
    expectDelayed(feed.out[1], 0, 10, 0, 300, "right");
    EXPECT_EQ(unit.processCalls(), 0u);
  }
}

TEST(RenderBypassTest, WithoutLatencyBypassCopiesTheInput) {
  RecordingUnit unit;
  ASSERT_EQ(setFormats(unit, 44100.0, 1, 2), noErr);
  ASSERT_EQ(unit.initialize(), noErr);
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
  Feed feed(unit, 2);
  // The first 200 frames go to host storage and the next 200 to the unit's own, so the plain copy
  // is checked where input and output are separate and where they may share memory.
  feed.run(200, 50, false);
  feed.run(200, 50, true);
  expectDelayed(feed.out[0], 0, 0, 0, 400, "left");
  expectDelayed(feed.out[1], 0, 0, 0, 400, "right");
  EXPECT_EQ(unit.renderCount(), 0u);
}

// MIDI --------------------------------------------------------------------------------------------------

TEST(RenderMIDITest, OnlyMusicEffectsAndInstrumentsTakeEvents) {
  auto sorvanta = makeSorvanta();
  // The type is checked even though the unit is not initialized; the accepted cases below show
  // that events may also be queued before initialize.
  EXPECT_EQ(sorvanta->midiEvent(0x90, 60, 100, 0), kAudioUnitErr_InvalidProperty);
  RecordingUnit effect(kAudioUnitType_Effect);
  EXPECT_EQ(effect.midiEvent(0x90, 60, 100, 0), kAudioUnitErr_InvalidProperty);
  RecordingUnit musicEffect;
  EXPECT_EQ(musicEffect.midiEvent(0x90, 60, 100, 0), noErr);
  InstrumentUnit instrument;
  EXPECT_EQ(instrument.midiEvent(0x90, 60, 100, 0), noErr);
}

TEST(RenderMIDITest, BlockIsSlicedAtEventOffsets) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  // Sent out of order on purpose: the offsets 100, 40 and 300 must be handled as 40, 100 and 300.
  ASSERT_EQ(unit.midiEvent(0x90, 1, 0, 100), noErr);
  ASSERT_EQ(unit.midiEvent(0x80, 2, 0, 40), noErr);
  ASSERT_EQ(unit.midiEvent(0xB0, 3, 0, 300), noErr);
  ASSERT_EQ(feed.render(256, true), noErr);

  ASSERT_EQ(unit.calls.size(), 6u);
  // The start of the block in memory. The later pointers are measured from it, and it serves for
  // the output too because this render is in place.
  const float* base = unit.calls[0].in0;
  struct Expect {
    bool midi;
    unsigned start, frames, data1;
  };
  // The 256 frames are cut at 40 and 100 into slices of 40, 60 and 156, and each event follows the
  // slice that ends at its offset. Offset 300 lies past the block, so that event comes after the
  // last slice instead of waiting for the next block.
  const Expect expected[] = {{false, 0, 40, 0}, {true, 0, 0, 2}, {false, 40, 60, 0},
                             {true, 0, 0, 1},   {false, 100, 156, 0}, {true, 0, 0, 3}};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const RecordingUnit::Call& call = unit.calls[k];
    ASSERT_EQ(call.midi, expected[k].midi);
    if (call.midi) {
      EXPECT_EQ(call.event.data1, expected[k].data1);
    } else {
      EXPECT_EQ(call.in0 - base, static_cast<long>(expected[k].start));
      EXPECT_EQ(call.out0 - base, static_cast<long>(expected[k].start));  // in place
      EXPECT_EQ(call.frames, expected[k].frames);
    }
  }
  // Every channel advanced with the slices.
  for (unsigned c = 0; c < 2; ++c)
    for (std::size_t n = 0; n < 256; ++n) ASSERT_EQ(feed.out[c][n], 2.0f * testSignal(c, n)) << c << " " << n;
  // Three slices still count as one render.
  EXPECT_EQ(unit.renderCount(), 1u);

  // The queue is empty afterwards.
  unit.calls.clear();
  ASSERT_EQ(feed.render(256, true), noErr);
  ASSERT_EQ(unit.calls.size(), 1u);
  EXPECT_EQ(unit.calls[0].frames, 256u);
}

TEST(RenderMIDITest, EqualOffsetsKeepTheirArrivalOrderAndBytesAreMasked) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  // The status keeps its low 8 bits and the data bytes their low 7: 0x190 becomes 0x90, 0xFF
  // becomes 0x7F and 0x80 becomes 0.
  ASSERT_EQ(unit.midiEvent(0x190, 0xFF, 0x80, 40), noErr);
  ASSERT_EQ(unit.midiEvent(0x80, 2, 0, 40), noErr);
  ASSERT_EQ(unit.midiEvent(0x90, 3, 0, 0), noErr);
  ASSERT_EQ(unit.midiEvent(0x90, 4, 0, 40), noErr);
  ASSERT_EQ(feed.render(64, true), noErr);

  std::vector<unsigned> order;
  // Puts both kinds of call into one list of numbers: an event is its first data byte, at most
  // 127, and a slice is 1000 plus its frames, so the two cannot be confused.
  for (const auto& call : unit.calls) order.push_back(call.midi ? call.event.data1 : 1000 + call.frames);
  // The event at offset 0 comes first with no empty slice before it. The three events at 40 share
  // one cut, in the order they were sent, leaving 24 frames.
  const std::vector<unsigned> expected{3, 1000 + 40, 0x7F, 2, 4, 1000 + 24};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(unit.calls[2].event.status, 0x90);
  EXPECT_EQ(unit.calls[2].event.data2, 0x00);
}

TEST(RenderMIDITest, QueueHoldsFiveHundredTwelveEvents) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  // Descending offsets, all beyond the block: handled after the one slice, in ascending order.
  for (UInt32 k = 0; k < 513; ++k) ASSERT_EQ(unit.midiEvent(0x90, k % 128, k / 128, 5000 - k), noErr) << k;
  ASSERT_EQ(feed.render(256, true), noErr);
  // One slice and 512 events. The send that overflowed the queue also returned noErr, so the loss
  // does not show in its status.
  ASSERT_EQ(unit.calls.size(), 513u);
  EXPECT_FALSE(unit.calls[0].midi);
  EXPECT_EQ(unit.calls[0].frames, 256u);
  // The arrival number is coded in the two data bytes, low 7 bits first. Entry 1 must be arrival
  // 511 at offset 4489, and entry 512 arrival 0 at offset 5000.
  for (UInt32 k = 1; k < 513; ++k) {
    const MIDIEvent& e = unit.calls[k].event;
    const UInt32 arrival = 512 - k;  // the 513th (arrival 512) was dropped
    ASSERT_EQ(e.offset, 5000 - arrival) << k;
    ASSERT_EQ(e.data1 + 128u * e.data2, arrival) << k;
  }
}

TEST(RenderMIDITest, ResetAndBypassDropQueuedEvents) {
  RecordingUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  Feed feed(unit, 2);
  ASSERT_EQ(unit.midiEvent(0x90, 60, 100, 10), noErr);
  ASSERT_EQ(unit.resetUnit(), noErr);
  ASSERT_EQ(feed.render(64), noErr);
  ASSERT_EQ(unit.calls.size(), 1u);
  EXPECT_FALSE(unit.calls[0].midi);

  ASSERT_EQ(unit.midiEvent(0x90, 60, 100, 10), noErr);
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
  ASSERT_EQ(feed.render(64), noErr);
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_BypassEffect, 0), noErr);
  ASSERT_EQ(feed.render(64), noErr);
  // One slice from the block after the reset and one from the last block. The bypassed block in
  // between adds none, and the event queued before it does not come back later.
  ASSERT_EQ(unit.calls.size(), 2u);
  EXPECT_FALSE(unit.calls[1].midi);
}

// Instrument --------------------------------------------------------------------------------------------

TEST(RenderInstrumentTest, RendersWithoutInputIntoScratchAndSlicesAtEvents) {
  InstrumentUnit unit;
  ASSERT_EQ(unit.initialize(), noErr);
  HostBuffers host(2, 256);
  ASSERT_EQ(unit.midiEvent(0x90, 60, 100, 30), noErr);
  // Beyond the 100 frames of the block, so it must make no cut and still be delivered in this
  // render.
  ASSERT_EQ(unit.midiEvent(0x90, 62, 100, 999), noErr);
  const AudioTimeStamp ts = sampleTime(0);
  ASSERT_EQ(unit.render(nullptr, &ts, 0, 100, host.null(100)), noErr);
  EXPECT_FALSE(unit.sawInput);
  // The event at 30 cuts the block into 30 and 70 frames; the one at 999 arrives after the second
  // slice with its offset unchanged.
  EXPECT_EQ(unit.slices, (std::vector<unsigned>{30, 70}));
  EXPECT_EQ(unit.events, (std::vector<UInt32>{30, 999}));
  EXPECT_EQ(host.channel(1) - host.channel(0), static_cast<long>(kDefaultMaxFrames));
  for (unsigned n = 0; n < 100; ++n) {
    ASSERT_EQ(host.channel(0)[n], static_cast<float>(n));
    ASSERT_EQ(host.channel(1)[n], 1000.0f + static_cast<float>(n));
  }
  // An instrument's block leaves renderCount at 0, even though process ran twice.
  EXPECT_EQ(unit.renderCount(), 0u);
}

// Reconfiguration ---------------------------------------------------------------------------------------

TEST(RenderReconfigureTest, RenderDuringPreparationOutputsSilenceAndReturnsAtOnce) {
  // A render call that arrives while the product is being prepared must neither wait nor touch the
  // product: here it arrives from inside prepare itself.
  RecordingUnit unit;
  InputFeed source{testSignal};
  ASSERT_EQ(setRenderCallback(unit, source.callback()), noErr);
  int notified = 0;
  ASSERT_EQ(unit.addRenderNotify(countCalls, &notified), noErr);
  HostBuffers host(2, 512);
  // Starts as an error, so the test fails if prepare never runs the hook.
  OSStatus during = -1;
  unit.onPrepare = [&] {
    // A mixed list: channel 0 has host storage filled with 0.5, so silence must be written over
    // it, and channel 1 has a null pointer, so the unit must supply silent memory of its own.
    AudioBufferList* list = host.own(512);
    std::fill_n(host.hostData(0), 512, 0.5f);
    list->mBuffers[1].mData = nullptr;
    const AudioTimeStamp ts = sampleTime(0);
    // Runs on the thread that is inside initialize, so a render that waited for the preparation to
    // finish would hang here.
    during = unit.render(nullptr, &ts, 0, 512, list);
  };
  ASSERT_EQ(unit.initialize(), noErr);
  EXPECT_EQ(during, noErr);
  EXPECT_TRUE(std::all_of(host.channel(0), host.channel(0) + 512, [](float x) { return x == 0.0f; }));
  ASSERT_NE(host.channel(1), nullptr);
  EXPECT_TRUE(std::all_of(host.channel(1), host.channel(1) + 512, [](float x) { return x == 0.0f; }));
  EXPECT_EQ(host.list()->mBuffers[1].mDataByteSize, 512u * 4);
  // A silent block leaves the input alone: nothing is pulled, no notification is sent and the
  // product is not called.
  EXPECT_EQ(source.pulls, 0u);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(unit.processCalls(), 0u);

  // Once prepared, the same call renders.
  unit.onPrepare = nullptr;
  const AudioTimeStamp ts = sampleTime(0);
  EXPECT_EQ(unit.render(nullptr, &ts, 0, 512, host.null(512)), noErr);
  EXPECT_EQ(unit.processCalls(), 1u);
}

TEST(RenderReconfigureTest, PreparationSizesForTheFormatsAndMaximumFrames) {
  RecordingUnit unit;
  ASSERT_EQ(setFormats(unit, 96000.0, 1, 1), noErr);
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_MaximumFramesPerSlice, 300), noErr);
  ASSERT_EQ(unit.initialize(), noErr);
  EXPECT_EQ(unit.prepared, (std::vector<double>{96000.0, 300.0, 1.0}));
  EXPECT_EQ(unit.resets, 1);
  Feed feed(unit, 1);
  EXPECT_EQ(feed.render(300, true), noErr);
  // One frame over the limit. The refusal pulls nothing and leaves the Feed's time unchanged, so
  // the next block continues the input at frame 300.
  EXPECT_EQ(feed.render(301, true), kAudioUnitErr_TooManyFramesToProcess);

  // A new maximum re-prepares the initialized unit; the scratch follows it.
  ASSERT_EQ(setUInt32Property(unit, kAudioUnitProperty_MaximumFramesPerSlice, 2000), noErr);
  EXPECT_EQ(unit.prepared, (std::vector<double>{96000.0, 2000.0, 1.0}));
  EXPECT_EQ(unit.resets, 2);
  EXPECT_EQ(feed.render(2000, true), noErr);
  // The 300 frames from before the change and the 2000 after it form one unbroken signal, so no
  // input was lost or repeated when the unit was prepared again.
  for (std::size_t n = 0; n < 2300; ++n) ASSERT_EQ(feed.out[0][n], 2.0f * testSignal(0, n)) << n;
}

}  // namespace
}  // namespace oru::test
