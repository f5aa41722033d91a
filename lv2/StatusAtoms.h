// The conversation between the LV2 panel and its plug-in over the atom port pair: the panel asks, in the
// control port's sequence, while it needs the render status or the learn block; the plug-in answers each
// request from its next run, in the notify port's sequence. Both sides are ours, so the URIs are the
// product's, under its base URI. Nothing else crosses: the controls and meters travel as control ports.
//
//   request   UI -> plug-in   atom:Object, otype kRequestType; property kWantsLearn, atom:Bool (optional,
//                             false when absent): the learn block is wanted too
//   status    plug-in -> UI   atom:Object, otype kStatusType; kRenderCount atom:Long (the render status's
//                             count), kBypassed atom:Bool
//   learn     plug-in -> UI   atom:Object, otype kLearnType; kLearnBlock atom:Chunk of
//                             contract::kLearnBlockSize bytes, the learn property's bytes
//
// A request is answered once, with a status and, when asked for, a learn block; requests that arrive in
// the same run are answered together. An answer that does not fit the notify buffer is left out.
#pragma once

#include "Ports.h"

#include <LearnBlock.h>

#include <cstdint>

namespace oru::lv2 {

// The atom ports follow the audio ports.
constexpr uint32_t controlAtomPort(unsigned channels) { return kFirstAudioPort + 2 * channels; }
constexpr uint32_t notifyAtomPort(unsigned channels) { return controlAtomPort(channels) + 1; }

inline constexpr AudioPortName kControlAtomPortName{"control", "Panel requests"};
inline constexpr AudioPortName kNotifyAtomPortName{"notify", "Panel answers"};

// Suffixes of the product's base URI.
inline constexpr const char* kRequestType = "#PanelRequest";
inline constexpr const char* kWantsLearn = "#wantsLearn";
inline constexpr const char* kStatusType = "#RenderStatus";
inline constexpr const char* kRenderCount = "#renderCount";
inline constexpr const char* kBypassed = "#bypassed";
inline constexpr const char* kLearnType = "#Learn";
inline constexpr const char* kLearnBlock = "#learnBlock";

// The notify port's declared minimum buffer: a status and a learn block with their atom headers, with room
// to spare; a power of two, as hosts like it.
inline constexpr uint32_t kNotifyMinimumSize = 65536;
static_assert(kNotifyMinimumSize > contract::kLearnBlockSize + 256);

}  // namespace oru::lv2
