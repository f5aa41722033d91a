// The README's sorvanta commands, pasted as a reader pastes them after "./run demo": each runs, in README
// order, with the built program in a folder laid out like a fresh clone (the bundled clips in
// assets/audio/, an out/ folder), ends with status 0 and writes nothing outside out/. The gui commands,
// which need a window and run until it is closed, are the business of ReadmeGuiTest.cpp.
#include "ReadmeCommands.h"

#include "ProgramChild.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using docs_test::ReadmeCommand;
using docs_test::shellWords;
using host_test::ProgramChild;
using host_test::Result;

// Under the thread sanitizer a render of the longest clip with the slowest settings takes tens of seconds.
constexpr double kCommandSeconds = 300;

std::vector<ReadmeCommand> readme() {
  const std::optional<std::string> text = docs_test::readDocument(ORU_SOURCE_DIR "/README.md");
  if (!text) ADD_FAILURE() << "cannot read " ORU_SOURCE_DIR "/README.md";
  return docs_test::readmeCommands(text.value_or(""));
}

std::string location(const ReadmeCommand& c) { return "README.md:" + std::to_string(c.line) + ": " + c.text; }

bool isGui(const ReadmeCommand& c) { return c.words.size() > 1 && c.words[1] == "gui"; }

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

struct WordsCase {
  const char* text;
  std::vector<std::string> words;
  bool plain;
};

TEST(ReadmeCommandWords, SplitAsTheShellSplitsThem) {
  const WordsCase cases[] = {
      {"build/sorvanta info", {"build/sorvanta", "info"}, true},
      {"build/sorvanta  render a.wav   b.wav  # a comment \"with quotes", {"build/sorvanta", "render", "a.wav", "b.wav"},
       true},
      {"x --preset \"Mix Bus Glue\" --set 'MID / SIDE=On'", {"x", "--preset", "Mix Bus Glue", "--set", "MID / SIDE=On"},
       true},
      {"x --set \"a\"b'c d' e#f", {"x", "--set", "abc d", "e#f"}, true},
      {"x a \\\n    b \\\n c\nnext line", {"x", "a", "b", "c"}, true},
      {"x \"say \\\"hi\\\" \\a\"", {"x", "say \"hi\" \\a"}, true},
      {"x a\\ b", {"x", "a b"}, true},
      {"x > out.txt", {}, false},
      {"x a | y", {}, false},
      {"x out/*.wav", {}, false},
      {"x ~/out.wav", {}, false},
      {"x \"$HOME/a\"", {}, false},
      {"x 'open", {}, false},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.text);
    const docs_test::Words words = shellWords(c.text);
    EXPECT_EQ(words.error.empty(), c.plain) << words.error;
    if (c.plain) {
      EXPECT_EQ(words.words, c.words);
    }
  }
}

TEST(ReadmeCommandWords, AContinuedCommandEndsWhereTheShellEndsIt) {
  const std::string block = "```\nbuild/sorvanta render a.wav \\\n    b.wav  # two lines\nbuild/sorvanta info\n```\n"
                            "build/sorvanta presets   (outside a code block)\n";
  const std::vector<ReadmeCommand> commands = docs_test::readmeCommands(block);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].line, 2);
  EXPECT_EQ(commands[0].words, (std::vector<std::string>{"build/sorvanta", "render", "a.wav", "b.wav"}));
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[1].words, (std::vector<std::string>{"build/sorvanta", "info"}));
}

// The README shows each of the program's commands at least once, so none of them goes undocumented there.
TEST(ReadmeCommands, ShowEveryCommandOfTheProgram) {
  const oru::test::TempFolder folder{"sorvanta-readme"};
  const Result help = host_test::runProgram(folder.path(), {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  std::istringstream lines(help.out);
  std::vector<std::string> programCommands;
  bool inCommands = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "commands:") {
      inCommands = true;
    } else if (inCommands && line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
      programCommands.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inCommands && line.empty()) {
      break;
    }
  }
  ASSERT_GE(programCommands.size(), 5u) << help.out;

  const std::vector<ReadmeCommand> commands = readme();
  for (const std::string& name : programCommands) {
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [&](const ReadmeCommand& c) { return c.words.size() > 1 && c.words[1] == name; }))
        << "the README has no example of sorvanta " << name;
  }
}

TEST(ReadmeCommands, RunAsPastedAfterTheDemo) {
  const std::vector<ReadmeCommand> commands = readme();
  ASSERT_FALSE(commands.empty());

  // A fresh clone after ./run demo: the bundled clips where the README names them, and out/.
  const oru::test::TempFolder folder{"sorvanta-readme"};
  fs::create_directories(folder / "assets");
  fs::copy(ORU_ASSETS_DIR "/audio", folder / "assets/audio", fs::copy_options::recursive);
  fs::create_directories(folder / "out");
  const std::set<std::string> clips = entriesOf(folder / "assets");

  for (const ReadmeCommand& command : commands) {
    SCOPED_TRACE(location(command));
    ASSERT_TRUE(command.error.empty()) << "not a plain command: " << command.error;
    ASSERT_FALSE(command.words.empty());
    if (isGui(command)) continue;
    const std::vector<std::string> args(command.words.begin() + 1, command.words.end());
    ProgramChild child(folder.path(), args);
    const std::optional<Result> end = child.wait(kCommandSeconds);
    ASSERT_TRUE(end) << "did not end within " << kCommandSeconds << " s";
    EXPECT_EQ(end->status, 0) << end->err;
    EXPECT_EQ(end->err.find("ERROR"), std::string::npos) << end->err;
    EXPECT_EQ(end->err.find("runtime error"), std::string::npos) << end->err;
  }

  // Outputs go to out/ only; the clips stay as they were.
  EXPECT_EQ(entriesOf(folder / "assets"), clips);
  std::set<std::string> top;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
    top.insert(entry.path().filename().string());
  }
  for (const char* own : {".stdout", ".stderr", "config"}) top.erase(own);  // the child's streams and defaults
  EXPECT_EQ(top, (std::set<std::string>{"assets", "out"}));
  EXPECT_FALSE(fs::is_empty(folder / "out"));
}

}  // namespace
