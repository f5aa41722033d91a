// The bundle as a host reads it through lilv: both plug-ins with their identity, every port against the
// parameter table (symbol, name, range, unit, properties), the enable, latency, audio and atom ports, and
// the panel's UI with what it asks of the host.
#include "LV2Host.h"
#include "PortSymbol.h"
#include "Ports.h"
#include "StatusAtoms.h"
#include "URIs.h"

#include <Parameters.h>
#include <Product.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace oru::test {
namespace {

using contract::Param;
using contract::Unit;

// Copies the text, so the result outlives the node. It does not free the node, which leaves
// ownership with the caller, and a null node reads the same as an empty string.
std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : std::string(); }

// The one value of a port's property, as text ("" when it has none).
std::string portValue(const LilvPlugin* plugin, const LilvPort* port, const std::string& predicate) {
  // lilv_port_get hands over a new node, so it is freed here, after text has copied it. The
  // predicate node stays with the world object and must not be freed.
  LilvNode* value = lilv_port_get(plugin, port, LV2World::get().uri(predicate));
  const std::string result = text(value);
  lilv_node_free(value);
  return result;
}

// Looks among the port's lv2:portProperty values, so `property` is a value such as lv2:toggled.
// For a predicate with a value of its own, such as a unit, use portValue.
bool hasProperty(const LilvPlugin* plugin, const LilvPort* port, const char* property) {
  return lilv_port_has_property(plugin, port, LV2World::get().uri(property));
}

// Tests one class at a time. A port has several, such as ControlPort together with InputPort, so
// callers check the kind and the direction separately.
bool isA(const LilvPlugin* plugin, const LilvPort* port, const char* portClass) {
  return lilv_port_is_a(plugin, port, LV2World::get().uri(portClass));
}

// Runs its tests once per edition index. The order of the members matters: edition is initialized
// first because the other two are looked up with it. plugin is null when the bundle lacks the
// edition, so the tests assert on it before use.
class LV2DescriptionTest : public ::testing::TestWithParam<unsigned> {
 protected:
  const unsigned edition = GetParam();
  const lv2::Edition& info = lv2::kEditions[edition];
  const LilvPlugin* plugin = LV2World::get().plugin(edition);
};

TEST_P(LV2DescriptionTest, PluginCarriesTheProductsIdentity) {
  ASSERT_NE(plugin, nullptr) << "the bundle lacks " << lv2::pluginURI(edition);
  EXPECT_TRUE(lilv_plugin_verify(plugin));
  LilvWorld* world = LV2World::get().world();

  // The name and author nodes belong to the caller and are freed here, while the library and
  // plug-in URIs further down are borrowed from the plug-in and are not.
  LilvNode* name = lilv_plugin_get_name(plugin);
  EXPECT_EQ(text(name), std::string(contract::kProduct.name) + info.nameSuffix);
  lilv_node_free(name);
  LilvNode* author = lilv_plugin_get_author_name(plugin);
  EXPECT_EQ(text(author), contract::kProduct.maker);
  lilv_node_free(author);

  // The library is given as a file URI, so it is turned into a path before comparing. The string
  // returned is released with lilv_free.
  char* binary = lilv_file_uri_parse(text(lilv_plugin_get_library_uri(plugin)).c_str(), nullptr);
  ASSERT_NE(binary, nullptr);
  // The two parts are joined with nothing between them, so ORU_LV2_BUNDLE has to end in a slash.
  EXPECT_EQ(std::string(binary), std::string(ORU_LV2_BUNDLE) + contract::kProduct.lv2BinaryFileName);
  lilv_free(binary);
  EXPECT_TRUE(lilv_world_ask(world, lilv_plugin_get_uri(plugin), LV2World::get().uri(LILV_NS_RDF "type"),
                             LV2World::get().uri(LV2_CORE__CompressorPlugin)));

  // The version from the contract: major.minor.patch gives lv2:minorVersion and lv2:microVersion.
  for (const auto& [predicate, expected] :
       {std::pair{LV2_CORE__minorVersion, (contract::kProduct.versionCode >> 8) & 0xFFu},
        std::pair{LV2_CORE__microVersion, contract::kProduct.versionCode & 0xFFu}}) {
    // The version code holds the minor number in bits 8 to 15 and the patch in bits 0 to 7:
    // 0x010203 gives minor 2 and micro 3. Exactly one value is demanded, because with two
    // statements the first one read would be arbitrary.
    LilvNodes* values = lilv_plugin_get_value(plugin, LV2World::get().uri(predicate));
    ASSERT_EQ(lilv_nodes_size(values), 1u) << predicate;
    EXPECT_EQ(static_cast<unsigned>(lilv_node_as_int(lilv_nodes_get_first(values))), expected) << predicate;
    lilv_nodes_free(values);
  }

  // Nothing is required of the host (lv2apply offers no features at all); hard real time is promised, and
  // the panel's atom ports need the URID map.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  // The list itself must be empty: a host that offers no features would have to refuse a plug-in
  // with even one required feature.
  EXPECT_EQ(lilv_nodes_size(required), 0u);
  lilv_nodes_free(required);
  LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
  EXPECT_TRUE(lilv_nodes_contains(optional, LV2World::get().uri(LV2_CORE__hardRTCapable)));
  EXPECT_TRUE(lilv_nodes_contains(optional, LV2World::get().uri(LV2_URID__map)));
  lilv_nodes_free(optional);
}

// The symbols as a session file stores them: a rename here breaks every saved session.
TEST(LV2PortSymbolTest, SymbolsAreTheNamesInLowerCaseWithUnderscores) {
  // The cases pin down the edges of the rule. A run of spaces and punctuation becomes a single
  // underscore ("MID / SIDE" gives mid_side), such runs at either end vanish, and a leading digit
  // gets an underscore in front because an LV2 symbol may not start with a digit.
  const struct {
    const char* name;
    const char* symbol;
  } kCases[] = {
      {"THRESHOLD", "threshold"},   {"SC HPF", "sc_hpf"},     {"MID / SIDE", "mid_side"},
      {"LOOK-AHEAD", "look_ahead"}, {"IN L", "in_l"},         {"LEARN HIT", "learn_hit"},
      {"  A--B  ", "a_b"},          {"3 BAND", "_3_band"},    {"Mixed Case 2", "mixed_case_2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(lv2::portSymbol(c.name), c.symbol) << c.name;
}

// Relies on the parameter id being the port index, so the table's order is also the order of the
// first ports. Inserting a row in the middle would shift the ports after it.
TEST_P(LV2DescriptionTest, EveryParameterIsAPortAsTheTableWritesIt) {
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), lv2::portCount(info.channels));
  // The unit each contract unit becomes; none for a ratio, an index or a plain number.
  const auto unitURI = [](Unit unit) -> std::string {
    // The empty string of the default case equals what portValue returns for a port without a
    // unit, so a unit written where none belongs fails too.
    switch (unit) {
      case Unit::decibels: return LV2_UNITS__db;
      case Unit::milliseconds: return LV2_UNITS__ms;
      case Unit::hertz: return LV2_UNITS__hz;
      case Unit::percent: return LV2_UNITS__pc;
      default: return "";
    }
  };
  for (uint32_t id = 0; id < Param::Count; ++id) {
    const contract::ParamRow& row = contract::row(id);
    SCOPED_TRACE(row.name);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, id);
    ASSERT_NE(port, nullptr);
    // The symbol node belongs to the port and is not freed, unlike the name node below it.
    EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), lv2::portSymbol(row.name));
    LilvNode* name = lilv_port_get_name(plugin, port);
    EXPECT_EQ(text(name), row.name);
    lilv_node_free(name);

    EXPECT_TRUE(isA(plugin, port, LV2_CORE__ControlPort));
    // Together these two lines demand exactly one direction: a read-only row is an output and not
    // an input, and a writable one the reverse.
    EXPECT_EQ(isA(plugin, port, LV2_CORE__OutputPort), row.readOnly);
    EXPECT_EQ(isA(plugin, port, LV2_CORE__InputPort), !row.readOnly);

    LilvNode* def = nullptr;
    LilvNode* min = nullptr;
    LilvNode* max = nullptr;
    // Hands over a new node for each bound the port states. A missing one stays null, which the
    // assertion catches before the values are read.
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
    // The comparison is exact, so the decimal text in the bundle must have enough digits to read
    // back as the same float as in the table.
    EXPECT_EQ(lilv_node_as_float(def), row.defaultValue);
    EXPECT_EQ(lilv_node_as_float(min), row.minValue);
    EXPECT_EQ(lilv_node_as_float(max), row.maxValue);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);

    EXPECT_EQ(portValue(plugin, port, LV2_UNITS__unit), unitURI(row.unit));
    const bool indexed = row.unit == Unit::indexed;
    // Two value strings make a switch, which is toggled only. With three, the port is an integer
    // enumeration instead and not toggled. Ports without an indexed unit must have none of these
    // properties.
    const bool toggle = indexed && row.valueStrings.size() == 2;
    EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__toggled), toggle);
    EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__integer), indexed && !toggle);
    EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__enumeration), indexed && !toggle);
    EXPECT_EQ(hasProperty(plugin, port, LV2_PORT_PROPS__logarithmic), row.taper == contract::Taper::logarithmic);

    // An enumeration names each of its values as the table does.
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    // Sets make the order in the bundle irrelevant. For a switch or a continuous parameter the
    // expected set stays empty, so a stray scale point there fails as well.
    std::set<std::pair<float, std::string>> named;
    LILV_FOREACH (scale_points, i, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, i);
      named.emplace(lilv_node_as_float(lilv_scale_point_get_value(point)), text(lilv_scale_point_get_label(point)));
    }
    lilv_scale_points_free(points);
    std::set<std::pair<float, std::string>> expected;
    // A value's position in the table is the number the port carries: three strings give the
    // points 0, 1 and 2.
    if (indexed && !toggle)
      for (std::size_t k = 0; k < row.valueStrings.size(); ++k)
        expected.emplace(static_cast<float>(k), row.valueStrings[k]);
    EXPECT_EQ(named, expected);
  }
}

TEST_P(LV2DescriptionTest, EnableAndLatencyPortsCarryTheirDesignations) {
  ASSERT_NE(plugin, nullptr);
  LV2World& w = LV2World::get();
  // Finds the port by its role, as a host would, and then checks that its index is the constant
  // from Ports.h, so the description and the constant cannot drift apart.
  const LilvPort* enable =
      lilv_plugin_get_port_by_designation(plugin, w.uri(LV2_CORE__InputPort), w.uri(LV2_CORE__enabled));
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, enable), lv2::kEnablePort);
  EXPECT_TRUE(isA(plugin, enable, LV2_CORE__ControlPort));
  EXPECT_TRUE(hasProperty(plugin, enable, LV2_CORE__toggled));
  LilvNode* def = nullptr;
  // Only the default is asked for; null tells lilv to leave out the minimum and maximum.
  lilv_port_get_range(plugin, enable, &def, nullptr, nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(lilv_node_as_float(def), 1.0f) << "enabled unless the host says otherwise";
  lilv_node_free(def);

  // Latency is looked up through lilv's own latency query and again by designation below, and both
  // must lead to the same port, since hosts may use either way.
  ASSERT_TRUE(lilv_plugin_has_latency(plugin));
  EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), lv2::kLatencyPort);
  const LilvPort* latency =
      lilv_plugin_get_port_by_designation(plugin, w.uri(LV2_CORE__OutputPort), w.uri(LV2_CORE__latency));
  ASSERT_NE(latency, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, latency), lv2::kLatencyPort);
  EXPECT_TRUE(isA(plugin, latency, LV2_CORE__ControlPort));
  EXPECT_TRUE(hasProperty(plugin, latency, LV2_CORE__reportsLatency));
  EXPECT_EQ(portValue(plugin, latency, LV2_UNITS__unit), LV2_UNITS__frame);
}

TEST_P(LV2DescriptionTest, AudioPortsAreOnePerChannelInTheirGroups) {
  ASSERT_NE(plugin, nullptr);
  // Indexed by channel, so channel 0 is left and 1 is right. The mono edition does not use it and
  // expects center.
  const char* const stereo[] = {LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right};
  // A set drops repeats: if two ports shared a symbol, it would end up smaller than the port
  // count.
  std::set<std::string> symbols;
  for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    symbols.insert(text(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, index))));
  EXPECT_EQ(symbols.size(), lv2::portCount(info.channels)) << "every symbol once";

  for (const bool input : {true, false}) {
    std::set<std::string> groups;
    for (unsigned c = 0; c < info.channels; ++c) {
      // The index of an output depends on the channel count, while that of an input needs only the
      // channel.
      const uint32_t index = input ? lv2::audioInputPort(c) : lv2::audioOutputPort(info.channels, c);
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
      ASSERT_NE(port, nullptr);
      EXPECT_TRUE(isA(plugin, port, LV2_CORE__AudioPort));
      EXPECT_TRUE(isA(plugin, port, input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
      EXPECT_EQ(portValue(plugin, port, LV2_CORE__designation),
                info.channels == 2 ? stereo[c] : LV2_PORT_GROUPS__center);
      // A port without a group adds an empty string. If only one of two channels lacks it, the set
      // has two entries and the size check fails; if both do, the comparison with the plug-in's
      // main group catches it.
      groups.insert(portValue(plugin, port, LV2_PORT_GROUPS__group));
    }
    EXPECT_EQ(groups.size(), 1u) << "one group per direction";
    LilvNodes* main = lilv_plugin_get_value(plugin, LV2World::get().uri(input ? LV2_PORT_GROUPS__mainInput
                                                                              : LV2_PORT_GROUPS__mainOutput));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(text(lilv_nodes_get_first(main)), *groups.begin());
    lilv_nodes_free(main);
  }
}

// The URIs a subject has for a predicate, as text.
std::set<std::string> objects(const LilvNode* subject, const char* predicate) {
  // The null object is a wildcard, so all statements with this subject and predicate match.
  // Returning a set lets callers compare without regard to order.
  LilvNodes* values = lilv_world_find_nodes(LV2World::get().world(), subject, LV2World::get().uri(predicate), nullptr);
  std::set<std::string> out;
  LILV_FOREACH (nodes, i, values) out.insert(text(lilv_nodes_get(values, i)));
  lilv_nodes_free(values);
  return out;
}

TEST_P(LV2DescriptionTest, AtomPortsAreThePanelsRequestsAndAnswers) {
  ASSERT_NE(plugin, nullptr);
  // An empty minimumSize means the port must not state one. The notify port's size is compared as
  // text, so the bundle has to write it as plain decimal digits.
  const struct {
    uint32_t index;
    const lv2::AudioPortName& name;
    const char* direction;
    std::string minimumSize;
  } kPorts[] = {
      {lv2::controlAtomPort(info.channels), lv2::kControlAtomPortName, LV2_CORE__InputPort, ""},
      {lv2::notifyAtomPort(info.channels), lv2::kNotifyAtomPortName, LV2_CORE__OutputPort,
       std::to_string(lv2::kNotifyMinimumSize)},
  };
  for (const auto& expected : kPorts) {
    SCOPED_TRACE(expected.name.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, expected.index);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), expected.name.symbol);
    EXPECT_TRUE(isA(plugin, port, LV2_ATOM__AtomPort));
    EXPECT_TRUE(isA(plugin, port, expected.direction));
    EXPECT_EQ(portValue(plugin, port, LV2_ATOM__bufferType), LV2_ATOM__Sequence);
    // The buffer type says the port carries a sequence; this says which events may be in it. Both
    // are needed for a host to pass the panel's objects through.
    EXPECT_TRUE(lilv_port_supports_event(plugin, port, LV2World::get().uri(LV2_ATOM__Object)));
    // Both ports have the same designation, so the direction checked above is what tells them
    // apart.
    EXPECT_EQ(portValue(plugin, port, LV2_CORE__designation), LV2_CORE__control);
    // A host that knows no atoms (lv2apply) may leave both unconnected.
    EXPECT_TRUE(hasProperty(plugin, port, LV2_CORE__connectionOptional));
    EXPECT_EQ(portValue(plugin, port, LV2_RESIZE_PORT__minimumSize), expected.minimumSize);
  }
}

// One X11 UI serves both plug-ins from the bundle; it requires the URID map and the idle interface, may use
// a parent, resizing, touch and the scale factor, and has the host send it the meters and the answers.
TEST_P(LV2DescriptionTest, ThePanelIsTheBundlesX11UI) {
  ASSERT_NE(plugin, nullptr);
  LV2World& w = LV2World::get();
  // The UI and its URI are borrowed from this collection, which is why it is freed only at the end
  // of the test.
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  const LilvNode* uri = lilv_ui_get_uri(ui);
  EXPECT_EQ(text(uri), lv2::uiURI());
  EXPECT_TRUE(lilv_ui_is_a(ui, w.uri(LV2_UI__X11UI)));
  char* binary = lilv_file_uri_parse(text(lilv_ui_get_binary_uri(ui)).c_str(), nullptr);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(std::string(binary), std::string(ORU_LV2_BUNDLE) + contract::kProduct.lv2UiBinaryFileName);
  lilv_free(binary);

  using Set = std::set<std::string>;
  // Whole sets are compared, so an added feature fails just as a missing one does. That matters
  // most for required features, since a host without one of them may not load the panel.
  EXPECT_EQ(objects(uri, LV2_CORE__requiredFeature), (Set{LV2_URID__map, LV2_UI__idleInterface}));
  EXPECT_EQ(objects(uri, LV2_CORE__optionalFeature),
            (Set{LV2_UI__parent, LV2_UI__resize, LV2_UI__touch, LV2_OPTIONS__options}));
  EXPECT_EQ(objects(uri, LV2_OPTIONS__supportedOption), (Set{LV2_UI__scaleFactor}));
  EXPECT_EQ(objects(uri, LV2_CORE__extensionData),
            (Set{LV2_UI__idleInterface, LV2_UI__showInterface, LV2_UI__resize}));

  // This plug-in's notifications, by symbol and protocol: every meter as a float, the notify port's events.
  std::set<std::pair<std::string, std::string>> notified;
  // Each notification is a node of its own, tied to the UI and naming a plug-in, a port symbol and
  // a protocol. Those of both editions hang on the one UI, so the loop keeps only the ones for the
  // edition under test.
  LilvNodes* notifications = lilv_world_find_nodes(w.world(), uri, w.uri(LV2_UI__portNotification), nullptr);
  LILV_FOREACH (nodes, i, notifications) {
    const LilvNode* notification = lilv_nodes_get(notifications, i);
    // These three nodes are the caller's to free, including when the notification is for the other
    // edition. A part that is absent comes back null and reads as an empty string.
    LilvNode* of = lilv_world_get(w.world(), notification, w.uri(LV2_UI__plugin), nullptr);
    LilvNode* symbol = lilv_world_get(w.world(), notification, w.uri(LV2_CORE__symbol), nullptr);
    LilvNode* protocol = lilv_world_get(w.world(), notification, w.uri(LV2_UI__protocol), nullptr);
    if (text(of) == lv2::pluginURI(edition)) {
      notified.emplace(text(symbol), text(protocol));
      // Looking up the port shows that the symbol exists in this plug-in.
      LilvNode* symbolNode = lilv_new_string(w.world(), text(symbol).c_str());
      EXPECT_NE(lilv_plugin_get_port_by_symbol(plugin, symbolNode), nullptr) << text(symbol);
      lilv_node_free(symbolNode);
    }
    lilv_node_free(of);
    lilv_node_free(symbol);
    lilv_node_free(protocol);
  }
  lilv_nodes_free(notifications);
  // Built from the table: a new read-only parameter is expected here at once, and the test fails
  // until the bundle lists a notification for it. A writable parameter listed there would fail
  // too.
  std::set<std::pair<std::string, std::string>> expected{{lv2::kNotifyAtomPortName.symbol, LV2_ATOM__eventTransfer}};
  for (uint32_t id = 0; id < Param::Count; ++id)
    if (contract::row(id).readOnly) expected.emplace(lv2::portSymbol(contract::row(id).name), LV2_UI__floatProtocol);
  EXPECT_EQ(notified, expected);
  lilv_uis_free(uis);
}

// The values are indices into kEditions, and a further edition would have to be added here to be
// tested. The fragment becomes part of the test's name, so it may hold only characters that
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Editions, LV2DescriptionTest, ::testing::Values(0u, 1u),
                         [](const auto& param) { return std::string(lv2::kEditions[param.param].fragment); });

}  // namespace
}  // namespace oru::test
