// Audio data records as the platform publishes them: stream formats, buffer lists, time stamps.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Lays out the plain C records that describe and carry audio. A stream description says how to
// read the bytes a buffer list points to, and a time stamp places them in time. C++ builds check
// three of the record sizes at compile time.
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

typedef struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
} AudioStreamBasicDescription;

enum {
  kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
};

enum {
  kAudioFormatFlagIsFloat = (1u << 0),
  kAudioFormatFlagIsBigEndian = (1u << 1),
  kAudioFormatFlagIsSignedInteger = (1u << 2),
  kAudioFormatFlagIsPacked = (1u << 3),
  kAudioFormatFlagIsAlignedHigh = (1u << 4),
  // Each channel then has its own AudioBuffer, and the per-frame and per-packet byte counts cover
  // one channel: stereo Float32 has 4 bytes per frame here, 8 when interleaved.
  kAudioFormatFlagIsNonInterleaved = (1u << 5),
  kAudioFormatFlagIsNonMixable = (1u << 6),
  // 1 | 8 = 9; the big-endian bit stays clear, so samples are little-endian.
  kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

typedef struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
} AudioBuffer;

// Variable length: mNumberBuffers entries follow in mBuffers.
typedef struct AudioBufferList {
  UInt32 mNumberBuffers;
  // For n buffers allocate offsetof(mBuffers) + n * sizeof(AudioBuffer): two need 8 + 32 = 40
  // bytes, while sizeof the list covers just one.
  AudioBuffer mBuffers[1];
} AudioBufferList;

typedef struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
} SMPTETime;

typedef struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  // Tells which of the fields above hold meaningful values; test the bit before reading one.
  UInt32 mFlags;
  UInt32 mReserved;
} AudioTimeStamp;

enum {
  kAudioTimeStampSampleTimeValid = (1u << 0),
  kAudioTimeStampHostTimeValid = (1u << 1),
};

#ifdef __cplusplus
}
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioBuffer) == 16);
static_assert(sizeof(AudioTimeStamp) == 64);
#endif
