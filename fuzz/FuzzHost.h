// What the fuzz targets add to the in-process host harness: how a finding ends the run (the harness's
// faults are findings too), the trace of a target's calls, and the product opened as the component loader
// opens it, a failure to open being a finding. Everything here runs on the fuzzer's one thread.
#pragma once

#include "HostHarness.h"
#include <Sorvanta.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

using oru::test::drainMainQueue;
using oru::test::HostBuffers;
using oru::test::InputFeed;
using oru::test::RenderOnlyRecord;
using oru::test::sampleTime;

// Ends the run with a message that names what was wrong: libFuzzer saves the input that got here.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void finding(const char* format, ...) {
  std::fprintf(stderr, "\nFUZZ FINDING: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

inline const bool kHarnessFaultsAreFindings = [] {
  oru::test::gHostFaultReporter = [](const char* message) { finding("%s", message); };
  return true;
}();

// With SORVANTA_FUZZ_TRACE set, a target describes each call it makes on stderr: how a saved input is
// read when a finding needs explaining.
inline bool tracing() {
  static const bool on = std::getenv("SORVANTA_FUZZ_TRACE") != nullptr;
  return on;
}
__attribute__((format(printf, 1, 2))) inline void trace(const char* format, ...) {
  if (!tracing()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
}

// One open instance of the product, with the identity its bundle announces and a type chosen by the
// target. Closing runs the main queue first, so that no announcement outlives the instance it names.
class Unit : public oru::test::FactoryInstance<Sorvanta> {
 public:
  explicit Unit(OSType type = kAudioUnitType_Effect) : FactoryInstance(oru::test::productDescription(type)) {
    if (const OSStatus status = openResult(); status != noErr) finding("Open failed with %d", static_cast<int>(status));
  }
  ~Unit() { oru::test::drainMainQueue(); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
};

}  // namespace fuzz
