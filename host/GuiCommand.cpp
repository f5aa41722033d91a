// sorvanta gui: the panel in a window of its own while a clip plays through the unit, the way a host shows
// an insert's editor during playback. The view comes through the unit's view information; the window is
// the platform's, in the middle of the screen's free area and no larger than it when the panel can be made
// to fit; the audio runs on a render thread of its own (Playback) to the default ALSA device or, without
// one, paced by the clock. The panel writes parameters through the host calls, so what it changes is heard
// at the next block; an event listener hears its gestures, and a property listener its presets (printed
// with --verbose). Closing the window, SIGINT or SIGTERM ends the program: the render thread is joined, the
// window and the view released and the instance closed, in that order.
#include "AudioOutput.h"
#include "Commands.h"
#include "HostError.h"
#include "Interrupts.h"
#include "PanelSession.h"
#include "Parameters.h"
#include "Playback.h"
#include "Presets.h"
#include "ViewHost.h"

#include <AppKit/RunLoop.h>
#include <AppKit/Screen.h>
#include <AppKit/Timer.h>
#include <AppKit/UserDefaults.h>
#include <AppKit/Window.h>
#include <AudioToolbox/AudioUnitProperties.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <oru/CFRef.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Product.h>

namespace host {

namespace {

constexpr unsigned kBlockFrames = 512;       // frames per render call: about 11 ms at 48 kHz
constexpr double kDeviceLatencySeconds = 0.1;
constexpr double kSignalCheckSeconds = 0.1;

// Ends the main loop when the user closes the window.
class CloseEndsTheLoop final : public appkit::WindowDelegate {
 public:
  void windowWillClose(appkit::Window&) override { appkit::RunLoop::main().stop(); }
};

// A value as the component names it (a value string, else the number and the unit of its parameter
// info), the number to three significant digits and at most two decimals: "-10.8 dB", "120 ms",
// "0.25 ms", "2.5:1", "On".
std::string spokenValue(const Parameter& p, float value) {
  const double magnitude = std::abs(static_cast<double>(value));
  if (!std::isfinite(magnitude) || magnitude == 0) return displayValue(p, value + 0.0f);  // + 0: never "-0"
  const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(magnitude))), 0, 2);
  const double step = std::pow(10.0, decimals);
  return displayValue(p, static_cast<float>(std::round(value * step) / step) + 0.0f);
}

// Hears what the panel tells the host about the unit and prints it, one line each, flushed, so that a script
// reading the output sees every line at once: "begin NAME", "change NAME = VALUE", "end NAME" and
// "preset NAME". A change of every parameter at once (a preset, a state) is told as the changes of the
// parameters whose values moved; meters are not told. Main thread (the panel and the unit's announcements
// notify there).
class PanelLog {
 public:
  PanelLog(AudioUnit unit, const ParameterTable& parameters) : au(unit), table(parameters) {
    for (const Parameter& p : table.all()) told.push_back(current(p));
    if (AUEventListenerCreate(&PanelLog::heard, this, nullptr, nullptr, 0, 0, &listener) != noErr) {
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
    if (AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, &PanelLog::presetChanged, this) !=
        noErr) {
      AUListenerDispose(listener);
      throw HostError(kRuntimeFailure, "cannot listen to the component's presets");
    }
  }
  ~PanelLog() {
    AudioUnitRemovePropertyListenerWithUserData(au, kAudioUnitProperty_PresentPreset, &PanelLog::presetChanged, this);
    AUListenerDispose(listener);
  }
  PanelLog(const PanelLog&) = delete;
  PanelLog& operator=(const PanelLog&) = delete;

 private:
  static void heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    auto* log = static_cast<PanelLog*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    if (id == kAUParameterListener_AnyParameter) {
      if (event->mEventType == kAudioUnitEvent_ParameterValueChange) log->tellMovedValues();
      return;
    }
    const Parameter* p = log->table.byId(id);
    const std::string name = p ? p->name : std::to_string(id);
    switch (event->mEventType) {
      case kAudioUnitEvent_BeginParameterChangeGesture: std::printf("begin %s\n", name.c_str()); break;
      case kAudioUnitEvent_EndParameterChangeGesture: std::printf("end %s\n", name.c_str()); break;
      case kAudioUnitEvent_ParameterValueChange:
        log->remember(id, value);
        std::printf("change %s = %s\n", name.c_str(), p ? spokenValue(*p, value).c_str() : formatNumber(value).c_str());
        break;
      default: return;
    }
    std::fflush(stdout);
  }

  static void presetChanged(void*, AudioUnit unit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    const std::string name = presentPresetName(unit);
    std::printf("preset %s\n", name.empty() ? "(unnamed)" : name.c_str());
    std::fflush(stdout);
  }

  std::optional<float> current(const Parameter& p) const {
    AudioUnitParameterValue value = 0;
    if (AudioUnitGetParameter(au, p.id, kAudioUnitScope_Global, 0, &value) != noErr) return std::nullopt;
    return value;
  }

  void remember(AudioUnitParameterID id, float value) {
    const std::vector<Parameter>& all = table.all();
    for (std::size_t k = 0; k < all.size(); ++k)
      if (all[k].id == id) told[k] = value;
  }

  void tellMovedValues() {
    const std::vector<Parameter>& all = table.all();
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (all[k].readOnly()) continue;
      const std::optional<float> value = current(all[k]);
      if (!value || (told[k] && *told[k] == *value)) continue;
      told[k] = value;
      std::printf("change %s = %s\n", all[k].name.c_str(), spokenValue(all[k], *value).c_str());
    }
    std::fflush(stdout);
  }

  AudioUnit au;
  const ParameterTable& table;
  std::vector<std::optional<float>> told;  // per parameter in table order: the value last told or read
  AUEventListenerRef listener = nullptr;
};

// The panel's remembered UI scale, under the key the panel reads it from (its user-defaults prefix, its
// panel key, "uiScale").
std::string scaleKey() {
  return std::string(contract::kProduct.defaultsPrefix) + contract::kProduct.panelKey + ".uiScale";
}

// A panel larger than the screen's free area is made as large as fits, by its own grip as a user would
// resize it, for this window only: the grip's release stores the scale it reached, so the one remembered
// before is put back (or none, when none was).
void fitToScreen(const ViewHost& host) {
  const std::optional<appkit::Screen> screen = appkit::mainScreen();
  if (!screen) return;
  appkit::UserDefaults& defaults = appkit::UserDefaults::standard();
  const std::string key = scaleKey();
  const oru::CFRef<CFTypeRef> remembered = defaults.objectForKey(key);
  const appkit::Size before = host.view()->frame().size;
  const appkit::Size room = screen->visibleFrame.size;
  if (!host.fitInto(room)) return;
  if (remembered) {
    defaults.setObject(key, remembered.get());
  } else {
    defaults.removeObject(key);
  }
  const appkit::Size after = host.view()->frame().size;
  std::fprintf(stderr,
               "sorvanta: the panel (%.0f x %.0f points) is larger than the screen's free area (%.0f x %.0f): this "
               "window shows it at %.0f x %.0f; the size it remembers stays\n",
               before.width, before.height, room.width, room.height, after.width, after.height);
}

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
  const InterruptGuard interrupts;
  // The panel's update check reads the switch when the panel is made.
  if (!o.updateCheck) ::setenv("ORU_UPDATE_CHECK", "0", 1);

  PanelSessionOptions setup;
  setup.componentPath = line.componentPath;
  setup.input = o.input;
  setup.preset = o.preset;
  setup.stateFile = o.stateFile;
  setup.settings = o.settings;
  setup.maxFrames = kBlockFrames;
  const PanelSession session(setup);
  std::unique_ptr<PanelLog> log;
  if (o.verbose) log = std::make_unique<PanelLog>(session.unit(), session.parameters());

  // The screen is measured in points of this scale.
  appkit::Window::setDefaultBackingScale(o.scale);
  auto host = std::make_unique<ViewHost>(session.unit());
  fitToScreen(*host);
  std::unique_ptr<appkit::Window> window = appkit::Window::make(host->view()->frame().size, contract::kProduct.name, o.scale);
  if (!window) throw HostError(kRuntimeFailure, "no X display to open the window on (is DISPLAY set?)");
  const auto closing = std::make_shared<CloseEndsTheLoop>();
  window->setDelegate(closing);
  window->setContentView(host->view());
  window->center();
  window->show();

  const std::unique_ptr<AudioOutput> output = openOutput(session.clip());
  auto playback = std::make_unique<Playback>(session.unit(), session.clip(), kBlockFrames, *output);

  // The main loop's timer ends the loop once a signal came.
  const std::unique_ptr<appkit::Timer> signals = appkit::Timer::repeating(kSignalCheckSeconds, [&interrupts] {
    if (interrupts.signal() != 0) appkit::RunLoop::main().stop();
  });
  appkit::RunLoop::main().run();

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
