// The three documents, statement by statement, from the contract's tables through the port layout.
#include "Turtle.h"

#include "PortSymbol.h"
#include "Ports.h"
#include "StatusAtoms.h"
#include "URIs.h"

#include <Parameters.h>
#include <Presets.h>
#include <Product.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <charconv>
#include <set>
#include <stdexcept>

namespace oru::lv2 {

namespace {

using contract::ParamRow;
using contract::Unit;

// prefixes() looks names up in this table, left column the name, right column the namespace. A
// term written as "name:term" anywhere in a document needs its name both here and in that
// document's prefixes() call, or the Turtle will not parse.
constexpr const char* kPrefixes[][2] = {
    {"atom", LV2_ATOM_PREFIX},
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", LV2_CORE_PREFIX},
    {"bufsz", LV2_BUF_SIZE_PREFIX},
    {"opts", LV2_OPTIONS_PREFIX},
    {"pg", LV2_PORT_GROUPS_PREFIX},
    {"pprops", LV2_PORT_PROPS_PREFIX},
    {"pset", LV2_PRESETS_PREFIX},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"rsz", LV2_RESIZE_PORT_PREFIX},
    {"ui", LV2_UI_PREFIX},
    {"units", LV2_UNITS_PREFIX},
    {"urid", LV2_URID_PREFIX},
};

// The LV2 unit of each contract unit that has one; a ratio, an index and a plain number have none.
struct UnitTerm {
  Unit unit;
  const char* term;
};
constexpr UnitTerm kUnitTerms[] = {
    {Unit::decibels, "units:db"},
    {Unit::milliseconds, "units:ms"},
    {Unit::hertz, "units:hz"},
    {Unit::percent, "units:pc"},
};

// Null means the unit has no row in kUnitTerms; writeParameterPort then leaves the units:unit
// statement out.
const char* unitTerm(Unit unit) {
  for (const UnitTerm& t : kUnitTerms)
    if (t.unit == unit) return t.term;
  return nullptr;
}

// An indexed parameter whose values are Off and On is a switch; any other indexed parameter an
// enumeration of its value strings.
bool isSwitch(const ParamRow& row) {
  // The length is tested first, so the two strings are read only from a list as long as kOffOn.
  // Wrapping them in string_view compares the characters, not the pointers.
  return row.unit == Unit::indexed && row.valueStrings.size() == contract::kOffOn.size() &&
         std::string_view(row.valueStrings[0]) == contract::kOffOn[0] &&
         std::string_view(row.valueStrings[1]) == contract::kOffOn[1];
}

// A Turtle string in double quotes. Only the quote and the backslash are escaped, so 5" becomes
// "5\"". The text must hold no line break, which this form of literal cannot contain.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Nothing is escaped, so the text must already be a valid IRI. A bare file name is valid too: it
// is a relative reference, resolved against the document that holds it.
std::string iri(std::string_view uri) { return "<" + std::string(uri) + ">"; }

// Lines come out in the order of the names asked for, not of the table. A name that kPrefixes
// lacks adds no line.
std::string prefixes(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names) {
    for (const auto& p : kPrefixes)
      if (std::string_view(p[0]) == name) out += "@prefix " + std::string(p[0]) + ": <" + p[1] + "> .\n";
  }
  return out + "\n";
}

// The binary's file name up to its last dot: "a.b.so" gives "a.b". Without a dot rfind returns
// npos, and substr then keeps the whole name.
std::string stem() {
  const std::string binary = contract::kProduct.lv2BinaryFileName;
  return binary.substr(0, binary.rfind('.'));
}

// For edition 0 this gives the base URI with "#stereo_in" or "#stereo_out". Group definitions, the
// main input and output statements and the audio ports all take the URI from here, so that they
// refer to the same node.
std::string groupURI(unsigned edition, bool input) {
  return std::string(contract::kProduct.pluginURI) + "#" + kEditions[edition].fragment + (input ? "_in" : "_out");
}

std::string makerURI() { return std::string(contract::kProduct.pluginURI) + "#maker"; }
std::string projectURI() { return std::string(contract::kProduct.pluginURI) + "#project"; }

// One byte of the packed version code, so 0 to 255. With 0x010203, a shift of 8 gives 2, the minor
// version, and a shift of 0 gives 3, the micro version.
unsigned versionPart(unsigned shift) { return (contract::kProduct.versionCode >> shift) & 0xFFu; }

// A port's statements, one per line, inside its blank node.
class PortWriter {
 public:
  // The writer keeps a reference and appends to the caller's string, which must outlive it.
  explicit PortWriter(std::string& document) : out(document) {}

  // The first port writes the lv2:port predicate and later ones continue its object list with a
  // comma. One writer must therefore serve all ports of a plug-in, with nothing else appended to
  // the document between the first begin and finish.
  void begin(const char* classes, uint32_t index, std::string_view symbol, std::string_view name) {
    out += first ? "\tlv2:port [\n" : " , [\n";
    first = false;
    line("a " + std::string(classes));
    line("lv2:index " + std::to_string(index));
    line("lv2:symbol " + quoted(symbol));
    line("lv2:name " + quoted(name));
  }
  void line(const std::string& statement) { out += "\t\t" + statement + " ;\n"; }
  void end() {
    // Exactly three characters go: space, semicolon, newline. This holds because each statement
    // goes through line(), and begin() has already written four of them, so there is one to trim
    // even when the caller adds none.
    out.erase(out.size() - 3);  // the last " ;\n" becomes the node's end
    out += "\n\t]";
  }
  // The full stop closes the whole plug-in subject, not just the port list, so no statement about
  // the plug-in can follow.
  void finish() { out += " .\n"; }

 private:
  std::string& out;
  bool first = true;
};

// The parameter's ID is also its port index. Its symbol is derived from the table name by
// portSymbol, as in presetsDocument, so that presets find their ports.
void writeParameterPort(PortWriter& port, uint32_t id) {
  const ParamRow& row = contract::row(id);
  port.begin(row.readOnly ? "lv2:OutputPort , lv2:ControlPort" : "lv2:InputPort , lv2:ControlPort", id,
             portSymbol(row.name), row.name);
  port.line("lv2:default " + turtleNumber(row.defaultValue));
  port.line("lv2:minimum " + turtleNumber(row.minValue));
  port.line("lv2:maximum " + turtleNumber(row.maxValue));
  if (const char* unit = unitTerm(row.unit)) port.line("units:unit " + std::string(unit));
  // The switch test has to come first: a switch is an indexed parameter too and would otherwise be
  // written as an enumeration with two scale points.
  if (isSwitch(row)) {
    port.line("lv2:portProperty lv2:toggled");
  } else if (row.unit == Unit::indexed) {
    port.line("lv2:portProperty lv2:integer , lv2:enumeration");
    // The scale points form one object list in a single statement. A point's value is the string's
    // position, so the first string gets 0.0 and the second 1.0.
    std::string points = "lv2:scalePoint ";
    for (std::size_t k = 0; k < row.valueStrings.size(); ++k) {
      if (k > 0) points += " , ";
      points += "[ rdfs:label " + quoted(row.valueStrings[k]) + " ; rdf:value " +
                turtleNumber(static_cast<float>(k)) + " ]";
    }
    port.line(points);
  }
  // A second lv2:portProperty statement on the same node is valid Turtle and adds to the values
  // above instead of replacing them.
  if (row.taper == contract::Taper::logarithmic) port.line("lv2:portProperty pprops:logarithmic");
  port.end();
}

void writeEnablePort(PortWriter& port) {
  port.begin("lv2:InputPort , lv2:ControlPort", kEnablePort, kEnablePortName.symbol, kEnablePortName.name);
  // The lv2:enabled designation reads 1 as processing and 0 as bypassed, so a host that leaves the
  // port at its default hears the plug-in at work.
  port.line("lv2:default 1.0");
  port.line("lv2:minimum 0.0");
  port.line("lv2:maximum 1.0");
  port.line("lv2:designation lv2:enabled");
  port.line("lv2:portProperty lv2:toggled");
  port.end();
}

void writeLatencyPort(PortWriter& port) {
  port.begin("lv2:OutputPort , lv2:ControlPort", kLatencyPort, kLatencyPortName.symbol, kLatencyPortName.name);
  // The port is marked as latency twice, by designation and by port property, so a host that looks
  // for either one finds it.
  port.line("lv2:designation lv2:latency");
  port.line("lv2:portProperty lv2:reportsLatency , lv2:integer");
  port.line("units:unit units:frame");
  port.end();
}

void writeAudioPorts(PortWriter& port, unsigned e) {
  const Edition& edition = kEditions[e];
  static constexpr const char* kStereoChannels[] = {"pg:left", "pg:right"};
  // Inputs go first because their indices come first. In stereo the inputs are kFirstAudioPort + 0
  // and + 1 and the outputs + 2 and + 3; in mono the output is + 1.
  for (const bool input : {true, false}) {
    for (unsigned c = 0; c < edition.channels; ++c) {
      const AudioPortName& name = input ? edition.inputs[c] : edition.outputs[c];
      port.begin(input ? "lv2:InputPort , lv2:AudioPort" : "lv2:OutputPort , lv2:AudioPort",
                 input ? audioInputPort(c) : audioOutputPort(edition.channels, c), name.symbol, name.name);
      port.line("pg:group " + iri(groupURI(e, input)));
      port.line("lv2:designation " + std::string(edition.channels == 2 ? kStereoChannels[c] : "pg:center"));
      port.end();
    }
  }
}

// The panel's atom port pair after the audio ports: requests in, answers out, both sequences of objects.
// Optional, so that a host that knows no atoms (lv2apply) still runs the plug-in; the notify port asks for
// room for both answers.
void writeAtomPorts(PortWriter& port, unsigned e) {
  const unsigned channels = kEditions[e].channels;
  for (const bool input : {true, false}) {
    const AudioPortName& name = input ? kControlAtomPortName : kNotifyAtomPortName;
    port.begin(input ? "lv2:InputPort , atom:AtomPort" : "lv2:OutputPort , atom:AtomPort",
               input ? controlAtomPort(channels) : notifyAtomPort(channels), name.symbol, name.name);
    port.line("atom:bufferType atom:Sequence");
    port.line("atom:supports atom:Object");
    port.line("lv2:designation lv2:control");
    port.line("lv2:portProperty lv2:connectionOptional");
    // Only the output needs a stated size: the host supplies the buffer that the plug-in writes
    // its answers into.
    if (!input) port.line("rsz:minimumSize " + std::to_string(kNotifyMinimumSize));
    port.end();
  }
}

// The symbols of one plug-in's ports: none empty, none repeated.
void checkSymbols(unsigned e) {
  const Edition& edition = kEditions[e];
  std::set<std::string> seen;
  // insert() reports false in its second member when the symbol is already in the set, so one call
  // both tests and records it.
  auto add = [&](const std::string& symbol) {
    if (symbol.empty() || !seen.insert(symbol).second)
      throw std::logic_error("port symbol '" + symbol + "' is empty or repeated in " + pluginURI(e));
  };
  // Different names can collapse into one symbol: "SC HPF" and "SC-HPF" would both give "sc_hpf".
  // The check therefore runs on the derived symbols, not on the names.
  for (uint32_t id = 0; id < contract::Param::Count; ++id) add(portSymbol(contract::row(id).name));
  add(kEnablePortName.symbol);
  add(kLatencyPortName.symbol);
  // The loop stops at the edition's channel count because the unused second entry of the mono row
  // holds null pointers, which cannot become a std::string.
  for (unsigned c = 0; c < edition.channels; ++c) {
    add(edition.inputs[c].symbol);
    add(edition.outputs[c].symbol);
  }
  add(kControlAtomPortName.symbol);
  add(kNotifyAtomPortName.symbol);
}

void writeGroups(std::string& out, unsigned e) {
  const Edition& edition = kEditions[e];
  const char* kind = edition.channels == 2 ? "pg:StereoGroup" : "pg:MonoGroup";
  for (const bool input : {true, false}) {
    // The same fragment and suffix as in groupURI, so a group's symbol equals the part of its URI
    // after the '#'.
    const std::string symbol = std::string(edition.fragment) + (input ? "_in" : "_out");
    out += iri(groupURI(e, input)) + "\n";
    out += "\ta " + std::string(kind) + (input ? " , pg:InputGroup ;\n" : " , pg:OutputGroup ;\n");
    // Ties the output group to the input group it is derived from, so a host can pair the two.
    if (!input) out += "\tpg:source " + iri(groupURI(e, true)) + " ;\n";
    out += "\tlv2:symbol " + quoted(symbol) + " ;\n";
    out += "\trdfs:label " + quoted(input ? "Input" : "Output") + " .\n\n";
  }
}

void writePlugin(std::string& out, unsigned e) {
  // Runs before this plug-in's first statement is appended; a bad symbol throws and ends the
  // generation.
  checkSymbols(e);
  const Edition& edition = kEditions[e];
  out += iri(pluginURI(e)) + "\n";
  out += "\ta lv2:Plugin , lv2:CompressorPlugin ;\n";
  out += "\tdoap:name " + quoted(std::string(contract::kProduct.name) + edition.nameSuffix) + " ;\n";
  out += "\trdfs:comment " + quoted(contract::kProduct.description) + " ;\n";
  out += "\tlv2:project " + iri(projectURI()) + " ;\n";
  out += "\tlv2:minorVersion " + std::to_string(versionPart(8)) + " ;\n";
  out += "\tlv2:microVersion " + std::to_string(versionPart(0)) + " ;\n";
  out += "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n";
  out += "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
  out += "\tpg:mainInput " + iri(groupURI(e, true)) + " ;\n";
  out += "\tpg:mainOutput " + iri(groupURI(e, false)) + " ;\n";
  out += "\tui:ui " + iri(uiURI()) + " ;\n";
  // From here on the writer appends to the same string. The calls below follow the port indices
  // upwards from 0, and the port list has to be the last statement because finish() ends the
  // subject.
  PortWriter port(out);
  for (uint32_t id = 0; id < contract::Param::Count; ++id) writeParameterPort(port, id);
  writeEnablePort(port);
  writeLatencyPort(port);
  writeAudioPorts(port, e);
  writeAtomPorts(port, e);
  port.finish();
  out += "\n";
}

// One port notification of the UI's: the port by symbol, so one statement serves either edition's indices.
std::string notification(unsigned e, std::string_view symbol, const char* protocol) {
  // The URI and the symbol are wrapped here, but the protocol is inserted as it stands and must be
  // a prefixed name. Separators between notifications are left to the caller.
  return "[\n\t\tui:plugin " + iri(pluginURI(e)) + " ;\n\t\tlv2:symbol " + quoted(symbol) + " ;\n\t\tui:protocol " +
         protocol + "\n\t]";
}

// The panel, one X11 UI for both plug-ins. Hosts send it the control inputs unasked; it also needs the
// meters, and the answers in the notify port as events.
void writeUI(std::string& out) {
  out += iri(uiURI()) + "\n";
  out += "\ta ui:X11UI ;\n";
  out += "\tlv2:requiredFeature urid:map , ui:idleInterface ;\n";
  out += "\tlv2:optionalFeature ui:parent , ui:resize , ui:touch , opts:options ;\n";
  out += "\topts:supportedOption ui:scaleFactor ;\n";
  out += "\tlv2:extensionData ui:idleInterface , ui:showInterface , ui:resize ;\n";
  out += "\tui:portNotification ";
  // Shared by both editions, since their notifications form one object list: only the very first
  // item goes without a comma.
  bool first = true;
  for (unsigned e = 0; e < kEditions.size(); ++e) {
    for (uint32_t id = 0; id < contract::Param::Count; ++id) {
      if (!contract::row(id).readOnly) continue;
      out += (first ? "" : " , ") + notification(e, portSymbol(contract::row(id).name), "ui:floatProtocol");
      first = false;
    }
    // The comma is unconditional, which relies on at least one read-only parameter having been
    // written before it.
    out += " , " + notification(e, kNotifyAtomPortName.symbol, "atom:eventTransfer");
  }
  out += " .\n\n";
}

// Preset URIs come from the names: two names may not give one URI.
void checkPresetURIs() {
  std::set<std::string> seen;
  for (unsigned k = 0; k < contract::kPresets.size(); ++k)
    if (!seen.insert(presetURI(k)).second) throw std::logic_error("preset URI " + presetURI(k) + " is repeated");
}

// The line ends in a semicolon, so the caller must follow it with another statement about the same
// preset.
std::string appliesToEveryPlugin() {
  std::string out = "\tlv2:appliesTo ";
  for (unsigned e = 0; e < kEditions.size(); ++e) out += (e > 0 ? " , " : "") + iri(pluginURI(e));
  return out + " ;\n";
}

}  // namespace

std::string pluginFileName() { return stem() + ".ttl"; }

// The shortest decimal that reads back as the same float, in a form that does not depend on the
// locale: 0.1f gives "0.1" and 20000 gives "20000.0".
std::string turtleNumber(float value) {
  // Negative zero compares equal to zero as well, so it is written without its sign.
  if (value == 0.0f) return "0.0";
  char text[64];
  // Fixed notation keeps exponents out, which would make the number a Turtle double instead of a
  // decimal. The longest finite float in this form takes fewer than 50 characters, so 64 are
  // enough.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) throw std::logic_error("a number Turtle cannot hold");
  std::string number(text, end);
  // Without a decimal point Turtle would read the number as an integer.
  if (number.find('.') == std::string::npos) number += ".0";
  return number;
}

// The short index a host reads to discover the bundle: it names each plug-in, the UI and each
// preset, and points through rdfs:seeAlso to the file with the details. Duplicate preset URIs
// throw before anything is written.
std::string manifestDocument() {
  checkPresetURIs();
  std::string out = prefixes({"lv2", "pset", "rdfs", "ui"});
  for (unsigned e = 0; e < kEditions.size(); ++e) {
    out += iri(pluginURI(e)) + "\n";
    out += "\ta lv2:Plugin ;\n";
    out += "\tlv2:binary " + iri(contract::kProduct.lv2BinaryFileName) + " ;\n";
    out += "\trdfs:seeAlso " + iri(pluginFileName()) + " .\n\n";
  }
  out += iri(uiURI()) + "\n";
  out += "\ta ui:X11UI ;\n";
  out += "\tlv2:binary " + iri(contract::kProduct.lv2UiBinaryFileName) + " ;\n";
  out += "\trdfs:seeAlso " + iri(pluginFileName()) + " .\n\n";
  for (unsigned k = 0; k < contract::kPresets.size(); ++k) {
    out += iri(presetURI(k)) + "\n";
    out += "\ta pset:Preset ;\n";
    out += appliesToEveryPlugin();
    out += "\trdfs:label " + quoted(contract::kPresets[k].name) + " ;\n";
    out += "\trdfs:seeAlso " + iri(kPresetsFile) + " .\n\n";
  }
  return out;
}

std::string pluginDocument() {
  // The list has to cover the terms used by all the helpers called below, not just those in this
  // function.
  std::string out = prefixes(
      {"atom", "doap", "foaf", "lv2", "bufsz", "opts", "pg", "pprops", "rdf", "rdfs", "rsz", "ui", "units", "urid"});
  out += iri(makerURI()) + "\n";
  out += "\ta foaf:Person ;\n";
  out += "\tfoaf:name " + quoted(contract::kProduct.maker) + " .\n\n";
  // The product names no licence, so the project states none.
  out += iri(projectURI()) + "\n";
  out += "\ta doap:Project ;\n";
  out += "\tdoap:name " + quoted(contract::kProduct.name) + " ;\n";
  out += "\tdoap:shortdesc " + quoted(contract::kProduct.description) + " ;\n";
  out += "\tdoap:homepage " + iri(contract::kProduct.pageURL) + " ;\n";
  out += "\tdoap:maintainer " + iri(makerURI()) + " .\n\n";
  // Each edition's groups are written as complete subjects before its plug-in, because the
  // plug-in's own statement stays open until its last port.
  for (unsigned e = 0; e < kEditions.size(); ++e) {
    writeGroups(out, e);
    writePlugin(out, e);
  }
  writeUI(out);
  return out;
}

std::string presetsDocument() {
  std::string out = prefixes({"lv2", "pset", "rdfs"});
  for (unsigned k = 0; k < contract::kPresets.size(); ++k) {
    const contract::PresetRow& preset = contract::kPresets[k];
    out += iri(presetURI(k)) + "\n";
    out += "\ta pset:Preset ;\n";
    out += appliesToEveryPlugin();
    out += "\trdfs:label " + quoted(preset.name) + " ;\n";
    out += "\tlv2:port ";
    // Covers the parameters with IDs below kPresetValueCount, whose values sit in the preset row
    // by ID. Ports are named by symbol, which is the same in both editions, so one preset can
    // apply to both.
    for (uint32_t id = 0; id < contract::kPresetValueCount; ++id) {
      out += id > 0 ? " , " : "";
      out += "[\n\t\tlv2:symbol " + quoted(portSymbol(contract::row(id).name)) + " ;\n\t\tpset:value " +
             turtleNumber(preset.values[id]) + "\n\t]";
    }
    out += " .\n\n";
  }
  return out;
}

}  // namespace oru::lv2
