// The main of the panel benchmarks: they draw text (fontconfig) and build panels (whose controller starts the
// update check), so both are set up here once.
#include <benchmark/benchmark.h>

#include <cstdlib>

// Under the leak checker: fontconfig links its memory by offsets, which the checker cannot follow.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  // No update check over the network from a benchmark.
  setenv("ORU_UPDATE_URL", "none", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
