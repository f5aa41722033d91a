// The program's commands. Each prints its result on stdout, warnings on stderr, and throws HostError
// for a failure; the return value is the exit status.
#pragma once

#include "Cli.h"

namespace host {

int runInfo(const CommandLine& line);
int runRender(const CommandLine& line);
int runBench(const CommandLine& line);
int runPresets(const CommandLine& line);
int runStateShow(const CommandLine& line);
int runGui(const CommandLine& line);
int runSnapshot(const CommandLine& line);

}  // namespace host
