// sorvanta: loads Sorvanta.component through the component loader, as a host does, and offers its
// commands (info, render, bench, presets, state show, gui, snapshot), --help and --version. Errors are one
// line on stderr; the exit status is 0 for success, 1 for a runtime failure and 2 for a usage error.
#include "Cli.h"
#include "Commands.h"
#include "HostError.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// Every error is one line, whatever a library's description held.
void printError(const char* message) {
  std::string line = message;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "sorvanta: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const host::CommandLine line = host::parseCommandLine(argc, argv);
    switch (line.command) {
      case host::Command::Help:
      case host::Command::Version:
        std::fputs(line.helpText.c_str(), stdout);
        return 0;
      case host::Command::Info:
        return host::runInfo(line);
      case host::Command::Render:
        return host::runRender(line);
      case host::Command::Bench:
        return host::runBench(line);
      case host::Command::Presets:
        return host::runPresets(line);
      case host::Command::StateShow:
        return host::runStateShow(line);
      case host::Command::Gui:
        return host::runGui(line);
      case host::Command::Snapshot:
        return host::runSnapshot(line);
    }
  } catch (const host::HostError& error) {
    printError(error.what());
    return error.exitStatus;
  } catch (const std::bad_alloc&) {
    printError("out of memory");
  } catch (const std::exception& error) {
    printError(error.what());
  }
  return host::kRuntimeFailure;
}
