// docs/manual.md against the contract: its parameter table lists every parameter with the contract's ID,
// name, range, default, unit, value strings and kind; its preset table holds the factory presets' values;
// and every parameter and preset has its description. A change to the contract that the manual does not
// follow fails here.
#include "ReadmeCommands.h"

#include <Parameters.h>
#include <Presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using contract::kParams;
using contract::kPresets;
using contract::ParamRow;
using contract::Unit;

using Row = std::vector<std::string>;

// The tests read the manual as lines, cut out one section by its heading, and either parse its
// table into trimmed cells or collect its subheadings. The results are compared with kParams and
// kPresets, where position matters: table row n + 1 must describe entry n, because row 0 is the
// header. An unreadable manual records a failure and yields no lines, so the table tests then stop
// at their check for an empty table.
std::vector<std::string> manualLines() {
  const std::optional<std::string> text = docs_test::readDocument(ORU_SOURCE_DIR "/docs/manual.md");
  if (!text) ADD_FAILURE() << "cannot read " ORU_SOURCE_DIR "/docs/manual.md";
  std::vector<std::string> lines;
  std::istringstream in(text.value_or(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Backticks are stripped along with blanks, so a cell written as code compares equal to the plain
// name. Text made only of these characters becomes empty.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t`");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t`");
  return std::string(text.substr(first, last - first + 1));
}

// The line must not be empty, since its first character is dropped unseen. A cell counts only when
// a bar closes it: "| 0 | `IN L` |" gives {"0", "IN L"}, and text after the last bar is ignored.
// Every bar separates, so a cell cannot contain one.
Row cells(const std::string& line) {
  Row row;
  std::string_view rest(line);
  rest.remove_prefix(1);  // the leading "|"
  for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1)) {
    row.push_back(trimmed(rest.substr(0, bar)));
  }
  return row;
}

// The lines of the section under the heading "## title", up to the next heading of that level.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
  std::vector<std::string> body;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) {
      if (inside) break;
      // The whole line must match, so a longer title with the same beginning does not open the
      // section. Lines starting with "### " fail the "## " test above and stay in the body, where
      // headings() looks for them.
      inside = line == "## " + title;
    } else if (inside) {
      body.push_back(line);
    }
  }
  return body;
}

// The first table of body whose header's first cell is first: the header, then the rows (the alignment row
// left out).
std::vector<Row> table(const std::vector<std::string>& body, const std::string& first) {
  std::vector<Row> rows;
  for (const std::string& line : body) {
    if (!line.starts_with("|")) {
      // Once the table has started, the first line without a leading bar ends it; before that,
      // such lines are skipped.
      if (!rows.empty()) break;
      continue;
    }
    Row row = cells(line);
    if (rows.empty() && (row.empty() || row[0] != first)) continue;
    // Only the line right after the header can be the alignment row, such as "|---|---:|". A later
    // row whose first cell is just "-" is kept as data.
    if (rows.size() == 1 && !row.empty() && !row[0].empty() && row[0].find_first_not_of("-:") == std::string::npos) {
      continue;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The whole text must be numeric: "-60" parses, while "-60 dB" leaves characters over and gives no
// value. An empty optional never equals a float, so a malformed cell fails its comparison instead
// of passing as 0.
std::optional<float> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::string unitText(Unit unit) {
  switch (unit) {
    case Unit::decibels: return "dB";
    case Unit::ratio: return ":1";
    case Unit::milliseconds: return "ms";
    case Unit::hertz: return "Hz";
    case Unit::percent: return "%";
    case Unit::indexed: return "indexed";
    case Unit::generic: return "generic";
  }
  return "?";
}

// Joins the names with a comma and a space, so Off and On become "Off, On"; a parameter without
// value strings gives an empty text, matching an empty cell.
std::string valueStrings(const ParamRow& row) {
  std::string text;
  for (const char* name : row.valueStrings) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// readOnly is tested first, so a read-only parameter is a meter whatever notInPresets says.
std::string kind(const ParamRow& row) {
  if (row.readOnly) return "meter";
  return row.notInPresets ? "control, not in presets" : "control";
}

// A preset's value as the table writes it: a value string for an indexed parameter, else the number.
bool presetValueMatches(const ParamRow& row, const std::string& cell, float value) {
  if (row.unit == Unit::indexed) {
    // The stored float serves as an index into the value strings: 1.0 selects the second one. The
    // bound check turns an index past the end into a mismatch rather than an out-of-range read.
    const auto index = static_cast<std::size_t>(value);
    return index < row.valueStrings.size() && cell == row.valueStrings[index];
  }
  return number(cell) == value;
}

std::vector<std::string> headings(const std::vector<std::string>& body) {
  std::vector<std::string> names;
  for (const std::string& line : body) {
    if (!line.starts_with("### ")) continue;
    // "### IN L, IN R" describes both.
    std::string_view rest = std::string_view(line).substr(4);
    // Each pass takes the name before a comma and drops it with the separator; the last or only
    // name is added after the loop.
    for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos; rest.remove_prefix(comma + 2)) {
      names.push_back(trimmed(rest.substr(0, comma)));
    }
    names.push_back(trimmed(rest));
  }
  return names;
}

TEST(ManualTables, ListEveryParameterAsTheContractDefinesIt) {
  const std::vector<Row> rows = table(section(manualLines(), "Parameters"), "ID");
  ASSERT_FALSE(rows.empty()) << "no parameter table (a header starting \"| ID |\") under \"## Parameters\"";
  EXPECT_EQ(rows[0], (Row{"ID", "name", "min", "max", "default", "unit", "values", "kind"}));
  // This has to be an ASSERT: the loop reads rows[id + 1] for every parameter, so a shorter table
  // would be read past its end. The check for an empty table above keeps the subtraction from
  // wrapping.
  ASSERT_EQ(rows.size() - 1, kParams.size());
  for (std::size_t id = 0; id < kParams.size(); ++id) {
    const ParamRow& p = kParams[id];
    const Row& row = rows[id + 1];
    SCOPED_TRACE(p.name);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], std::to_string(id));
    EXPECT_EQ(row[1], p.name);
    EXPECT_EQ(number(row[2]), p.minValue) << row[2];
    EXPECT_EQ(number(row[3]), p.maxValue) << row[3];
    EXPECT_EQ(number(row[4]), p.defaultValue) << row[4];
    EXPECT_EQ(row[5], unitText(p.unit));
    EXPECT_EQ(row[6], valueStrings(p));
    EXPECT_EQ(row[7], kind(p));
  }
}

TEST(ManualTables, HoldTheFactoryPresetsValues) {
  const std::vector<Row> rows = table(section(manualLines(), "Factory presets"), "#");
  ASSERT_FALSE(rows.empty()) << "no preset table (a header starting \"| # |\") under \"## Factory presets\"";
  // The expected header is built from the first kPresetValueCount parameters in ID order, which is
  // why the value of parameter id sits in column id + 2, after the number and the name.
  Row header{"#", "name"};
  for (std::size_t id = 0; id < contract::kPresetValueCount; ++id) header.emplace_back(kParams[id].name);
  EXPECT_EQ(rows[0], header);
  ASSERT_EQ(rows.size() - 1, kPresets.size());
  for (std::size_t n = 0; n < kPresets.size(); ++n) {
    const Row& row = rows[n + 1];
    SCOPED_TRACE(kPresets[n].name);
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(row[0], std::to_string(n));
    EXPECT_EQ(row[1], kPresets[n].name);
    for (std::size_t id = 0; id < contract::kPresetValueCount; ++id) {
      EXPECT_TRUE(presetValueMatches(kParams[id], row[id + 2], kPresets[n].values[id]))
          << kParams[id].name << ": " << row[id + 2] << " in the manual, " << kPresets[n].values[id] << " in the code";
    }
  }
}

TEST(ManualTables, DescribeEveryParameterAndPreset) {
  const std::vector<std::string> lines = manualLines();
  std::vector<std::string> described = headings(section(lines, "Parameters"));
  // A parameter may be described in either section, so the names from both are pooled before the
  // search.
  for (const std::string& meter : headings(section(lines, "Meters"))) described.push_back(meter);
  for (const ParamRow& p : kParams) {
    EXPECT_NE(std::find(described.begin(), described.end(), p.name), described.end())
        << "no \"### " << p.name << "\" heading under Parameters or Meters";
  }
  std::string presets;
  for (const std::string& line : section(lines, "Factory presets")) presets += line + "\n";
  for (const contract::PresetRow& preset : kPresets) {
    // The closing asterisks are part of the search, so a preset whose name merely begins another
    // preset's name is not satisfied by that longer entry.
    EXPECT_NE(presets.find("**" + std::string(preset.name) + "**"), std::string::npos)
        << "the preset " << preset.name << " has no **" << preset.name << "** description";
  }
}

}  // namespace
