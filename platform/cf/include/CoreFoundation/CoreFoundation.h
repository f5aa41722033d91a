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

// Numbers -------------------------------------------------------------------------------------------------
// A number keeps the value it was created with exactly (as a signed 64-bit integer or a double) and reports
// the fixed-size type it was created as: Char gives SInt8, Short SInt16, Int SInt32, Long, LongLong, CFIndex
// and NSInteger SInt64, Float Float32, Double and CGFloat Float64. Numbers compare by value across types
// (CFEqual of the integer 1 and the double 1.0 is true; NaN equals NaN).
typedef const struct CFNumberOpaque* CFNumberRef;
typedef CFIndex CFNumberType;
enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,
  kCFNumberMaxType = 16,
};

CF_EXPORT CFTypeID CFNumberGetTypeID(void);
// valuePtr points to a value of theType. NULL for an unknown type or a NULL valuePtr.
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr);
// Writes the value converted to theType into valuePtr. False when the conversion loses anything (a
// fraction, a value out of range, NaN or infinity into an integer, a double without an exact float);
// the converted value is written all the same (truncated toward zero, or clamped, for integers).
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
CF_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
CF_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
CF_EXPORT CFIndex CFNumberGetByteSize(CFNumberRef number);

// Booleans ------------------------------------------------------------------------------------------------
// Two immortal objects; every boolean is one of them, so they compare by address as well.
typedef const struct CFBooleanOpaque* CFBooleanRef;
CF_EXPORT const CFBooleanRef kCFBooleanTrue;
CF_EXPORT const CFBooleanRef kCFBooleanFalse;
CF_EXPORT CFTypeID CFBooleanGetTypeID(void);
CF_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Data ----------------------------------------------------------------------------------------------------
typedef const struct CFDataOpaque* CFDataRef;
typedef struct CFDataOpaque* CFMutableDataRef;
CF_EXPORT CFTypeID CFDataGetTypeID(void);
// Copies length bytes. NULL for a negative length or NULL bytes with a positive length.
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
// capacity 0 means unbounded; a positive capacity is the most the data may ever hold.
CF_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CF_EXPORT void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length);
CF_EXPORT CFIndex CFDataGetLength(CFDataRef theData);
// The data's own bytes, valid until it changes or dies (NULL when empty).
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef theData);
CF_EXPORT UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData);

// Dictionaries --------------------------------------------------------------------------------------------
// Immutable objects may be used from any thread; a mutable dictionary or data object (like a mutable array)
// must not be read while another thread changes it.
typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct CFDictionaryKeyCallBacks {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

// Keys retained and compared with CFEqual and CFHash (strings by content).
CF_EXPORT const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
// The same, except that a string key is copied rather than retained (our strings are immutable, so the
// copy is a retain).
CF_EXPORT const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
CF_EXPORT const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CF_EXPORT CFTypeID CFDictionaryGetTypeID(void);
// NULL callbacks: plain pointers, compared by address, neither retained nor released. A later duplicate
// key in keys replaces the earlier one's value.
CF_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values,
                                             CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                             const CFDictionaryValueCallBacks* valueCallBacks);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                           const CFDictionaryKeyCallBacks* keyCallBacks,
                                                           const CFDictionaryValueCallBacks* valueCallBacks);
// A mutable dictionary with the same callbacks, keys and values (retained again, not copied deeply).
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                               CFDictionaryRef theDict);
CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
// Borrowed (get rule); NULL when the key is absent.
CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
CF_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value);
CF_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key);
// Adds or replaces; replacing keeps the original key object and releases the old value.
CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
// Adds only when the key is absent.
CF_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key);
// Borrowed keys and values in insertion order (a replaced value keeps its key's place; removal closes the
// gap). Either array may be NULL; each must have room for CFDictionaryGetCount entries.
CF_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values);

// URLs ----------------------------------------------------------------------------------------------------
// File URLs only: an absolute POSIX path (a relative path is made absolute against the working directory
// at creation), with no base URL. A directory URL's string ends in "/". Immutable, so any thread.
typedef CFIndex CFURLPathStyle;
enum {
  kCFURLPOSIXPathStyle = 0,
};

CF_EXPORT CFTypeID CFURLGetTypeID(void);
// buffer holds bufLen bytes of a path (no terminating zero needed; a zero byte ends the path early). NULL
// for an empty path.
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                           CFIndex bufLen, Boolean isDirectory);
// NULL for a style other than POSIX or an empty path.
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                                 CFURLPathStyle pathStyle, Boolean isDirectory);
// The parent folder as a directory URL; the root stays the root.
CF_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
// pathComponent may hold several components ("Contents/Info.plist"). NULL for an empty component.
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                                         CFStringRef pathComponent, Boolean isDirectory);
// Copies the path with a terminating zero (no trailing "/" except for the root); false when it does not
// fit. resolveAgainstBase has no effect (there are no base URLs).
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                                   CFIndex maxBufLen);
// The path as for CFURLGetFileSystemRepresentation; NULL for a style other than POSIX or a path that is not
// UTF-8.
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
CF_EXPORT CFStringRef CFURLCopyScheme(CFURLRef anURL);  // "file"
// "/" for the root.
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// The text after the last component's last ".", or NULL when it has none (a leading dot does not count).
CF_EXPORT CFStringRef CFURLCopyPathExtension(CFURLRef url);
// "file:///..." with the path percent-encoded, borrowed: valid while the URL lives.
CF_EXPORT CFStringRef CFURLGetString(CFURLRef anURL);

// Time ----------------------------------------------------------------------------------------------------
// Seconds since 1 January 2001 00:00:00 UTC.
typedef double CFAbsoluteTime;
typedef double CFTimeInterval;
// The wall clock, any thread.
CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// Errors --------------------------------------------------------------------------------------------------
// What a failed property-list conversion reports when asked: a code and a one-line description.
typedef const struct CFErrorOpaque* CFErrorRef;
CF_EXPORT CFTypeID CFErrorGetTypeID(void);
CF_EXPORT CFIndex CFErrorGetCode(CFErrorRef err);
CF_EXPORT CFStringRef CFErrorCopyDescription(CFErrorRef err);  // caller releases

// Property lists ------------------------------------------------------------------------------------------
// A property list is a tree of dictionaries (string keys), arrays, strings, numbers, booleans and data.
typedef CFTypeRef CFPropertyListRef;
typedef unsigned long CFOptionFlags;
typedef CFIndex CFPropertyListFormat;
enum {
  kCFPropertyListOpenStepFormat = 1,
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200,
};
typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
  kCFPropertyListImmutable = 0,
  kCFPropertyListMutableContainers = 1,
  kCFPropertyListMutableContainersAndLeaves = 2,
};
// The codes a property-list CFError carries.
enum {
  kCFPropertyListReadCorruptError = 3840,
  kCFPropertyListWriteStreamError = 3851,
};

// Parses XML or binary property-list bytes; the caller releases the result. options is a
// CFPropertyListMutabilityOptions: with mutable containers, dictionaries and arrays come back mutable;
// with mutable leaves, data does too (strings stay immutable). format, when not NULL, receives the input's
// format. Integers come back as SInt64 numbers, reals as Float64, booleans as the two singletons. Values
// this layer has no type for (dates, binary UIDs and nulls) are left out of their container. On failure
// (malformed input, such a value at the top, text that is not UTF-8 or holds U+0000, more than 512 levels
// of nesting, binary input whose shared objects would expand past 2^21 objects or 256 MiB beyond its own
// size) returns NULL and, when error is not NULL, sets *error to a new CFError (code
// kCFPropertyListReadCorruptError) the caller releases. On success *error is untouched. Any thread.
CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data,
                                                         CFOptionFlags options, CFPropertyListFormat* format,
                                                         CFErrorRef* error);
// Writes plist as XML or binary (format), dictionary keys sorted by their UTF-8 bytes as the platform
// does, integers as signed 64-bit values; options must be 0. The caller releases the result. NULL with
// *error set (as above, code kCFPropertyListWriteStreamError) for the OpenStep format or a tree that is not
// a valid property list: a non-string key, a string holding U+0000, an object of another type, a container
// that does not retain its elements (made without the CF type callbacks), more than 512 levels (a cycle).
CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                             CFPropertyListFormat format, CFOptionFlags options,
                                             CFErrorRef* error);
// True when plist is a tree that CFPropertyListCreateData can write in format.
CF_EXPORT Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);

#ifdef __cplusplus
}
#endif
