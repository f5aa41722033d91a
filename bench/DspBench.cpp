// SorvantaDSP::process at 48 kHz stereo on a real clip, flush-to-zero on as the shell renders, in
// 512- and 64-frame blocks. Reports nanoseconds per stereo frame and the real-time factor. The
// ReferenceMath cases run the same settings with the C library's logarithms and powers, the Sse2 cases the
// SSE2 path where the processor offers AVX2, for comparison.
#include "ClipReader.h"

#include <SorvantaDSP.h>
#include <oru/RealTime.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const bench::Clip& metalClip() {
  static const bench::Clip clip = bench::readClip(ORU_ASSETS_DIR "/audio/music_metal.wav");
  return clip;
}

// state.range(0) is the block size in frames.
void runDsp(benchmark::State& state, const oru::SorvantaParams& params, bool referenceMath = false,
            oru::SorvantaDSP::VectorPath path = oru::SorvantaDSP::VectorPath::Avx2) {
  const int block = static_cast<int>(state.range(0));
  const bench::Clip& clip = metalClip();
  const int frames = static_cast<int>(clip.channels[0].size());
  auto dsp = std::make_unique<oru::SorvantaDSP>();
  dsp->prepare(static_cast<float>(clip.sampleRate));
  dsp->useReferenceMath(referenceMath);
  dsp->useVectorPath(path);  // AVX2 where the processor has it
  state.SetLabel(dsp->vectorPath() == oru::SorvantaDSP::VectorPath::Avx2 ? "avx2" : "sse2");
  std::vector<float> outL(block), outR(block);
  float* out[2] = {outL.data(), outR.data()};
  oru::FlushToZeroGuard ftz;

  // Every pass over the clip is timed; the fastest pass gives the figures, since on a shared machine
  // the slower ones measure the neighbours as much as the engine.
  int pos = 0;
  int64_t processed = 0;
  double fastestPass = 1e30;
  auto passStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int n = std::min(block, frames - pos);
    const float* in[2] = {clip.channels[0].data() + pos, clip.channels[1].data() + pos};
    dsp->process(in, out, 2, n, params);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
    processed += n;
    pos += n;
    if (pos >= frames) {
      const auto now = std::chrono::steady_clock::now();
      fastestPass = std::min(fastestPass, std::chrono::duration<double>(now - passStart).count());
      passStart = now;
      pos = 0;
    }
  }
  state.SetItemsProcessed(processed);
  if (fastestPass < 1e30) {
    state.counters["ns_per_frame"] = fastestPass * 1e9 / frames;
    state.counters["realtime_x"] = frames / clip.sampleRate / fastestPass;
  }
}

// The component's defaults.
void BM_DspDefault(benchmark::State& state) { runDsp(state, oru::SorvantaParams{}); }

// Look-ahead, mid/side, auto gain and a 120 Hz detector high-pass.
oru::SorvantaParams featureParams() {
  oru::SorvantaParams p;
  p.lookAhead = true;
  p.midSide = true;
  p.autoGain = true;
  p.scHpfHz = 120.0f;
  return p;
}

void BM_DspFeatures(benchmark::State& state) { runDsp(state, featureParams()); }

// The same with the learn capture running.
void BM_DspAllFeatures(benchmark::State& state) {
  oru::SorvantaParams p = featureParams();
  p.learn = true;
  runDsp(state, p);
}

// The SSE2 path any x86-64 runs, where the processor would take AVX2.
void BM_DspDefaultSse2(benchmark::State& state) {
  runDsp(state, oru::SorvantaParams{}, false, oru::SorvantaDSP::VectorPath::Sse2);
}
void BM_DspFeaturesSse2(benchmark::State& state) {
  runDsp(state, featureParams(), false, oru::SorvantaDSP::VectorPath::Sse2);
}

void BM_DspDefaultReferenceMath(benchmark::State& state) { runDsp(state, oru::SorvantaParams{}, true); }
void BM_DspFeaturesReferenceMath(benchmark::State& state) { runDsp(state, featureParams(), true); }

}  // namespace

BENCHMARK(BM_DspDefault)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspFeatures)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspAllFeatures)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspDefaultSse2)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspFeaturesSse2)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspDefaultReferenceMath)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_DspFeaturesReferenceMath)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
