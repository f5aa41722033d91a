// LV2 fuzzing: the built bundle's binary, opened as a host opens it (dlopen, lv2_descriptor), driven as a
// careless host might: any descriptor index, sample rates the component supports and ones it does not,
// features absent, empty or holding odd block-length options, ports connected, connected to null, moved
// between runs or never connected at all, outputs sharing their input's buffer, control values including
// NaN, infinities and huge numbers, runs of 0 to 65536 frames before any connection, activate, deactivate
// and cleanup in any order a host may call them, and on the panel's atom ports control sequences of
// requests, foreign objects, other atoms and atoms whose sizes lie, with notify buffers of any room.
//
// After every run: no output sample is written past n_samples, every connected output is written within
// it, the inputs are left as they were (unless shared with an output), the latency port reads the
// component's latency where it is known, no meter reads NaN unless the instance was ever fed a wild input,
// and every output sample is finite once the input has been tame (finite, within +24 dBFS) for longer
// than the plug-in's reach: its latency and the detector's window, well within kReachSeconds. The control
// sequence is left as it was; the notify buffer holds one well-formed sequence within its room (a null
// atom when not even an empty one fits, or when the host gave no URID map) and nothing past it: at most one
// status, with the bypass state the enable port set, and at most one learn block after it; every answer
// the well-formed requests ask for that fits; nothing when nothing could have asked.
#include "FuzzHost.h"
#include "FuzzInput.h"

#include "Ports.h"
#include "StatusAtoms.h"
#include "URIs.h"

#include <LearnBlock.h>

#include <Parameters.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using fuzz::FuzzInput;
using oru::lv2::kEditions;

constexpr std::size_t kMaxFramesPerInput = 1 << 18;  // keeps one input well under a second
constexpr std::size_t kGuardFrames = 16;             // after n_samples in every audio buffer
constexpr float kTameLimit = 16.0f;                  // +24 dBFS
constexpr double kReachSeconds = 0.02;               // latency (3 ms) and mean-square window (5 ms), with room
// A NaN no input ever holds: marks the frames of an output the plug-in must not touch, or must write.
constexpr std::uint32_t kCanaryBits = 0x7fa5a5a5u;
// Connections are drawn among the ports up to the audio outputs and kPortSlack more: the two atom ports,
// then indices past the last port, which are ignored.
constexpr unsigned kPortSlack = 4;
constexpr std::size_t kAtomGuardBytes = 64;  // after the notify buffer's room
constexpr unsigned char kGuardByte = 0xA5;

bool tame(float x) { return std::isfinite(x) && std::fabs(x) <= kTameLimit; }
bool canary(float x) { return std::bit_cast<std::uint32_t>(x) == kCanaryBits; }

// The built bundle's binary, opened once; its descriptors are checked as it opens.
struct Binary {
  std::string bundle;  // the folder, with a trailing '/', as a host passes it
  std::array<const LV2_Descriptor*, kEditions.size()> descriptors{};

  Binary() {
    const std::string path = ORU_LV2_BINARY;
    bundle = path.substr(0, path.rfind('/') + 1);
    // Never closed: the plug-in's statics stay valid for the process, as in a host that keeps it loaded.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fuzz::finding("cannot open %s: %s", path.c_str(), dlerror());
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (entry == nullptr) fuzz::finding("%s exports no lv2_descriptor", path.c_str());
    for (unsigned i = 0; i < descriptors.size(); ++i) {
      descriptors[i] = entry(i);
      if (descriptors[i] == nullptr || descriptors[i]->URI == nullptr ||
          oru::lv2::pluginURI(i) != descriptors[i]->URI)
        fuzz::finding("lv2_descriptor(%u) is not %s", i, oru::lv2::pluginURI(i).c_str());
    }
    for (const std::uint32_t past : {std::uint32_t{kEditions.size()}, std::uint32_t{kEditions.size()} + 1,
                                     std::numeric_limits<std::uint32_t>::max()}) {
      if (entry(past) != nullptr) fuzz::finding("lv2_descriptor(%u) is not null", static_cast<unsigned>(past));
    }
  }
};

const Binary& binary() {
  static const Binary* loaded = new Binary;
  return *loaded;
}

// The host's URID map: URIs numbered from 1 in the order first asked for.
struct UridMap {
  std::vector<std::string> uris;
  LV2_URID_Map feature{this, &UridMap::map};
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& known = static_cast<UridMap*>(handle)->uris;
    for (std::size_t i = 0; i < known.size(); ++i)
      if (known[i] == uri) return static_cast<LV2_URID>(i + 1);
    known.emplace_back(uri);
    return static_cast<LV2_URID>(known.size());
  }
  LV2_URID operator()(const char* uri) { return map(this, uri); }
};

// The features of one instantiate call, and the storage they point into, alive until cleanup.
struct Features {
  UridMap urids;
  std::vector<LV2_Options_Option> options;
  std::array<std::int64_t, 8> values{};  // what the options point to
  std::vector<LV2_Feature> entries;
  std::vector<const LV2_Feature*> list;
  bool none = false;  // a null features pointer
  bool withMap = false;

  const LV2_Feature* const* get() const { return none ? nullptr : list.data(); }

  void decode(FuzzInput& in) {
    const unsigned shape = in.below(6);
    none = shape == 0;
    withMap = shape >= 2 && shape != 3;
    const bool withOptions = shape >= 3;
    if (withMap) entries.push_back({LV2_URID__map, &urids.feature});
    if (shape == 5) entries.push_back({nullptr, nullptr});  // a feature without a URI
    if (withOptions) {
      // Block lengths of either integer type, of a type the plug-in must ignore, of a wrong size, without
      // a value, or for another context; the list may also be empty.
      const std::array<const char*, 4> keys{LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength,
                                            LV2_BUF_SIZE__minBlockLength, LV2_PARAMETERS__sampleRate};
      const unsigned count = in.below(5);
      for (unsigned k = 0; k < count; ++k) {
        std::int64_t& value = values[k];
        value = in.oneOf<std::int64_t>({512, 1, 0, -1, 64, 4096, 8192, 4097, 65536, 1 << 20, 2147483647,
                                        -2147483648LL, 4294967296LL, static_cast<std::int32_t>(in.u32())});
        const std::array<const char*, 3> types{LV2_ATOM__Int, LV2_ATOM__Long, LV2_ATOM__Float};
        const char* type = types[in.below(3)];
        std::uint32_t size = std::strcmp(type, LV2_ATOM__Long) == 0 ? 8 : 4;
        if (in.below(8) == 0) size = in.oneOf<std::uint32_t>({0, 2, 8, 4, 16});
        const auto context = in.below(8) == 0 ? LV2_OPTIONS_PORT : LV2_OPTIONS_INSTANCE;
        const bool nullValue = in.below(16) == 0;
        options.push_back({context, 0, urids(keys[in.below(4)]), size, urids(type), nullValue ? nullptr : &value});
        fuzz::trace("  option %s = %lld (%s, %u bytes, context %d%s)", urids.uris[options.back().key - 1].c_str(),
                    static_cast<long long>(value), type, size, static_cast<int>(context), nullValue ? ", null" : "");
      }
      options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
      entries.push_back({LV2_OPTIONS__options, options.data()});
    }
    for (const LV2_Feature& f : entries) list.push_back(&f);
    list.push_back(nullptr);
    fuzz::trace("features: shape %u, map %d, options %d", shape, withMap, withOptions);
  }
};

// How a port is connected before a run.
enum class Link : std::uint8_t { never, null, own, shared };  // shared: an output on its input's buffer

float special(FuzzInput& in) {
  using L = std::numeric_limits<float>;
  return in.oneOf<float>({L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN(), L::infinity(), -L::infinity(),
                          L::denorm_min(), L::max(), L::lowest(), 1e20f, 1.0f, -1.0f, 0.0f});
}

// The component's latency in frames at the rates it is specified for, else -1.
long knownLatency(double rate) {
  if (rate == 44100.0) return 132;
  if (rate == 48000.0) return 144;
  if (rate == 96000.0) return 288;
  return -1;
}

bool controlInput(std::uint32_t port) {
  return port == oru::lv2::kEnablePort || (port < contract::Param::Count && !contract::row(port).readOnly);
}

// The panel's conversation (StatusAtoms.h) in this host's URIDs.
struct PanelTerms {
  LV2_URID sequence, object, chunk, longType, boolType, intType, stringType, beatTime, patchGet;
  LV2_URID request, wantsLearn, status, renderCount, bypassed, learn, learnBlock;

  explicit PanelTerms(UridMap& urids)
      : sequence(urids(LV2_ATOM__Sequence)), object(urids(LV2_ATOM__Object)), chunk(urids(LV2_ATOM__Chunk)),
        longType(urids(LV2_ATOM__Long)), boolType(urids(LV2_ATOM__Bool)), intType(urids(LV2_ATOM__Int)),
        stringType(urids(LV2_ATOM__String)), beatTime(urids(LV2_ATOM__beatTime)), patchGet(urids(LV2_PATCH__Get)),
        request(term(urids, oru::lv2::kRequestType)), wantsLearn(term(urids, oru::lv2::kWantsLearn)),
        status(term(urids, oru::lv2::kStatusType)), renderCount(term(urids, oru::lv2::kRenderCount)),
        bypassed(term(urids, oru::lv2::kBypassed)), learn(term(urids, oru::lv2::kLearnType)),
        learnBlock(term(urids, oru::lv2::kLearnBlock)) {}

 private:
  static LV2_URID term(UridMap& urids, const char* suffix) { return urids(oru::lv2::statusURI(suffix).c_str()); }
};

// The answers' sizes as the shapes in StatusAtoms.h give them: an event holding an object of properties.
constexpr std::uint32_t kEmptySequence = sizeof(LV2_Atom_Sequence);
constexpr std::uint32_t kStatusEvent = sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object_Body) +
                                       2 * sizeof(LV2_Atom_Property_Body) + sizeof(std::int64_t) + 8;
constexpr std::uint32_t kLearnEvent = sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object_Body) +
                                      sizeof(LV2_Atom_Property_Body) + contract::kLearnBlockSize;

using Bytes = std::vector<unsigned char>;

template <typename T>
void put(Bytes& out, const T& value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

void pad(Bytes& out) { out.resize((out.size() + 7) & ~std::size_t{7}, 0); }

// A T at `offset` of `data`, when it lies wholly inside the first `size` bytes.
template <typename T>
bool readAt(const unsigned char* data, std::uint64_t size, std::uint64_t offset, T& out) {
  if (offset > size || size - offset < sizeof(T)) return false;
  std::memcpy(&out, data + offset, sizeof(T));
  return true;
}

// What a control sequence asks: requests the plug-in must read (every byte before them well formed), and
// whether anything else in it may read as a request.
struct Asked {
  bool status = false;
  bool learn = false;
  bool maybe = false;
};

// One event's atom: a request, one whose properties are wrong, a foreign object, another atom, an atom whose
// size overruns the sequence, or raw bytes.
void decodeEvent(FuzzInput& in, const PanelTerms& t, Bytes& body, Asked& asked, bool& reachable) {
  put(body, static_cast<std::int64_t>(in.below(4096)));
  Bytes object;
  put(object, LV2_Atom_Object_Body{0, t.request});
  switch (in.below(8)) {
    case 0: case 1: case 2: {
      const unsigned wants = in.below(3);  // absent, false, true
      if (wants > 0) {
        put(object, LV2_Atom_Property_Body{t.wantsLearn, 0, {sizeof(std::int32_t), t.boolType}});
        put(object, static_cast<std::int32_t>(wants == 2 ? 1 + in.below(3) : 0));
        pad(object);
      }
      asked.status = asked.status || reachable;
      asked.learn = asked.learn || (reachable && wants == 2);
      fuzz::trace("  request%s", wants == 0 ? "" : wants == 1 ? ", learn block not wanted" : ", learn block wanted");
      break;
    }
    case 3: {
      // wantsLearn as an Int, as a Bool of eight bytes, or with a value past the object's end: a request
      // all the same, for the status alone.
      const unsigned fault = in.below(3);
      const std::uint32_t size = fault == 1 ? 8 : fault == 2 ? 1000 : 4;
      put(object, LV2_Atom_Property_Body{t.wantsLearn, 0, {size, fault == 0 ? t.intType : t.boolType}});
      put(object, std::uint64_t{1});
      asked.status = asked.status || reachable;
      fuzz::trace("  request with a faulty wantsLearn (%u)", fault);
      break;
    }
    case 4: {
      object.clear();
      const std::uint32_t otype = in.oneOf<std::uint32_t>({t.patchGet, t.status, t.learn, in.u32()});
      put(object, LV2_Atom_Object_Body{0, otype});
      asked.maybe = asked.maybe || otype == t.request;
      fuzz::trace("  object of type %u", static_cast<unsigned>(otype));
      break;
    }
    case 5: {
      const std::uint32_t type = in.oneOf<std::uint32_t>({t.intType, t.boolType, t.chunk, t.stringType, in.u32()});
      const Bytes content = in.take(in.below(64));
      put(body, LV2_Atom{static_cast<std::uint32_t>(content.size()), type});
      body.insert(body.end(), content.begin(), content.end());
      pad(body);
      asked.maybe = asked.maybe || type == t.object;
      fuzz::trace("  atom of type %u, %zu bytes", static_cast<unsigned>(type), content.size());
      return;
    }
    case 6: {
      const std::uint32_t claimed = in.u32() | 0x10000u;
      put(body, LV2_Atom{claimed, in.flag() ? t.object : t.chunk});
      put(body, LV2_Atom_Object_Body{0, t.request});
      reachable = false;
      fuzz::trace("  event claiming %u bytes", static_cast<unsigned>(claimed));
      return;
    }
    default: {
      const Bytes raw = in.take(in.below(48));
      body.insert(body.end(), raw.begin(), raw.end());
      asked.maybe = true;
      reachable = false;
      fuzz::trace("  %zu raw bytes", raw.size());
      return;
    }
  }
  put(body, LV2_Atom{static_cast<std::uint32_t>(object.size()), t.object});
  body.insert(body.end(), object.begin(), object.end());
  pad(body);
}

// A control sequence, exactly as many bytes as it holds; its atom may be of another type, or say it is
// shorter than it is.
Asked decodeControl(FuzzInput& in, const PanelTerms& t, Bytes& out) {
  Asked asked;
  bool reachable = true;
  Bytes body;
  put(body, LV2_Atom_Sequence_Body{in.below(8) == 0 ? t.beatTime : 0, 0});
  for (unsigned k = in.below(6); k > 0; --k) decodeEvent(in, t, body, asked, reachable);
  auto size = static_cast<std::uint32_t>(body.size());
  LV2_URID type = t.sequence;
  switch (in.below(16)) {
    case 0:
      type = t.chunk;
      asked = {};
      break;
    case 1:
      size = in.below(size + 1);
      asked = {false, false, true};
      break;
    default:
      break;
  }
  fuzz::trace("control sequence: %u of %zu bytes, type %u", static_cast<unsigned>(size), body.size(),
              static_cast<unsigned>(type));
  out.clear();
  put(out, LV2_Atom{size, type});
  out.insert(out.end(), body.begin(), body.end());
  return asked;
}

class Session {
 public:
  Session(const LV2_Descriptor* descriptor, unsigned channelCount, double sampleRate, UridMap& urids, bool withMap)
      : plugin(descriptor), channels(channelCount), rate(sampleRate), mapped(withMap),
        portCount(oru::lv2::portCount(channelCount)),
        audioEnd(oru::lv2::audioOutputPort(channelCount, channelCount)),
        controlPort(oru::lv2::controlAtomPort(channelCount)), notifyPort(oru::lv2::notifyAtomPort(channelCount)),
        terms(urids), links(portCount, Link::never), controls(portCount, 0.0f) {
    for (std::uint32_t id = 0; id < contract::Param::Count; ++id)
      controls[id] = contract::row(id).defaultValue;
    controls[oru::lv2::kEnablePort] = 1.0f;
  }

  bool instantiate(const Features& features) {
    handle = plugin->instantiate(plugin, rate, binary().bundle.c_str(), features.get());
    return handle != nullptr;
  }
  ~Session() {
    if (handle == nullptr) return;
    if (active) plugin->deactivate(handle);
    plugin->cleanup(handle);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void step(FuzzInput& in) {
    switch (in.below(11)) {
      case 0: case 1: case 2: case 3:
        run(in);
        break;
      case 4: case 5: {
        std::uint32_t port = in.below(oru::lv2::kFirstAudioPort);
        if (!controlInput(port)) port = oru::lv2::kEnablePort;
        controls[port] = fuzz::edgyFloat(in);
        fuzz::trace("control %u = %g", static_cast<unsigned>(port), static_cast<double>(controls[port]));
        break;
      }
      case 6: case 7: {
        const std::uint32_t port = in.below(audioEnd + kPortSlack);
        if (port == controlPort || port == notifyPort) {
          // Atom ports get fresh buffers before each run.
          links[port] = in.oneOf<Link>({Link::own, Link::null, Link::own});
          fuzz::trace("atom port %u: link %d", static_cast<unsigned>(port), static_cast<int>(links[port]));
          break;
        }
        if (port >= portCount) {
          // A port the plug-in does not have: ignored, never written through.
          fuzz::trace("connect stray port %u", static_cast<unsigned>(port));
          plugin->connect_port(handle, port, in.flag() ? &stray : nullptr);
          break;
        }
        const bool output = port >= oru::lv2::audioOutputPort(channels, 0);
        links[port] = in.oneOf<Link>({Link::own, Link::null, output ? Link::shared : Link::own});
        fuzz::trace("port %u: link %d", static_cast<unsigned>(port), static_cast<int>(links[port]));
        // Controls point at their slot from here on; audio ports get a fresh buffer before each run.
        if (port < oru::lv2::kFirstAudioPort)
          plugin->connect_port(handle, port, links[port] == Link::null ? nullptr : &controls[port]);
        break;
      }
      case 8:
        if (active) {
          fuzz::trace("deactivate");
          plugin->deactivate(handle);
          active = false;
        } else {
          activate();
        }
        break;
      case 9:
        // Every control port to its slot, as most hosts connect before the first run.
        for (std::uint32_t port = 0; port < oru::lv2::kFirstAudioPort; ++port) {
          links[port] = Link::own;
          plugin->connect_port(handle, port, &controls[port]);
        }
        // The atom ports stay as they were, as a host that knows no atoms leaves them.
        for (std::uint32_t port = oru::lv2::kFirstAudioPort; port < audioEnd; ++port) links[port] = Link::own;
        fuzz::trace("every control and audio port connected");
        break;
      default:
        // Every control input at once, as a host applies a preset.
        for (std::uint32_t port = 0; port < oru::lv2::kFirstAudioPort; ++port)
          if (controlInput(port)) {
            controls[port] = fuzz::edgyFloat(in);
            fuzz::trace("  control %u = %g", static_cast<unsigned>(port), static_cast<double>(controls[port]));
          }
        fuzz::trace("every control written");
        break;
    }
  }

  std::size_t framesRun() const { return position; }

 private:
  void activate() {
    fuzz::trace("activate");
    plugin->activate(handle);
    active = true;
  }

  void fill(FuzzInput& in, std::vector<float>& samples, std::uint32_t frames) {
    const unsigned shape = in.below(6);
    const float level = in.oneOf<float>({1.0f, 0.25f, 1e-3f, 8.0f, 1e-38f});
    for (std::uint32_t i = 0; i < frames; ++i) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const float uniform = static_cast<float>(static_cast<std::int32_t>(noise)) * 0x1p-31f;
      float x = 0.0f;
      switch (shape) {
        case 0: x = 0.0f; break;
        case 1: case 2: x = uniform; break;
        case 3: x = static_cast<float>(std::sin(0.05 * static_cast<double>(position + i))); break;
        case 4: x = i % 97 == 0 ? 1.0f : 0.0f; break;
        default: x = uniform > 0.0f ? 1.0f : -1.0f; break;
      }
      samples[i] = x * level;
    }
    for (unsigned k = in.below(4); k > 0 && frames > 0; --k) {
      const std::uint32_t at = in.below(frames);
      const std::uint32_t length = 1 + in.below(64);
      const float value = special(in);
      fuzz::trace("  input frames %u..%u = %g", static_cast<unsigned>(at),
                  static_cast<unsigned>(std::min(frames, at + length) - 1), static_cast<double>(value));
      for (std::uint32_t i = at; i < frames && i < at + length; ++i) samples[i] = value;
    }
  }

  void run(FuzzInput& in) {
    const std::uint32_t frames = in.oneOf<std::uint32_t>(
        {0, 1, 2, 64, 512, 4095, 4096, 4097, 8192, 8193, 20000, 65536, 1 + in.below(600), 1 + in.below(9000)});
    if (position + frames > kMaxFramesPerInput) return;
    // Hosts activate before they run; a run may still come before any port is connected.
    if (!active) activate();
    const std::size_t capacity = std::size_t{frames} + kGuardFrames;
    std::vector<std::vector<float>> inputs(channels, std::vector<float>(capacity, 0.0f));
    std::vector<std::vector<float>> outputs(channels, std::vector<float>(capacity, std::bit_cast<float>(kCanaryBits)));
    std::vector<std::vector<float>> sent(channels);
    for (unsigned c = 0; c < channels; ++c) {
      fill(in, inputs[c], frames);
      for (std::size_t i = frames; i < capacity; ++i) inputs[c][i] = std::bit_cast<float>(kCanaryBits);
      sent[c] = inputs[c];
    }
    bool inputConnected = false;
    for (unsigned c = 0; c < channels; ++c) {
      const std::uint32_t inPort = oru::lv2::audioInputPort(c);
      const std::uint32_t outPort = oru::lv2::audioOutputPort(channels, c);
      if (links[inPort] != Link::never)
        plugin->connect_port(handle, inPort, links[inPort] == Link::own ? inputs[c].data() : nullptr);
      inputConnected = inputConnected || links[inPort] == Link::own;
      if (links[outPort] == Link::shared && links[inPort] == Link::own) {
        plugin->connect_port(handle, outPort, inputs[c].data());
      } else if (links[outPort] != Link::never) {
        plugin->connect_port(handle, outPort, links[outPort] == Link::null ? nullptr : outputs[c].data());
      }
    }
    // A connected input's wild samples; an unconnected one is silence.
    for (unsigned c = 0; c < channels; ++c) {
      if (links[oru::lv2::audioInputPort(c)] != Link::own) continue;
      for (std::uint32_t i = 0; i < frames; ++i) {
        if (!tame(inputs[c][i])) {
          lastWild = std::max(lastWild, static_cast<std::int64_t>(position + i));
          everWild = true;
        }
      }
    }
    for (std::uint32_t id = 0; id < contract::Param::Count; ++id)
      if (contract::row(id).readOnly) controls[id] = std::bit_cast<float>(kCanaryBits);
    controls[oru::lv2::kLatencyPort] = -1.0f;

    const Asked asked = prepareAtomPorts(in);
    if (links[oru::lv2::kEnablePort] == Link::own) bypassed = controls[oru::lv2::kEnablePort] <= 0.0f;

    fuzz::trace("run %u frames at %zu (input connected %d, last wild frame %lld)", static_cast<unsigned>(frames),
                position, inputConnected, static_cast<long long>(lastWild));
    plugin->run(handle, frames);
    check(frames, inputs, outputs, sent);
    checkAtomPorts(asked);
    position += frames;
  }

  // The control sequence decoded afresh, the notify buffer made a Chunk of its room with a guard after it.
  Asked prepareAtomPorts(FuzzInput& in) {
    Asked asked;
    if (links[controlPort] == Link::own) {
      asked = decodeControl(in, terms, controlAtoms);
      controlSent = controlAtoms;
    }
    if (links[notifyPort] == Link::own) {
      notifyRoom = in.oneOf<std::uint32_t>({oru::lv2::kNotifyMinimumSize, kEmptySequence + kStatusEvent + kLearnEvent,
                                            kEmptySequence + kStatusEvent + kLearnEvent - 1,
                                            kEmptySequence + kStatusEvent, kEmptySequence + kStatusEvent - 1,
                                            kEmptySequence, kEmptySequence - 1, sizeof(LV2_Atom), 0,
                                            1 + in.below(70000)});
      notifyAtoms.assign(std::max<std::size_t>(notifyRoom, sizeof(LV2_Atom)) + kAtomGuardBytes, kGuardByte);
      const LV2_Atom chunk{notifyRoom, terms.chunk};
      std::memcpy(notifyAtoms.data(), &chunk, sizeof chunk);
      fuzz::trace("notify room %u", static_cast<unsigned>(notifyRoom));
    }
    for (const std::uint32_t port : {controlPort, notifyPort}) {
      if (links[port] == Link::never) continue;
      unsigned char* buffer = port == controlPort ? controlAtoms.data() : notifyAtoms.data();
      plugin->connect_port(handle, port, links[port] == Link::own ? buffer : nullptr);
    }
    return asked;
  }

  void checkAtomPorts(const Asked& asked) {
    if (links[controlPort] == Link::own && controlAtoms != controlSent) fuzz::finding("run wrote into the control sequence");
    if (links[notifyPort] != Link::own) return;
    for (std::size_t i = std::max<std::size_t>(notifyRoom, sizeof(LV2_Atom)); i < notifyAtoms.size(); ++i)
      if (notifyAtoms[i] != kGuardByte)
        fuzz::finding("run wrote notify byte %zu, past the room of %u", i, static_cast<unsigned>(notifyRoom));
    LV2_Atom atom{};
    std::memcpy(&atom, notifyAtoms.data(), sizeof atom);
    if (notifyRoom < kEmptySequence || !mapped) {
      if (atom.size != 0 || atom.type != 0)
        fuzz::finding("a room of %u bytes (URID map %d) holds no null atom", static_cast<unsigned>(notifyRoom), mapped);
      return;
    }
    if (atom.type != terms.sequence || atom.size < sizeof(LV2_Atom_Sequence_Body) ||
        atom.size > notifyRoom - sizeof(LV2_Atom))
      fuzz::finding("the notify port holds no sequence within its room (type %u, size %u, room %u)",
                    static_cast<unsigned>(atom.type), static_cast<unsigned>(atom.size),
                    static_cast<unsigned>(notifyRoom));
    const unsigned char* body = notifyAtoms.data() + sizeof(LV2_Atom);
    unsigned statuses = 0;
    unsigned learns = 0;
    LV2_Atom_Event event{};
    for (std::uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < atom.size;
         at += sizeof event + ((event.body.size + 7u) & ~7u)) {
      if (!readAt(body, atom.size, at, event) || atom.size - at - sizeof event < event.body.size)
        fuzz::finding("a notify event runs past its sequence");
      LV2_Atom_Object_Body object{};
      if (event.body.type != terms.object || !readAt(body + at + sizeof event, event.body.size, 0, object))
        fuzz::finding("a notify event is no object");
      const unsigned char* properties = body + at + sizeof event;
      if (object.otype == terms.status) {
        checkStatus(properties, event.body.size);
        if (++statuses > 1 || learns > 0) fuzz::finding("a second status, or one after the learn block");
      } else if (object.otype == terms.learn) {
        LV2_Atom_Property_Body block{};
        if (!readAt(properties, event.body.size, sizeof object, block) || block.key != terms.learnBlock ||
            block.value.type != terms.chunk || block.value.size != contract::kLearnBlockSize ||
            event.body.size != sizeof object + sizeof block + contract::kLearnBlockSize)
          fuzz::finding("a learn answer is not the learn block in a Chunk");
        if (++learns > 1 || statuses == 0) fuzz::finding("a second learn block, or one without a status");
      } else {
        fuzz::finding("a notify object of type %u", static_cast<unsigned>(object.otype));
      }
    }
    const bool asking = links[controlPort] == Link::own;
    const bool statusFits = notifyRoom >= kEmptySequence + kStatusEvent;
    const bool learnFits = notifyRoom >= kEmptySequence + kStatusEvent + kLearnEvent;
    if ((!asking || (!asked.status && !asked.maybe)) && statuses + learns > 0)
      fuzz::finding("answers nothing asked for");
    if (asking && asked.status && statusFits && statuses == 0) fuzz::finding("a request went unanswered");
    if (asking && asked.learn && learnFits && learns == 0) fuzz::finding("the learn block went unanswered");
    if (asking && !asked.learn && !asked.maybe && learns > 0) fuzz::finding("a learn block nobody asked for");
  }

  // A status's properties: the render count as a Long a 32-bit counter can hold, the bypass state as the
  // enable port last set it.
  void checkStatus(const unsigned char* object, std::uint32_t size) {
    LV2_Atom_Property_Body count{};
    LV2_Atom_Property_Body bypass{};
    std::int64_t renderCount = -1;
    std::int32_t bypassFlag = -1;
    const std::uint64_t second = sizeof(LV2_Atom_Object_Body) + sizeof count + sizeof renderCount;
    if (!readAt(object, size, sizeof(LV2_Atom_Object_Body), count) ||
        !readAt(object, size, sizeof(LV2_Atom_Object_Body) + sizeof count, renderCount) ||
        !readAt(object, size, second, bypass) || !readAt(object, size, second + sizeof bypass, bypassFlag) ||
        count.key != terms.renderCount || count.value.type != terms.longType || bypass.key != terms.bypassed ||
        bypass.value.type != terms.boolType)
      fuzz::finding("a status without its render count and bypass state");
    if (renderCount < 0 || renderCount > 0xFFFFFFFFll)
      fuzz::finding("render count %lld", static_cast<long long>(renderCount));
    if ((bypassFlag != 0) != bypassed || (bypassFlag != 0 && bypassFlag != 1))
      fuzz::finding("the status says bypassed %d, the enable port %d", static_cast<int>(bypassFlag), bypassed);
  }

  void check(std::uint32_t frames, const std::vector<std::vector<float>>& inputs,
             const std::vector<std::vector<float>>& outputs, const std::vector<std::vector<float>>& sent) {
    const auto reach = static_cast<std::int64_t>(std::ceil(kReachSeconds * rate));
    for (unsigned c = 0; c < channels; ++c) {
      const std::uint32_t inPort = oru::lv2::audioInputPort(c);
      const Link out = links[oru::lv2::audioOutputPort(channels, c)];
      const bool shared = out == Link::shared && links[inPort] == Link::own;
      // An output asked to share an input that has no buffer got a buffer of its own.
      const bool connected = out != Link::never && out != Link::null;
      const std::vector<float>* written = shared ? &inputs[c] : connected ? &outputs[c] : nullptr;
      if (!shared && links[inPort] == Link::own &&
          std::memcmp(inputs[c].data(), sent[c].data(), inputs[c].size() * sizeof(float)) != 0)
        fuzz::finding("run wrote into input channel %u", c);
      if (written == nullptr) continue;
      for (std::size_t i = frames; i < written->size(); ++i)
        if (!canary((*written)[i]))
          fuzz::finding("run of %u frames wrote output channel %u at frame %zu", static_cast<unsigned>(frames), c, i);
      for (std::uint32_t i = 0; i < frames; ++i) {
        const float y = (*written)[i];
        if (canary(y))
          fuzz::finding("run of %u frames left output channel %u frame %u unwritten", static_cast<unsigned>(frames),
                        c, static_cast<unsigned>(i));
        const auto t = static_cast<std::int64_t>(position + i);
        if (t - lastWild > reach && !std::isfinite(y))
          fuzz::finding("output channel %u frame %lld is %g, though the input was tame since frame %lld", c,
                        static_cast<long long>(t), static_cast<double>(y), static_cast<long long>(lastWild + 1));
      }
    }
    for (std::uint32_t id = 0; id < contract::Param::Count; ++id) {
      if (!contract::row(id).readOnly || links[id] == Link::never || links[id] == Link::null) continue;
      if (canary(controls[id])) fuzz::finding("meter port %u not written by run", static_cast<unsigned>(id));
      if (!everWild && std::isnan(controls[id]))
        fuzz::finding("meter port %u reads NaN though every input was tame", static_cast<unsigned>(id));
    }
    if (!canary(stray)) fuzz::finding("run wrote through a port the plug-in does not have");
    const Link latency = links[oru::lv2::kLatencyPort];
    if (latency == Link::own && knownLatency(rate) >= 0 &&
        controls[oru::lv2::kLatencyPort] != static_cast<float>(knownLatency(rate)))
      fuzz::finding("latency port reads %g at %g Hz, not %ld", static_cast<double>(controls[oru::lv2::kLatencyPort]),
                    rate, knownLatency(rate));
  }

  const LV2_Descriptor* plugin;
  const unsigned channels;
  const double rate;
  const bool mapped;  // the host gave the plug-in its URID map
  const std::uint32_t portCount;
  const std::uint32_t audioEnd;  // past the audio outputs
  const std::uint32_t controlPort;
  const std::uint32_t notifyPort;
  const PanelTerms terms;
  LV2_Handle handle = nullptr;
  bool active = false;
  std::vector<Link> links;
  std::vector<float> controls;  // every control port's slot; the audio ports' entries are unused
  float stray = std::bit_cast<float>(kCanaryBits);  // what ports the plug-in does not have are connected to
  std::size_t position = 0;     // frames run so far
  std::int64_t lastWild = std::numeric_limits<std::int64_t>::min() / 2;
  bool everWild = false;
  std::uint32_t noise = 0x9e3779b9u;
  Bytes controlAtoms;  // this run's control sequence, exactly its bytes
  Bytes controlSent;   // and a copy, to see it left as it was
  Bytes notifyAtoms;   // the room, then the guard
  std::uint32_t notifyRoom = 0;
  bool bypassed = false;  // as the enable port last set it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Binary& bundle = binary();
  FuzzInput in(data, size);
  const unsigned edition = in.below(static_cast<std::uint32_t>(kEditions.size()));
  using L = std::numeric_limits<double>;
  const double rate = in.oneOf<double>({48000, 44100, 96000, 88200, 192000, 22050, 8000, 768000, 1e9, 0, -48000,
                                        L::quiet_NaN(), L::infinity(), 1e-300, 44100.5, in.rawDouble()});
  Features features;
  features.decode(in);
  fuzz::trace("%s at %g Hz", bundle.descriptors[edition]->URI, rate);

  Session session(bundle.descriptors[edition], kEditions[edition].channels, rate, features.urids, features.withMap);
  if (!session.instantiate(features)) {
    if (knownLatency(rate) >= 0) fuzz::finding("instantiate refused %g Hz", rate);
    fuzz::trace("instantiate refused %g Hz", rate);
    return 0;
  }
  while (!in.empty() && session.framesRun() < kMaxFramesPerInput) session.step(in);
  return 0;
}

// The binary is opened before the fuzzer's first input, so that its coverage counts from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  binary();
  return 0;
}
