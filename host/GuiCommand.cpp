// sorvanta gui: the panel in a window of its own while a clip plays through the unit, the way a host shows
// an insert's editor during playback. The view comes through the unit's view information; the window is
// the platform's; the audio runs on a render thread of its own (Playback) to the default ALSA device or,
// without one, paced by the clock. The panel writes parameters through the host calls, so what it changes
// is heard at the next block; an event listener hears its gestures (printed with --verbose). Closing the
// window, SIGINT or SIGTERM ends the program: the render thread is joined, the window and the view released
// and the instance closed, in that order.
#include "AudioOutput.h"
#include "Commands.h"
#include "HostError.h"
#include "PanelSession.h"
#include "Parameters.h"
#include "Playback.h"
#include "ViewHost.h"

#include <AppKit/RunLoop.h>
#include <AppKit/Timer.h>
#include <AppKit/Window.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <atomic>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <Product.h>

namespace host {

namespace {

constexpr unsigned kBlockFrames = 512;       // frames per render call: about 11 ms at 48 kHz
constexpr double kDeviceLatencySeconds = 0.1;
constexpr double kSignalCheckSeconds = 0.1;

// Set by SIGINT and SIGTERM; the main loop's timer ends the loop when it sees it.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void interrupted(int) { gInterrupted.store(true); }

// Ends the main loop when the user closes the window.
class CloseEndsTheLoop final : public appkit::WindowDelegate {
 public:
  void windowWillClose(appkit::Window&) override { appkit::RunLoop::main().stop(); }
};

// Hears what the panel tells the host about the unit's parameters and prints it, one line each, flushed,
// so that a script reading the output sees every line at once. Main thread (the panel and the unit's
// announcements notify there).
class GestureLog {
 public:
  GestureLog(AudioUnit unit, const ParameterTable& parameters) : table(parameters) {
    if (AUEventListenerCreate(&GestureLog::heard, this, nullptr, nullptr, 0, 0, &listener) != noErr) {
      throw HostError(kRuntimeFailure, "cannot listen to the component's parameters");
    }
    for (const AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                          kAudioUnitEvent_ParameterValueChange,
                                          kAudioUnitEvent_EndParameterChangeGesture}) {
      AudioUnitEvent event{};
      event.mEventType = type;
      event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
      AUEventListenerAddEventType(listener, nullptr, &event);
    }
  }
  ~GestureLog() { AUListenerDispose(listener); }
  GestureLog(const GestureLog&) = delete;
  GestureLog& operator=(const GestureLog&) = delete;

 private:
  static void heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    const auto* log = static_cast<const GestureLog*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    const Parameter* p = log->table.byId(id);
    const std::string name = p ? p->name : std::to_string(id);
    switch (event->mEventType) {
      case kAudioUnitEvent_BeginParameterChangeGesture: std::printf("begin %s\n", name.c_str()); break;
      case kAudioUnitEvent_EndParameterChangeGesture: std::printf("end %s\n", name.c_str()); break;
      case kAudioUnitEvent_ParameterValueChange:
        std::printf("change %s = %s\n", name.c_str(), p ? formatValue(*p, value).c_str() : formatNumber(value).c_str());
        break;
      default: return;
    }
    std::fflush(stdout);
  }

  const ParameterTable& table;
  AUEventListenerRef listener = nullptr;
};

// The output the render thread plays to: the device, or the clock when there is none (said once).
std::unique_ptr<AudioOutput> openOutput(const AudioData& clip) {
  const auto channels = static_cast<unsigned>(clip.channels.size());
  std::string reason;
  if (auto device = AudioOutput::openDevice(clip.sampleRate, channels, kDeviceLatencySeconds, &reason)) return device;
  std::fprintf(stderr, "sorvanta: no audio device (%s): the component plays in real time without sound\n",
               reason.c_str());
  return AudioOutput::clock(clip.sampleRate);
}

}  // namespace

int runGui(const CommandLine& line) {
  const GuiOptions& o = line.gui;

  PanelSessionOptions setup;
  setup.componentPath = line.componentPath;
  setup.input = o.input;
  setup.preset = o.preset;
  setup.stateFile = o.stateFile;
  setup.settings = o.settings;
  setup.maxFrames = kBlockFrames;
  const PanelSession session(setup);
  std::unique_ptr<GestureLog> gestures;
  if (o.verbose) gestures = std::make_unique<GestureLog>(session.unit(), session.parameters());

  auto host = std::make_unique<ViewHost>(session.unit());
  appkit::Window::setDefaultBackingScale(o.scale);
  std::unique_ptr<appkit::Window> window = appkit::Window::make(host->view()->frame().size, contract::kProduct.name, o.scale);
  if (!window) throw HostError(kRuntimeFailure, "no X display to open the window on (is DISPLAY set?)");
  const auto closing = std::make_shared<CloseEndsTheLoop>();
  window->setDelegate(closing);
  window->setContentView(host->view());
  window->show();

  const std::unique_ptr<AudioOutput> output = openOutput(session.clip());
  auto playback = std::make_unique<Playback>(session.unit(), session.clip(), kBlockFrames, *output);

  gInterrupted = false;
  std::signal(SIGINT, &interrupted);
  std::signal(SIGTERM, &interrupted);
  const std::unique_ptr<appkit::Timer> signals = appkit::Timer::repeating(kSignalCheckSeconds, [] {
    if (gInterrupted.load()) appkit::RunLoop::main().stop();
  });
  appkit::RunLoop::main().run();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  playback->stop();  // the render thread is joined before anything it uses goes
  const std::uint64_t failedRenders = playback->failedRenders();
  playback.reset();
  window.reset();    // the view leaves its window: its timer stops, the zoom window closes
  host.reset();
  if (failedRenders > 0) {
    std::fprintf(stderr, "sorvanta: warning: %llu render calls failed (played as silence)\n",
                 static_cast<unsigned long long>(failedRenders));
  }
  if (output->failed()) std::fprintf(stderr, "sorvanta: warning: the audio device failed while playing\n");
  return 0;
}

}  // namespace host
