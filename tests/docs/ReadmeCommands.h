// The sorvanta commands a reader pastes from the README: every line of a fenced code block that starts with
// "build/sorvanta", read into words the way the shell reads them (quotes, backslash escapes and line
// continuations, a "#" comment to the end of the line). Anything the shell would expand or redirect makes
// the command unusable here, and the README should not ask a reader to paste it either.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docs_test {

inline constexpr std::string_view kProgramPath = "build/sorvanta";

struct Words {
  std::vector<std::string> words;
  std::size_t end = 0;  // just past the newline that ended the command, or the text's size
  std::string error;    // empty when the command is plain
};

// The words of the command starting at from, up to the first newline that is neither escaped nor quoted.
inline Words shellWords(std::string_view text, std::size_t from = 0) {
  Words result;
  std::string word;
  bool inWord = false;
  const auto endWord = [&] {
    if (inWord) result.words.push_back(word);
    word.clear();
    inWord = false;
  };
  const auto fail = [&](std::string message, std::size_t at) {
    result.error = std::move(message);
    result.end = text.find('\n', at);
    result.end = result.end == std::string_view::npos ? text.size() : result.end + 1;
    return result;
  };
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++i;
      break;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) return fail("a backslash at the end", i);
      if (text[i + 1] != '\n') {  // an escaped newline joins the lines; any other character stands for itself
        word += text[i + 1];
        inWord = true;
      }
      i += 2;
      continue;
    }
    if (c == ' ' || c == '\t') {
      endWord();
      ++i;
      continue;
    }
    if (c == '#' && !inWord) {  // a comment runs to the end of the line and ends the command
      const std::size_t newline = text.find('\n', i);
      i = newline == std::string_view::npos ? text.size() : newline + 1;
      break;
    }
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return fail("an unterminated ' quote", i);
      word.append(text.substr(i + 1, close - i - 1));
      inWord = true;
      i = close + 1;
      continue;
    }
    if (c == '"') {
      std::size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        if (text[j] == '$' || text[j] == '`') return fail(std::string("an expansion (") + text[j] + ") in quotes", j);
        if (text[j] == '\\' && j + 1 < text.size() && std::string_view("\"\\$`\n").find(text[j + 1]) != std::string_view::npos) {
          if (text[j + 1] != '\n') word += text[j + 1];
          ++j;
        } else {
          word += text[j];
        }
      }
      if (j >= text.size()) return fail("an unterminated \" quote", i);
      inWord = true;
      i = j + 1;
      continue;
    }
    if (std::string_view("|&;<>()$`*?[]{}").find(c) != std::string_view::npos || (c == '~' && !inWord)) {
      return fail(std::string("the shell character ") + c, i);
    }
    word += c;
    inWord = true;
    ++i;
  }
  endWord();
  result.end = i;
  return result;
}

struct ReadmeCommand {
  int line = 0;          // 1-based, where the command starts
  std::string text;      // as written, continuation lines included
  std::vector<std::string> words;  // words[0] is kProgramPath
  std::string error;     // why the command cannot be run as written; empty when it can
};

// Every "build/sorvanta" command in the fenced code blocks of markdown, in order.
inline std::vector<ReadmeCommand> readmeCommands(std::string_view markdown) {
  std::vector<ReadmeCommand> commands;
  bool inFence = false;
  int lineNumber = 0;
  std::size_t at = 0;
  while (at < markdown.size()) {
    const std::size_t newline = markdown.find('\n', at);
    const std::size_t lineEnd = newline == std::string_view::npos ? markdown.size() : newline;
    const std::string_view line = markdown.substr(at, lineEnd - at);
    ++lineNumber;
    const std::size_t indent = line.find_first_not_of(" \t");
    const std::string_view content = indent == std::string_view::npos ? std::string_view() : line.substr(indent);
    if (content.starts_with("```")) {
      inFence = !inFence;
    } else if (inFence && content.starts_with(kProgramPath) &&
               (content.size() == kProgramPath.size() || content[kProgramPath.size()] == ' ')) {
      Words words = shellWords(markdown, at + indent);
      ReadmeCommand command;
      command.line = lineNumber;
      command.text = std::string(markdown.substr(at, words.end - at));
      while (!command.text.empty() && command.text.back() == '\n') command.text.pop_back();
      command.words = std::move(words.words);
      command.error = std::move(words.error);
      // The lines the command went on over belong to it.
      for (char c : command.text) lineNumber += c == '\n';
      commands.push_back(std::move(command));
      at = words.end;
      continue;
    }
    at = newline == std::string_view::npos ? markdown.size() : newline + 1;
  }
  return commands;
}

inline std::optional<std::string> readDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace docs_test
