// The Core Foundation subset this system uses, declared with the platform's names so that the code above
// reads as it would on macOS. Objects are reference counted and follow the create rule: a function with
// Create or Copy in its name returns a reference the caller must CFRelease. Strings are UTF-8 inside.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define CF_EXPORT extern __attribute__((visibility("default")))
#else
#define CF_EXPORT extern
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef int32_t OSStatus;

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef const void* CFTypeRef;

// What a lookup or size function returns when there is no answer.
static const CFIndex kCFNotFound = -1;

typedef struct CFRange {
  CFIndex location;
  CFIndex length;
} CFRange;

// Allocators exist only as a parameter the platform's signatures carry; pass NULL (the default).
typedef const struct CFAllocatorOpaque* CFAllocatorRef;
#define kCFAllocatorDefault ((CFAllocatorRef)NULL)

typedef const struct CFStringOpaque* CFStringRef;
typedef struct CFStringOpaque* CFMutableStringRef;
typedef const struct CFArrayOpaque* CFArrayRef;
typedef struct CFArrayOpaque* CFMutableArrayRef;
typedef const struct CFDictionaryOpaque* CFDictionaryRef;
typedef struct CFDictionaryOpaque* CFMutableDictionaryRef;
typedef const struct CFURLOpaque* CFURLRef;

// Object model --------------------------------------------------------------------------------------------
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);              // cf must not be NULL; returns cf
CF_EXPORT void CFRelease(CFTypeRef cf);                  // cf must not be NULL; frees at the last reference
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);     // same object, or equal value of the same type
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);

// Strings -------------------------------------------------------------------------------------------------
typedef UInt32 CFStringEncoding;
enum {
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUTF8 = 0x08000100,
};

CF_EXPORT CFTypeID CFStringGetTypeID(void);
// NULL when cStr is NULL or is not valid in the encoding (ASCII and UTF-8 are accepted).
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
CF_EXPORT CFIndex CFStringGetLength(CFStringRef str);    // in UTF-16 code units, as on the platform
// Copies the text with a terminating zero; false when it does not fit (buffer then holds nothing usable).
CF_EXPORT Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The string's own zero-terminated UTF-8 bytes (valid while the string lives), or NULL for other encodings.
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
// Bytes that length UTF-16 units can take in the encoding, without the terminating zero; kCFNotFound for an
// unsupported encoding, a negative length or an overflow.
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// A constant string that lives for the whole process (never freed by CFRelease), one object per distinct
// text; thread-safe. NULL when cStr is NULL or not valid UTF-8.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// Arrays --------------------------------------------------------------------------------------------------
typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct CFArrayCallBacks {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;

// Retains and releases its elements as CF objects.
CF_EXPORT const CFArrayCallBacks kCFTypeArrayCallBacks;

CF_EXPORT CFTypeID CFArrayGetTypeID(void);
// callBacks NULL: the elements are plain pointers, neither retained nor released.
CF_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                                   const CFArrayCallBacks* callBacks);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFArrayCallBacks* callBacks);
CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);

#ifdef __cplusplus
}
#endif
