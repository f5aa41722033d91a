/*
 * Picks the clip to play and brings the component to the point where it can render it. The
 * constructor resolves the requested settings into a local value first, fits the unit to the
 * clip's rate and channel count, and applies that value only once the unit is initialized. A
 * failed step throws, so no half-prepared session is left.
 */
#include "PanelSession.h"

#include "HostError.h"
#include "UnitSetup.h"

#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClipName = "drums_groove.wav";

// The error_code overload makes a missing or unreadable path count as false instead of throwing,
// so the search goes on to the next folder.
bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path bundledClip() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> folders;
  if (!error) {
    // build/sorvanta and build/<folder>/sorvanta both sit below the project.
    for (fs::path folder = self.parent_path(); folders.size() < 3; folder = folder.parent_path()) {
      // For /p/build/x/sorvanta this adds assets/audio under /p/build/x, /p/build and /p, nearest
      // first.
      folders.push_back(folder / "assets" / "audio");
      // The root is its own parent; without this stop it would be listed again.
      if (folder == folder.parent_path()) break;
    }
  }
  // Added even when the link could not be read, so front() and back() below have an element.
  folders.push_back(fs::path(ORU_ASSETS_DIR) / "audio");
  for (const fs::path& folder : folders) {
    if (isFile(folder / kClipName)) return folder / kClipName;
  }
  throw HostError(kRuntimeFailure, std::string("no ") + kClipName + " in " + folders.front().string() + " or " +
                                       folders.back().string() + " (name a clip: IN)");
}

// The table reads the unit, so component must stay declared before it in the class.
PanelSession::PanelSession(const PanelSessionOptions& o)
    : component(locateBundle(o.componentPath)), table(component.unit()) {
  // Everything the command line names in the component, checked before any audio is read.
  const UnitSettings settings = readUnitSettings(component, table, o.preset, o.stateFile, o.settings);

  path = o.input ? *o.input : bundledClip().string();
  audio = readAudioFile(path);
  const unsigned channels = renderChannels(audio.info(), path);
  if (audio.frames() == 0) throw HostError(kRuntimeFailure, path + ": no frames to play");

  if (const OSStatus status = component.setStreamFormat(audio.sampleRate, channels); status != noErr) {
    throw HostError(kRuntimeFailure, path + ": the component does not accept " +
                                         formatNumber(static_cast<float>(audio.sampleRate)) + " Hz with " +
                                         std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + " (" +
                                         statusText(status) + ")");
  }
  const UInt32 maxFrames = o.maxFrames;
  if (const OSStatus status = component.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses " + std::to_string(maxFrames) + " frames per call (" +
                                         statusText(status) + ")");
  }
  // The status is dropped, so a unit that refuses the property is still set up.
  component.setProperty(kAudioUnitProperty_OfflineRender, UInt32{o.offline ? 1u : 0u});  // a hint only
  component.initialize();
  applyUnitSettings(component.unit(), settings);
}

}  // namespace host
