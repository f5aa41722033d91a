// sorvanta snapshot: the panel as a picture, without any display. The clip is rendered through the unit as
// a host bounces it, then the view is made through the unit's view information, as a host makes it for its
// editor, driven by clicks where the panel's drawer tab and ABOUT button are, and drawn once into an
// offscreen bitmap at the asked backing scale (the UI scale stays 1). The PNG replaces OUT only when it is
// written whole.
//
// The panel runs on user defaults of its own, in a temporary folder, so the picture never depends on what a
// gui session stored (UI scale, drawer) and the snapshot stores nothing; and it asks no update server.
#include "Commands.h"
#include "ComponentHost.h"
#include "HostError.h"
#include "PanelSession.h"
#include "Parameters.h"
#include "Renderer.h"
#include "UnitSetup.h"
#include "ViewHost.h"

#include <AppKit/Bitmap.h>
#include <AppKit/GraphicsContext.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kBlockFrames = 512;

// Where the panel's controls for the drawer and the about page are, in panel points: the centres of the
// drawer tab in the rack's header and of the ABOUT button inside the drawer.
constexpr appkit::Point kDrawerTab{876, 18};
constexpr appkit::Point kAboutButton{110, 407};
constexpr double kPanelWidth = 960;  // points, at UI scale 1

// A folder of its own for the panel's user defaults, removed at the end. Must exist before anything in the
// process reads the defaults (they find their file once).
class PrivateDefaults {
 public:
  PrivateDefaults() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvanta-snapshot-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw HostError(kRuntimeFailure, "cannot make a temporary folder in " + fs::path(pattern).parent_path().string());
    }
    folder = pattern;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("ORU_UPDATE_CHECK", "0", 1);  // a picture never asks the network
  }
  ~PrivateDefaults() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
  PrivateDefaults(const PrivateDefaults&) = delete;
  PrivateDefaults& operator=(const PrivateDefaults&) = delete;

 private:
  fs::path folder;
};

// A temporary file beside OUT, made before any work so that an unwritable place fails early; renamed onto
// OUT by commit, removed otherwise.
class PendingPicture {
 public:
  explicit PendingPicture(std::string out) : destination(std::move(out)) {
    const fs::path target(destination);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw HostError(kRuntimeFailure, destination + ": cannot write there");
    ::close(fd);
    temporary = pattern;
  }
  ~PendingPicture() {
    if (!temporary.empty()) ::unlink(temporary.c_str());
  }
  PendingPicture(const PendingPicture&) = delete;
  PendingPicture& operator=(const PendingPicture&) = delete;

  void commit(const appkit::Bitmap& picture) {
    if (!picture.writePNG(temporary)) throw HostError(kRuntimeFailure, destination + ": cannot write the PNG");
    // mkstemp makes the file private; a picture is as readable as any other file the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
      throw HostError(kRuntimeFailure, destination + ": cannot replace it");
    }
    temporary.clear();
  }

 private:
  std::string destination;
  std::string temporary;
};

const Parameter& parameterNamed(const ParameterTable& table, const char* name) {
  const Parameter* p = table.find(name);
  if (p == nullptr) throw HostError(kRuntimeFailure, std::string("the component has no ") + name + " parameter");
  return *p;
}

void setParameter(AudioUnit unit, const Parameter& p, float value) {
  if (const OSStatus status = AudioUnitSetParameter(unit, p.id, kAudioUnitScope_Global, 0, value, 0);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses " + p.name + " (" + statusText(status) + ")");
  }
}

// LEARN on and a new request for a hit (LEARN HIT moves on by one below its maximum, as the panel's NEW HIT
// does), so that the engine captures the first hit it hears.
void armLearn(AudioUnit unit, const ParameterTable& table) {
  setParameter(unit, parameterNamed(table, "LEARN"), 1);
  const Parameter& hit = parameterNamed(table, "LEARN HIT");
  AudioUnitParameterValue request = 0;
  AudioUnitGetParameter(unit, hit.id, kAudioUnitScope_Global, 0, &request);
  setParameter(unit, hit, static_cast<float>(std::fmod(request + 1.0, static_cast<double>(hit.maxValue))));
}

void renderWholeClip(AudioUnit unit, const AudioData& clip, Automation& automation) {
  const InputFrames input = wholeInput(clip);
  BlockRenderer renderer(unit, input, kBlockFrames, &automation);
  while (renderer.framesRendered() < clip.frames()) {
    const std::size_t left = clip.frames() - renderer.framesRendered();
    renderer.render(static_cast<unsigned>(std::min<std::size_t>(kBlockFrames, left)));
  }
  // The clip's last latency frames never come out; what is automated there still reaches the panel.
  if (const OSStatus status = automation.deliverRest(unit); status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses the automation (" + statusText(status) + ")");
  }
}

// The view's frame drawn as its window would draw it, at scale pixels per point.
appkit::Bitmap drawView(appkit::View& view, double scale) {
  const appkit::Size size = view.frame().size;
  appkit::Bitmap picture(static_cast<int>(std::ceil(size.width * scale)),
                         static_cast<int>(std::ceil(size.height * scale)));
  if (picture.pixelsWide() == 0 || picture.pixelsHigh() == 0) {
    throw HostError(kRuntimeFailure, "the panel's view has no pixels to draw");
  }
  picture.setSize(size);
  const std::unique_ptr<appkit::GraphicsContext> context = picture.makeContext();
  const appkit::CurrentContextScope current(context.get());
  view.drawRect(view.bounds());
  return picture;
}

}  // namespace

int runSnapshot(const CommandLine& line) {
  const SnapshotOptions& o = line.snapshot;
  const PrivateDefaults defaults;
  PendingPicture out(o.output);

  PanelSessionOptions setup;
  setup.componentPath = line.componentPath;
  setup.input = o.input;
  setup.preset = o.preset;
  setup.stateFile = o.stateFile;
  setup.settings = o.settings;
  setup.maxFrames = kBlockFrames;
  setup.offline = true;
  const PanelSession session(setup);
  Automation automation = automationFor(parseTimedSettings(session.parameters(), o.automation), session.clip().info(),
                                        unitLatencyFrames(session.unit(), session.clip().sampleRate));
  if (o.learn) armLearn(session.unit(), session.parameters());
  renderWholeClip(session.unit(), session.clip(), automation);
  ComponentHost::runMainQueue();

  const ViewHost host(session.unit());
  appkit::View& view = *host.view();
  const double uiScale = view.frame().size.width / kPanelWidth;
  const auto at = [uiScale](appkit::Point p) { return appkit::Point{p.x * uiScale, p.y * uiScale}; };
  if (o.drawer || o.about) host.click(at(kDrawerTab));
  if (o.about) host.click(at(kAboutButton));
  ComponentHost::runMainQueue();

  const appkit::Bitmap picture = drawView(view, o.scale);
  out.commit(picture);
  std::printf("%s: %d x %d pixels\n", o.output.c_str(), picture.pixelsWide(), picture.pixelsHigh());
  return 0;
}

}  // namespace host
