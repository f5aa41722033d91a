// Argument parsing and help texts. Options take their value as the next argument or after "=";
// "--component PATH" is accepted before the command and among its options; "--" ends the options.
#include "Cli.h"

#include "HostError.h"

#include <Product.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

namespace host {

namespace {

// The raw literal opens directly after R"( and ends with a newline before the closing parenthesis,
// so the text prints as it stands here: no blank line at the top, a finished last line at the end.
// Indentation and line breaks in it are output too.
constexpr const char* kMainHelp = R"(usage: sorvanta [--component PATH] COMMAND [options]

Loads Sorvanta.component through the component loader, as a host does, and works with it.

commands:
  info               the component, its parameters, factory presets, latency and tail
  render IN OUT      process an audio file through the component
  bench IN           time the component's render calls on an audio file
  presets            the factory presets
  state show FILE    the parameters a saved state (.aupreset) sets
  gui [IN]           the component's panel in a window, with IN playing through it in a loop
  snapshot OUT [IN]  the panel drawn into a PNG, without a display, after IN played through it

options:
  --component PATH   the component bundle to load (default: Sorvanta.component beside this
                     program, then in its build/ folder)
  -h, --help         this text; "sorvanta COMMAND --help" describes a command
  --version          the program's version and the product's

Exit status: 0 success, 1 runtime failure, 2 usage error.
)";

// The defaults quoted in these texts are not set by the parsers, which write a field when its
// option is given and otherwise leave the value it was created with. A default changed in the
// option structs has to be changed here as well.
constexpr const char* kInfoHelp = R"(usage: sorvanta info [--rate HZ] [--json]

The component's description (type, subtype, manufacturer, name, version, bundle), its latency and tail
at a sample rate, channel configurations, every parameter (ID, name, range, default, unit, flags,
value strings) and the factory presets.

  --rate HZ    the sample rate for latency and tail (default 48000)
  --json       one JSON object with the keys component, rate, latency_seconds, tail_seconds,
               channel_configs, parameters, presets
  --component PATH
)";

// The ranges are stated twice: here for the reader and as arguments in parseRender, which enforces
// 1 to 65536 for --block and accepts 16 or 24 for --bits. Change both together.
constexpr const char* kRenderHelp = R"(usage: sorvanta render IN OUT [options]

Processes IN (any file libsndfile reads: WAV, AIFF, FLAC, Ogg; mono or stereo) through the component
and writes OUT in the format its extension names (.wav, .aif, .aiff, .flac, .ogg). IN streams through
a second or so at a time, so memory does not grow with its length. OUT appears only when rendering
succeeded; an existing OUT is replaced whole or not at all. SIGINT (Ctrl-C) or SIGTERM stops the
render and leaves OUT and the side files as they were (exit status 130 or 143).

settings, applied in this order:
  --preset NAME|NUMBER   a factory preset: its name (any case) or number ("sorvanta presets")
  --state FILE           restore a saved state (.aupreset: a property list, as hosts save it); each
                         value the component clamps or ignores is named in a warning
  --set NAME=VALUE       a parameter by name or ID, to a value as the program prints it: a number,
                         alone or with the parameter's unit (-18 dB, 4:1, 50%, 120 Hz, 10 ms), or one
                         of its value strings (On, Off, Ice, ...), in any case. Names in any case, with
                         spaces, hyphens, underscores and slashes alike or left out (look_ahead,
                         "Auto Gain", midside). Repeatable, applied in order. A value outside the range
                         is clamped by the component, with a warning
  --at SECONDS:NAME=VALUE
                         automation: NAME=VALUE as for --set, taking effect SECONDS (a decimal) after
                         IN's first frame, at frame round(SECONDS x rate) of IN, in line with IN
                         whatever the latency. Scheduled (AudioUnitScheduleParameters) with a render
                         call that starts at that frame, so OUT is the same for every --block.
                         Repeatable; settings at one time apply in order. The time must lie within IN

rendering:
  --block N              frames per block, 1 to 65536 (default 512): no render call takes more, and
                         the calls also end at every 32nd frame, where the report reads the gain
                         reduction meter and the learn block. OUT is the same for every --block
  --no-compensate        write the render output as it comes, starting with the latency (default:
                         the latency is dropped and the tail flushed, so OUT is as long as IN)
  --bits 16|24           PCM with TPDF dither (default: 32-bit float for WAV and AIFF, 24-bit FLAC);
                         samples beyond full scale are clipped, counted and warned of

more output:
  --meters FILE          one JSON line per block: "frame" (frames rendered so far) and every meter
                         by name
  --learn FILE           the learn block (32808 bytes) after rendering
  --save-state FILE      the state after rendering, as an XML property list (.aupreset)
  --name NAME            the name --save-state gives the state; default: the preset's or restored
                         state's name, followed by (edited) when the parameters differ from it
  --json                 the report as one JSON object
  --quiet                no progress bar (drawn on stderr only when it is a terminal)
  --component PATH

The report gives the duration, rate, channels, latency and preset; the integrated loudness (LUFS),
loudness range (LU), true peak (dBTP) and sample peak (dBFS) of IN and of OUT as written (after the
conversion to OUT's samples and dither; an Ogg file decoded again); for 16- and 24-bit WAV and AIFF,
FLAC, and Ogg (whose decoders clip at full scale) the samples clipped per channel and the peak before
conversion, with a warning on stderr when any were clipped (the exit status stays 0); the gain
reduction meter's deepest and mean reading (dB, 0 or below) and the share of OUT's frames with more
than 0.5 dB of reduction, from the meter read every 32 frames; and, while LEARN is on, the hit the
capture triggered on (its time in IN) with what the LEARN display marks over it: ATTACK, RELEASE,
THRESHOLD, the threshold lines at THRESHOLD + PEAK CREST and the hit's peak, or that none came.
JSON keys: input (integrated_lufs, loudness_range_lu, true_peak_dbtp, sample_peak_dbfs; null for
silence), output (the same, sample_format, clipped_samples, clipped_samples_per_channel,
peak_before_conversion_dbfs; the last three null for float output), gain_reduction_max_db,
gain_reduction_mean_db, compressing_share, latency_seconds, preset, frames, rate, channels, timing
(total_seconds, read_seconds, render_seconds, write_seconds, report_seconds), and with LEARN on,
learn: {"hit": false}, or hit, hit_seconds, attack_ms, release_ms, threshold_db, threshold_line_dbfs,
attack_marker_seconds, release_marker_seconds (after the trigger), peak_dbfs.
)";

// The --block and --passes limits repeat those in parseBench. An example of the factor described
// at the end: 100 ns per frame at 48000 Hz gives 1e9 / (100 x 48000), about 208 times real time.
constexpr const char* kBenchHelp = R"(usage: sorvanta bench IN [options]

Times the component's render calls on IN (read into memory first; mono or stereo). The unit is set up
as for render, the whole file is rendered once untimed, then --passes times with the unit reset and the
parameters set back before each pass, so every pass sees the same signal and settings. Only the render
calls are timed, with flush-to-zero on. The settings timed are printed first: the preset's or state's
name (as --save-state names it), each parameter that differs from its default (NAME=VALUE, as --set
takes it) and the automation.

  --preset NAME|NUMBER   a factory preset, as for render
  --state FILE           restore a saved state (.aupreset), as for render
  --set NAME=VALUE       a parameter, as for render; repeatable, applied in order after the preset
  --at SECONDS:NAME=VALUE
                         automation, as for render; repeatable
  --block N              frames per render call, 1 to 65536 (default 512)
  --passes N             timed passes over the whole file, 1 to 1000 (default 7)
  --json                 one JSON object with the keys file, rate, channels, frames, block, passes,
                         preset, parameters (each differing from its default: id, name, value, text),
                         automation (seconds, frame, id, name, value, text), ns_per_frame_median,
                         ns_per_frame_min, realtime_factor
  --component PATH

The report gives the median and the fastest pass in nanoseconds per frame, and the real-time factor of
the fastest pass: how many times faster than the audio plays (1e9 / (ns per frame x rate)).
)";

constexpr const char* kPresetsHelp = R"(usage: sorvanta presets [--json]

The component's factory presets, by number and name.

  --json       one JSON object: {"presets": [{"number": 0, "name": "..."}, ...]}
  --component PATH
)";

constexpr const char* kStateHelp = R"(usage: sorvanta state show FILE [--json]

The name of a saved state (.aupreset) and the parameters it sets, by name. A state of another
component, or one whose parameter data is damaged, is an error.

  --json       one JSON object: {"name": ..., "parameters": [{"id", "name", "value", "text"}, ...]}
  --component PATH
)";

// --json is absent because parseGui hands commonOption a null json pointer, which makes that
// option unknown to the command. The 0.5 to 4 range of --scale is enforced in parseScale, which
// snapshot shares.
constexpr const char* kGuiHelp = R"(usage: sorvanta gui [IN] [options]

Opens the component's own panel in a window, as a host's editor shows it (through the component's view
information), while IN plays through the component in a loop on a real-time audio thread, to the
default ALSA device. Without an audio device the component renders at the same pace without sound
(said once on stderr). The panel works as in a host: knobs, buttons, presets, the drawer, LEARN and
ZOOM act on the component, and what plays follows. Closing the window ends the program.

IN is any file libsndfile reads (mono or stereo); default: the bundled clip drums_groove.wav.

  --preset NAME|NUMBER   a factory preset, as for render
  --state FILE           restore a saved state (.aupreset)
  --set NAME=VALUE       a parameter, as for render; repeatable, applied in order
  --scale S              pixels per point of the window, 0.5 to 4 (default 1; 2 for a HiDPI screen).
                         The panel's own size, which its grip changes, is remembered by the panel; a
                         remembered size too large for the screen is reduced for this window only (the
                         remembered one stays), down to the panel's smallest
  --no-update-check      the panel does not ask the maker's web site for a newer version (no network
                         access at all); ORU_UPDATE_CHECK=0 does the same for any host
  --verbose              the panel's gestures, parameter changes and presets, one line each on stdout:
                         "begin NAME", "change NAME = VALUE", "end NAME", "preset NAME", values as the
                         component names them, with their units ("change THRESHOLD = -10.8 dB")
  --component PATH

Needs an X display (DISPLAY). The window opens in the middle of the screen's free area.
)";

// OUT stands before IN, the reverse of render, because IN may be left out here. parseSnapshot
// reads the positional arguments in this order.
constexpr const char* kSnapshotHelp = R"(usage: sorvanta snapshot OUT.png [IN] [options]

Draws the component's panel into OUT, a PNG, without any display. IN is rendered through the component
first, as render does, so the meters, the curve and the LEARN display show what IN left behind; then
the view is made through the component's view information, as a host makes it, and one frame is drawn.
The panel is drawn as on a fresh installation (UI scale 1, settings of its own), whatever a gui session
remembered. OUT appears only when the picture is written whole; an existing OUT is replaced whole or
not at all.

IN is any file libsndfile reads (mono or stereo); default: the bundled clip drums_groove.wav.

  --preset NAME|NUMBER   a factory preset, as for render
  --state FILE           restore a saved state (.aupreset)
  --set NAME=VALUE       a parameter, as for render; repeatable, applied in order
  --at SECONDS:NAME=VALUE
                         automation while IN renders, as for render; repeatable
  --scale S              pixels per point, 0.5 to 4 (default 1: 960 x 330 pixels; 2: a HiDPI picture,
                         1920 x 660)
  --drawer               open the drawer: the panel is 462 points high
  --about                show the about page (from the ABOUT button, so the drawer is open too)
  --learn                LEARN on before rendering: the LEARN display shows IN's first hit
  --component PATH
)";

// Every usage error in the parsers ends here as a HostError carrying kUsageError. With where
// "render" and message "missing OUT" the text is "render: missing OUT (see sorvanta render
// --help)"; with an empty where, both the prefix and the command in the hint drop out. Being
// noreturn, it lets callers carry on after a failed check as if the check had passed, with no
// return statement of their own.
[[noreturn]] void usage(const std::string& where, const std::string& message) {
  const std::string see = where.empty() ? "sorvanta --help" : "sorvanta " + where + " --help";
  throw HostError(kUsageError, (where.empty() ? "" : where + ": ") + message + " (see " + see + ")");
}

// The options of one command, read argument by argument.
class OptionReader {
 public:
  // Takes both by value and moves them in, so the reader owns its arguments; run() and value()
  // refer to them by index for as long as the reader lives.
  OptionReader(std::string command, std::vector<std::string> arguments)
      : where(std::move(command)), args(std::move(arguments)) {}

  // Calls onOption(name, value reader) for each option and onPositional for the others.
  void run(const std::function<bool(const std::string&)>& onOption,
           const std::function<void(const std::string&)>& onPositional) {
    // Once "--" has been seen, what follows is positional even with a leading dash, so a file
    // named "-take.wav" can be given as "-- -take.wav".
    bool optionsEnded = false;
    for (index = 0; index < args.size(); ++index) {
      const std::string& arg = args[index];
      // An empty argument and a lone "-" are shorter than two characters and count as positional.
      // The size test also has to come before arg[0] is looked at. Anything longer with a leading
      // dash is an option, negative numbers included, unless value() has already consumed it.
      if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
        onPositional(arg);
        continue;
      }
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      // Splits at the first "=", so "--set=THRESHOLD=-18" gives the name "--set" and the value
      // "THRESHOLD=-18" with its own "=" intact. Without any "=", equals is npos and substr
      // returns the whole argument as the name.
      const std::size_t equals = arg.find('=');
      name = arg.substr(0, equals);
      inlineValue = equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
      // Reset for each option before the callback runs; a leftover true from the option before
      // would let "--json=1" through the check below.
      valueTaken = false;
      if (!onOption(name)) usage(where, "unknown option " + name);
      // Runs after the callback, since only then is it known whether the option asked for its
      // value. "--json=1" therefore sets the flag first and then throws, and the exception
      // discards the half-filled CommandLine.
      if (inlineValue && !valueTaken) usage(where, name + " takes no value");
    }
  }

  // The current option's value: after "=" or the next argument.
  std::string value() {
    // Call this once per option, and only for options that take a value. A second call without an
    // inline value would swallow a further argument, and the call itself is what tells run() that
    // text after "=" was wanted.
    valueTaken = true;
    if (inlineValue) return *inlineValue;
    if (index + 1 >= args.size()) usage(where, name + " needs a value");
    // Moves the shared index onto the value, so the loop in run() continues behind it. The
    // argument is taken whatever it looks like: in "--name --json" the name becomes "--json", and
    // a "--" in this place is a value, not the end of the options.
    return args[++index];
  }

  [[noreturn]] void fail(const std::string& message) const { usage(where, message); }
  const std::string& option() const { return name; }

 private:
  std::string where;
  std::vector<std::string> args;
  // Shared by run() and value(): a local loop counter would make run() read a consumed value again
  // as an option or a positional argument.
  std::size_t index = 0;
  std::string name;
  // Optional rather than a plain string, to tell "--name=" (a value that is present but empty)
  // from "--name" (the value is the next argument).
  std::optional<std::string> inlineValue;
  bool valueTaken = false;
};

// Compares the whole string, so short options cannot be bundled: "-hq" is an unknown option.
bool isHelp(const std::string& option) { return option == "-h" || option == "--help"; }

// The program ships with the component it was built with: one version for both.
std::string versionText() {
  // The sum starts from a std::string so that + appends text instead of being applied to two
  // character pointers. The result is two lines, the program's and the product's, each ending in a
  // newline.
  const contract::ProductInfo& p = contract::kProduct;
  return std::string("sorvanta ") + p.version + "\n" + p.maker + ": " + p.name + " " + p.version + " (" +
         p.description + ")\n";
}

// The options every command takes: help, --json (where the command has it) and --component.
bool commonOption(CommandLine& line, OptionReader& reader, const std::string& option, const char* helpText,
                  bool* json) {
  // Only records the request; run() goes on reading. "render --help --bogus" is still a usage
  // error, while the checks for missing files are skipped because the parsers test for
  // Command::Help before making them.
  if (isHelp(option)) {
    line.command = Command::Help;
    line.helpText = helpText;
  } else if (json != nullptr && option == "--json") {
    *json = true;
  } else if (option == "--component") {
    // Overwrites a path given before the command, and an earlier one among the command's options:
    // the last --component wins.
    line.componentPath = reader.value();
  } else {
    // False passes the option on to the command's own tests, and if those refuse it as well, run()
    // reports it as unknown. A command with a null json pointer gets there with --json too.
    return false;
  }
  return true;
}

// Accepts text only when the entire string is one decimal number within low and high, both
// inclusive. "512k" stops at the k, so end falls short of the end of the text; "-1" and "+5" do
// not start with a digit; a number too large for unsigned sets error. from_chars also ignores the
// locale.
unsigned parseUnsigned(OptionReader& reader, const std::string& text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    reader.fail(reader.option() + " " + text + ": expected a whole number from " + std::to_string(low) + " to " +
                std::to_string(high));
  }
  return value;
}

// from_chars reads "inf" and "nan" as numbers, hence the isfinite test beside the sign test. Zero
// is refused as well, and so is trailing text: "48000Hz" leaves end at the H.
double parsePositive(OptionReader& reader, const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
    reader.fail(reader.option() + " " + text + ": expected a positive number");
  }
  return value;
}

// A backing scale: pixels per point.
double parseScale(OptionReader& reader, const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range is written as a negated "inside" test because NaN compares false with everything: it
  // fails "inside" and is refused, whereas "value < 0.5 || value > 4" would let it pass. Infinity
  // fails the upper bound, so no isfinite is needed.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.5 && value <= 4)) {
    reader.fail(reader.option() + " " + text + ": expected a number from 0.5 to 4");
  }
  return value;
}

// NAME=VALUE as --set takes it: the name is checked against the component later.
std::string parseAssignment(OptionReader& reader, const std::string& setting) {
  // The order of the tests matters: an empty setting contains no "=" and is caught by the first
  // one, so front() is not called on an empty string. "=5" is refused for its empty name, while
  // "NAME=" passes with an empty value.
  if (setting.find('=') == std::string::npos || setting.front() == '=') {
    reader.fail("--set " + setting + ": expected NAME=VALUE");
  }
  return setting;
}

// SECONDS:NAME=VALUE as --at takes it; the time is checked against the input later.
TimedSetting parseTimedSetting(OptionReader& reader, const std::string& text) {
  const std::string given = "--at " + text;
  // The first colon ends the time, so values may hold colons of their own: "1.5:RATIO=4:1" gives
  // the time "1.5" and the assignment "RATIO=4:1".
  const std::size_t colon = text.find(':');
  const std::string assignment = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  // A missing colon leaves assignment empty, and an empty assignment has no "=", so front() is
  // reached only with at least one character there. A colon at position 0 means that the time is
  // missing.
  if (colon == std::string::npos || colon == 0 || assignment.find('=') == std::string::npos ||
      assignment.front() == '=') {
    reader.fail(given + ": expected SECONDS:NAME=VALUE");
  }
  // A view into text, which outlives it within this function. It bounds the number parser to the
  // part before the colon, so the "end" test below means that the whole time was read.
  const std::string_view time(text.data(), colon);
  double seconds = 0;
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), seconds);
  if (error != std::errc() || end != time.data() + time.size() || !std::isfinite(seconds)) {
    reader.fail(given + ": cannot read \"" + std::string(time) + "\" as seconds");
  }
  // A separate test, so that a readable but negative time gets a message of its own. The value can
  // begin with a dash because value() takes the next argument unexamined: "--at -1:MIX=50" arrives
  // here.
  if (seconds < 0) reader.fail(given + ": the time is before IN's first frame");
  // "-0" parses as negative zero, which is not below 0 and passes the test above; the conditional
  // turns it into plain 0. The option as typed travels along in given, beside the parsed parts.
  return TimedSetting{seconds == 0 ? 0.0 : seconds, assignment, given};
}

void parseInfo(CommandLine& line, std::vector<std::string> args) {
  OptionReader reader("info", std::move(args));
  reader.run(
      [&](const std::string& option) {
        // commonOption comes first in each command's callback. It returns true when it has dealt
        // with the option, and the callback must then stop, or a value could be read twice.
        if (commonOption(line, reader, option, kInfoHelp, &line.info.json)) return true;
        if (option != "--rate") return false;
        line.info.rate = parsePositive(reader, reader.value());
        return true;
      },
      [&](const std::string& arg) { reader.fail("unexpected argument " + arg); });
}

// --preset, --state, --set and --at: how a command sets the unit up before it runs (--at where the
// command renders a file through it); false for any other option.
template <typename Options>
bool unitSettingOption(OptionReader& reader, const std::string& option, Options& o) {
  // Preset, settings, state file and automation go into separate fields, so the position of
  // --preset relative to --set on the command line is not kept. Repeating --preset or --state
  // replaces the earlier value; --set and --at append, which keeps their order among themselves.
  if (option == "--preset") {
    o.preset = reader.value();
    return true;
  }
  if (option == "--set") {
    o.settings.push_back(parseAssignment(reader, reader.value()));
    return true;
  }
  if (option == "--state") {
    o.stateFile = reader.value();
    return true;
  }
  // Resolved at compile time for each Options type: where the type has no automation member, the
  // branch is dropped, --at falls through to false and the command reports it as unknown. The
  // requires test works this way only because o has a template-dependent type, so this has to stay
  // a template.
  if constexpr (requires { o.automation; }) {
    if (option == "--at") {
      o.automation.push_back(parseTimedSetting(reader, reader.value()));
      return true;
    }
  }
  return false;
}

void parseRender(CommandLine& line, std::vector<std::string> args) {
  RenderOptions& o = line.render;
  // Positional arguments are collected first and judged after run(), because options may stand
  // before, between or after them and a later --help makes their number irrelevant.
  std::vector<std::string> files;
  OptionReader reader("render", std::move(args));
  reader.run(
      [&](const std::string& option) {
        // The || stops at the first helper that handles the option, so at most one of them calls
        // reader.value() for it.
        if (commonOption(line, reader, option, kRenderHelp, &o.json) || unitSettingOption(reader, option, o)) {
          return true;
        }
        if (option == "--block") {
          o.block = parseUnsigned(reader, reader.value(), 1, 65536);
        } else if (option == "--no-compensate") {
          o.compensate = false;
        } else if (option == "--bits") {
          const std::string bits = reader.value();
          // Compared as text, so "016" and "24.0" are refused, and the conditional below has just
          // two cases left to tell apart.
          if (bits != "16" && bits != "24") reader.fail("--bits " + bits + ": expected 16 or 24");
          o.bits = bits == "16" ? 16 : 24;
        } else if (option == "--meters") {
          o.metersFile = reader.value();
        } else if (option == "--learn") {
          o.learnFile = reader.value();
        } else if (option == "--save-state") {
          o.saveStateFile = reader.value();
        } else if (option == "--name") {
          o.stateName = reader.value();
          // Catches "--name=" and an empty quoted argument. An absent option stays distinguishable
          // from this, since stateName is then unset rather than empty.
          if (o.stateName->empty()) reader.fail("--name needs a name that is not empty");
        } else if (option == "--quiet" || option == "-q") {
          o.quiet = true;
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string& arg) { files.push_back(arg); });
  // Has to precede the checks below: "render --help" has no files and would otherwise end in
  // "missing IN and OUT" instead of the help text.
  if (line.command == Command::Help) return;
  if (files.size() < 2) reader.fail(files.empty() ? "missing IN and OUT" : "missing OUT");
  // Names the first argument too many: with "a.wav b.wav c.wav d.wav" that is c.wav.
  if (files.size() > 2) reader.fail("unexpected argument " + files[2]);
  // Tested after the whole line has been read, not when --name is met, because --save-state may
  // come later: "--name Loud --save-state x.aupreset" is as good as the reverse.
  if (o.stateName && !o.saveStateFile) reader.fail("--name names the state --save-state writes: give --save-state FILE");
  o.input = files[0];
  o.output = files[1];
}

void parseBench(CommandLine& line, std::vector<std::string> args) {
  BenchOptions& o = line.bench;
  std::vector<std::string> files;
  OptionReader reader("bench", std::move(args));
  reader.run(
      [&](const std::string& option) {
        if (commonOption(line, reader, option, kBenchHelp, &o.json) || unitSettingOption(reader, option, o)) {
          return true;
        }
        if (option == "--block") {
          o.block = parseUnsigned(reader, reader.value(), 1, 65536);
        } else if (option == "--passes") {
          o.passes = parseUnsigned(reader, reader.value(), 1, 1000);
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string& arg) { files.push_back(arg); });
  // As in parseRender, a help request skips the checks on the input. Exactly one file must remain
  // after them, so files[0] below exists.
  if (line.command == Command::Help) return;
  if (files.empty()) reader.fail("missing IN");
  if (files.size() > 1) reader.fail("unexpected argument " + files[1]);
  o.input = files[0];
}

void parsePresets(CommandLine& line, std::vector<std::string> args) {
  OptionReader reader("presets", std::move(args));
  reader.run(
      [&](const std::string& option) {
        // With no options of its own, the command lets commonOption's answer stand for the whole
        // callback: false goes straight back to run() as an unknown option.
        return commonOption(line, reader, option, kPresetsHelp, &line.presets.json);
      },
      [&](const std::string& arg) { reader.fail("unexpected argument " + arg); });
}

void parseState(CommandLine& line, std::vector<std::string> args) {
  // Holds the subcommand as well as the file, since both arrive as positional arguments. Options
  // can thus stand anywhere after "state": "state --json show my.aupreset" fills it with "show"
  // and "my.aupreset".
  std::vector<std::string> positional;
  OptionReader reader("state", std::move(args));
  reader.run(
      [&](const std::string& option) {
        return commonOption(line, reader, option, kStateHelp, &line.stateShow.json);
      },
      [&](const std::string& arg) { positional.push_back(arg); });
  if (line.command == Command::Help) return;
  // The checks run from left to right over the arguments, and each relies on the one before:
  // positional[0] may be read once the list is known not to be empty, and positional[1] once there
  // are two entries.
  if (positional.empty()) reader.fail("missing subcommand (show FILE)");
  if (positional[0] != "show") reader.fail("unknown subcommand " + positional[0] + " (expected show)");
  if (positional.size() < 2) reader.fail("show: missing FILE");
  if (positional.size() > 2) reader.fail("show: unexpected argument " + positional[2]);
  line.stateShow.file = positional[1];
}

// The settings both panel commands take; false for any other option.
template <typename Options>
bool unitOption(OptionReader& reader, const std::string& option, Options& o) {
  // Extends unitSettingOption by --scale. Whether --at is accepted still depends on Options having
  // an automation member, so the same template serves commands with and without automation.
  if (unitSettingOption(reader, option, o)) return true;
  if (option != "--scale") return false;
  o.scale = parseScale(reader, reader.value());
  return true;
}

void parseGui(CommandLine& line, std::vector<std::string> args) {
  GuiOptions& o = line.gui;
  std::vector<std::string> files;
  OptionReader reader("gui", std::move(args));
  reader.run(
      [&](const std::string& option) {
        // The null pointer stands for "no --json here". The two helpers are tried before the
        // command's own options, as in the other parsers.
        if (commonOption(line, reader, option, kGuiHelp, nullptr) || unitOption(reader, option, o)) return true;
        if (option == "--no-update-check") {
          o.updateCheck = false;
          return true;
        }
        if (option != "--verbose" && option != "-v") return false;
        o.verbose = true;
        return true;
      },
      [&](const std::string& arg) { files.push_back(arg); });
  if (line.command == Command::Help) return;
  if (files.size() > 1) reader.fail("unexpected argument " + files[1]);
  // The input is optional: without a file, o.input keeps its initial value, which is how the
  // choice of the default clip is left open here.
  if (!files.empty()) o.input = files[0];
}

bool endsWithPng(const std::string& path) {
  // Guards the subtraction in the next line: for a three-letter path size() - 4 would wrap around
  // to a huge position and substr would throw std::out_of_range. A path that is just ".png" has
  // four characters and passes.
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  // tolower is defined for values of unsigned char and EOF; a byte above 127 in a plain char can
  // be negative, so it is converted first. Only the copied extension is lowered, and the path
  // keeps its case: "Panel.PNG" is accepted and stays as typed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".png";
}

void parseSnapshot(CommandLine& line, std::vector<std::string> args) {
  SnapshotOptions& o = line.snapshot;
  std::vector<std::string> files;
  OptionReader reader("snapshot", std::move(args));
  reader.run(
      [&](const std::string& option) {
        if (commonOption(line, reader, option, kSnapshotHelp, nullptr) || unitOption(reader, option, o)) return true;
        if (option == "--drawer") {
          o.drawer = true;
        } else if (option == "--about") {
          o.about = true;
        } else if (option == "--learn") {
          o.learn = true;
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string& arg) { files.push_back(arg); });
  if (line.command == Command::Help) return;
  if (files.empty()) reader.fail("missing OUT");
  if (files.size() > 2) reader.fail("unexpected argument " + files[2]);
  // Also catches the two files given in render's order: "snapshot song.wav out.png" fails on
  // song.wav, before it could be taken for the picture to write.
  if (!endsWithPng(files[0])) reader.fail(files[0] + ": OUT must be a .png file");
  o.output = files[0];
  if (files.size() == 2) o.input = files[1];
}

}  // namespace

// Works in two stages. Arguments with a leading dash before the command are handled here; the
// first one without a dash names the command, and everything behind it goes to that command's
// parser, which fills its own member of the CommandLine. Errors leave as HostError from usage(),
// so a returned CommandLine has passed the syntax checks, while names, values and times that
// depend on the component or the input remain to be tested by whoever uses it.
CommandLine parseCommandLine(int argc, const char* const* argv) {
  // Skips the program's name in argv[0]. An argc of 0 makes both ends of the range equal, giving
  // an empty list instead of a range that starts behind its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  CommandLine line;

  // Options before the command.
  std::size_t at = 0;
  for (; at < args.size() && args[at].starts_with("-"); ++at) {
    const std::string& arg = args[at];
    // Returns at once, so arguments after it are not looked at, unlike a --help behind the
    // command. line.command keeps its initial value on this path and for "help" below, so that
    // initial value must be the one that shows helpText.
    if (isHelp(arg)) {
      line.helpText = kMainHelp;
      return line;
    }
    if (arg == "--version") {
      line.command = Command::Version;
      // versionText() returns a temporary, so helpText has to own its characters; a mere view or
      // pointer would dangle after this statement.
      line.helpText = versionText();
      return line;
    }
    if (arg == "--component" && at + 1 < args.size()) {
      // The increment steps onto the path and the loop's own ++at then steps past it. The path is
      // taken unexamined, even with a leading dash. When nothing follows, the size test fails and
      // the bare "--component" branch below reports the missing value.
      line.componentPath = args[++at];
    } else if (arg.starts_with("--component=")) {
      line.componentPath = arg.substr(std::string_view("--component=").size());
    } else if (arg == "--component") {
      usage("", "--component needs a value");
    } else {
      // Cuts the option at "=", so "--foo=1" is reported as "--foo", the way OptionReader names
      // it. Without "=", find gives npos and the whole argument is shown.
      usage("", "unknown option " + arg.substr(0, arg.find('=')));
    }
  }
  // The loop ended because the arguments ran out, not because a command was found; args[at] below
  // would be out of range. A bare "sorvanta" ends here too.
  if (at == args.size()) usage("", "missing COMMAND");

  const std::string command = args[at];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  if (command == "help") {
    // An unknown topic, or none, falls through the chain to the main help rather than failing, and
    // words after the topic are ignored. A new command needs an entry here as well as in the
    // dispatch below.
    const std::string topic = rest.empty() ? "" : rest[0];
    line.helpText = topic == "info"       ? kInfoHelp
                    : topic == "render"   ? kRenderHelp
                    : topic == "bench"    ? kBenchHelp
                    : topic == "presets"  ? kPresetsHelp
                    : topic == "state"    ? kStateHelp
                    : topic == "gui"      ? kGuiHelp
                    : topic == "snapshot" ? kSnapshotHelp
                                          : kMainHelp;
    return line;
  }
  if (command == "info") {
    // The command is set before its parser runs, in this and the following branches, because
    // commonOption may replace it with Command::Help. Set afterwards, it would overwrite that and
    // "info --help" would run the command.
    line.command = Command::Info;
    parseInfo(line, std::move(rest));
  } else if (command == "render") {
    line.command = Command::Render;
    parseRender(line, std::move(rest));
  } else if (command == "bench") {
    line.command = Command::Bench;
    parseBench(line, std::move(rest));
  } else if (command == "presets") {
    line.command = Command::Presets;
    parsePresets(line, std::move(rest));
  } else if (command == "state") {
    // "state" maps straight to StateShow, as show is its one subcommand; parseState refuses any
    // other.
    line.command = Command::StateShow;
    parseState(line, std::move(rest));
  } else if (command == "gui") {
    line.command = Command::Gui;
    parseGui(line, std::move(rest));
  } else if (command == "snapshot") {
    line.command = Command::Snapshot;
    parseSnapshot(line, std::move(rest));
  } else {
    usage("", "unknown command " + command);
  }
  return line;
}

}  // namespace host
