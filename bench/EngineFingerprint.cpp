// Prints a fingerprint (FNV-1a over every output sample, the meters after every block and the final
// learn block) of the engine on each bundled clip under a matrix of settings.
//
//   sorvanta_fingerprint              the engine as it renders (fast logarithms and powers)
//   sorvanta_fingerprint --reference  with the C library's logarithms and powers
//   sorvanta_fingerprint --sse2       on the SSE2 path where the processor would take AVX2 (with either)
//
// A speed change must leave every line of the --reference output unchanged: run it before and after
// and compare. The default output changes whenever the approximations do. Both vector paths print the
// same lines.
#include "ClipReader.h"

#include <SorvantaDSP.h>
#include <oru/RealTime.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Variant {
  const char* name;
  int channels;
  int block;
  void (*apply)(oru::SorvantaParams&);
  float rate = 0;  // the rate the engine is prepared at; 0: the clip's
};

const Variant kVariants[] = {
    {"default", 2, 512, [](oru::SorvantaParams&) {}},
    {"all-features", 2, 512,
     [](oru::SorvantaParams& p) {
       p.lookAhead = p.midSide = p.autoGain = p.learn = true;
       p.scHpfHz = 120;
     }},
    {"unlinked", 2, 512,
     [](oru::SorvantaParams& p) {
       p.stereoLink = false;
       p.threshold = -30;
       p.ratio = 4;
     }},
    {"mono-auto-gain", 1, 512, [](oru::SorvantaParams& p) { p.autoGain = true; }},
    {"delta-hard-knee", 2, 512,
     [](oru::SorvantaParams& p) {
       p.delta = true;
       p.kneeDb = 0;
     }},
    {"parallel-37", 2, 37,
     [](oru::SorvantaParams& p) {
       p.mixPct = 50;
       p.outputDb = 3;
       p.autoRelease = false;
     }},
    {"limit-learn", 2, 512,
     [](oru::SorvantaParams& p) {
       p.autoGain = p.learn = true;
       p.threshold = -35;
       p.ratio = 20;
     }},
    {"fast-1", 2, 1,
     [](oru::SorvantaParams& p) {
       p.scHpfHz = 20;
       p.peakCrestDb = -3;
       p.attackMs = 0.1f;
     }},
    {"mid-side-auto", 2, 512,
     [](oru::SorvantaParams& p) {
       p.midSide = p.autoGain = true;
       p.stereoLink = false;
       p.mixPct = 99.995f;
     }},
    // Rates at which the delay (24 and 3 frames) and the detector window (40 and 5) are shorter than the
    // processor's 32-frame chunks.
    {"at-8k-hpf", 2, 512, [](oru::SorvantaParams& p) { p.scHpfHz = 120; }, 8000},
    {"at-1k-7", 2, 7,
     [](oru::SorvantaParams& p) {
       p.lookAhead = true;
       p.threshold = -30;
     },
     1000},
};

struct Fnv {
  uint64_t hash = 1469598103934665603ull;
  void add(const void* data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
  }
};

uint64_t fingerprint(const bench::Clip& clip, const Variant& v, bool reference, bool sse2) {
  oru::SorvantaParams params;
  v.apply(params);
  auto dsp = std::make_unique<oru::SorvantaDSP>();
  dsp->prepare(v.rate > 0 ? v.rate : static_cast<float>(clip.sampleRate));
  dsp->useReferenceMath(reference);
  if (sse2) dsp->useVectorPath(oru::SorvantaDSP::VectorPath::Sse2);
  const size_t frames = clip.channels[0].size();
  std::vector<float> outL(frames), outR(frames);
  Fnv fnv;
  oru::FlushToZeroGuard ftz;
  for (size_t pos = 0; pos < frames; pos += v.block) {
    const int n = static_cast<int>(std::min<size_t>(v.block, frames - pos));
    const float* in[2] = {clip.channels[0].data() + pos, clip.channels.back().data() + pos};
    float* out[2] = {outL.data() + pos, outR.data() + pos};
    dsp->process(in, out, v.channels, n, params);
    const float meters[] = {dsp->inputPeak(0), dsp->inputPeak(1), dsp->outputPeak(), dsp->outputMeanSquare(),
                            dsp->loudnessMeanSquare(), dsp->gainReductionDb(0), dsp->gainReductionDb(1),
                            static_cast<float>(dsp->overHoldSamples(0)), dsp->detectorLevelDb(),
                            dsp->matchGain(), dsp->makeupGainDb()};
    fnv.add(meters, sizeof meters);
  }
  fnv.add(outL.data(), frames * sizeof(float));
  if (v.channels > 1) fnv.add(outR.data(), frames * sizeof(float));
  std::vector<unsigned char> learn(contract::kLearnBlockSize);
  dsp->copyLearnBlock(learn.data());
  fnv.add(learn.data(), learn.size());
  return fnv.hash;
}

}  // namespace

int main(int argc, char** argv) {
  bool reference = false, sse2 = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reference") == 0) {
      reference = true;
    } else if (std::strcmp(argv[i], "--sse2") == 0) {
      sse2 = true;
    } else {
      std::fprintf(stderr, "usage: %s [--reference] [--sse2]\n", argv[0]);
      return 2;
    }
  }
  for (const char* name : {"drums_groove", "hit_snare", "music_metal", "pad_chorus"}) {
    const bench::Clip clip = bench::readClip(std::string(ORU_ASSETS_DIR "/audio/") + name + ".wav");
    for (const Variant& v : kVariants)
      std::printf("%-14s %-16s %016llx\n", name, v.name,
                  static_cast<unsigned long long>(fingerprint(clip, v, reference, sse2)));
  }
}
