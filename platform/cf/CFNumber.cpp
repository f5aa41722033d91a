// CFNumber: an immutable integer or floating-point value. Integers are kept as signed 64-bit values and
// floats as doubles, so every value a caller can create is held exactly; reading converts to the asked type
// and says whether the conversion lost anything.
#include "CFObject.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using oru::cf::Object;

// What a CFNumberType stands for on this platform (LP64): integer or float, and its size in bytes.
struct TypeInfo {
  bool isFloat;
  int bytes;
  CFNumberType canonical;  // the fixed-size type a number created as this type reports
};

constexpr TypeInfo kTypes[kCFNumberMaxType + 1] = {
    {false, 0, 0},                       // 0: not a type
    {false, 1, kCFNumberSInt8Type},      // SInt8
    {false, 2, kCFNumberSInt16Type},     // SInt16
    {false, 4, kCFNumberSInt32Type},     // SInt32
    {false, 8, kCFNumberSInt64Type},     // SInt64
    {true, 4, kCFNumberFloat32Type},     // Float32
    {true, 8, kCFNumberFloat64Type},     // Float64
    {false, 1, kCFNumberSInt8Type},      // Char
    {false, 2, kCFNumberSInt16Type},     // Short
    {false, 4, kCFNumberSInt32Type},     // Int
    {false, 8, kCFNumberSInt64Type},     // Long
    {false, 8, kCFNumberSInt64Type},     // LongLong
    {true, 4, kCFNumberFloat32Type},     // Float
    {true, 8, kCFNumberFloat64Type},     // Double
    {false, 8, kCFNumberSInt64Type},     // CFIndex
    {false, 8, kCFNumberSInt64Type},     // NSInteger
    {true, 8, kCFNumberFloat64Type},     // CGFloat
};
static_assert(sizeof(long) == 8 && sizeof(CFIndex) == 8, "the table above assumes LP64");
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == kCFNumberCGFloatType + 1);

const TypeInfo* typeInfo(CFNumberType type) noexcept {
  return type >= 1 && type <= kCFNumberMaxType ? &kTypes[type] : nullptr;
}

// 2^63 as a double: the first double above the SInt64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// True when d is an integer inside the SInt64 range (so the cast below is defined).
bool isInt64(double d) noexcept { return d >= -kTwoTo63 && d < kTwoTo63 && std::trunc(d) == d; }

class Number final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kNumberTypeID;

  Number(CFNumberType canonicalType, SInt64 value) noexcept
      : Object(kTypeID), type(canonicalType), integer(value), real(0) {}
  Number(CFNumberType canonicalType, double value) noexcept
      : Object(kTypeID), type(canonicalType), integer(0), real(value) {}

  CFNumberType numberType() const noexcept { return type; }
  bool isFloat() const noexcept { return kTypes[type].isFloat; }
  SInt64 intValue() const noexcept { return integer; }
  double floatValue() const noexcept { return real; }

  bool equal(const Object& other) const noexcept override {
    const auto& that = static_cast<const Number&>(other);
    if (!isFloat() && !that.isFloat()) return integer == that.integer;
    if (isFloat() && that.isFloat()) return real == that.real || (std::isnan(real) && std::isnan(that.real));
    const double d = isFloat() ? real : that.real;
    const SInt64 i = isFloat() ? that.integer : integer;
    return isInt64(d) && static_cast<SInt64>(d) == i;
  }

  // An integral double hashes as the integer it equals, so equal numbers of either kind hash alike.
  CFHashCode hash() const noexcept override {
    if (!isFloat()) return static_cast<CFHashCode>(integer);
    if (isInt64(real)) return static_cast<CFHashCode>(static_cast<SInt64>(real));
    if (std::isnan(real)) return 0x7FF8000000000000ull;
    return std::bit_cast<CFHashCode>(real);
  }

 private:
  const CFNumberType type;
  const SInt64 integer;
  const double real;
};

// Reads a value of the given size from unaligned memory.
template <typename T>
T load(const void* from) noexcept {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <typename T>
void store(void* to, T value) noexcept {
  std::memcpy(to, &value, sizeof value);
}

// Writes i as a signed integer of the given size, clamped to its range; false when clamped.
bool storeInt(void* to, int bytes, SInt64 i) noexcept {
  const SInt64 lowest = bytes == 8 ? std::numeric_limits<SInt64>::min() : -(SInt64{1} << (8 * bytes - 1));
  const SInt64 highest = bytes == 8 ? std::numeric_limits<SInt64>::max() : (SInt64{1} << (8 * bytes - 1)) - 1;
  const SInt64 clamped = i < lowest ? lowest : (i > highest ? highest : i);
  switch (bytes) {
    case 1: store(to, static_cast<SInt8>(clamped)); break;
    case 2: store(to, static_cast<SInt16>(clamped)); break;
    case 4: store(to, static_cast<SInt32>(clamped)); break;
    default: store(to, clamped); break;
  }
  return clamped == i;
}

// A double as an integer: NaN gives 0, a fraction is truncated toward zero, a value beyond the range is
// clamped. False for all three.
bool storeIntFromDouble(void* to, int bytes, double d) noexcept {
  if (std::isnan(d)) {
    storeInt(to, bytes, 0);
    return false;
  }
  const double whole = std::trunc(d);
  SInt64 i = 0;
  if (whole >= kTwoTo63) {
    i = std::numeric_limits<SInt64>::max();
  } else if (whole < -kTwoTo63) {
    i = std::numeric_limits<SInt64>::min();
  } else {
    i = static_cast<SInt64>(whole);
  }
  const bool inRange = storeInt(to, bytes, i);
  return inRange && isInt64(d) && static_cast<double>(i) == d;
}

// A double as a float, rounded to nearest (infinite beyond the float range); false when that changed it.
bool storeFloat(void* to, double d) noexcept {
  constexpr double kMax = std::numeric_limits<float>::max();
  float f = 0;
  if (std::isnan(d)) {
    f = std::numeric_limits<float>::quiet_NaN();
  } else if (d > kMax || d < -kMax) {
    // Beyond the largest float (or infinite): the cast would be undefined; rounding gives infinity.
    f = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  } else {
    f = static_cast<float>(d);
  }
  store(to, f);
  return std::isnan(d) || static_cast<double>(f) == d;
}

}  // namespace

CFTypeID CFNumberGetTypeID(void) { return Number::kTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  const TypeInfo* info = typeInfo(theType);
  if (!info || !valuePtr) return nullptr;
  try {
    Number* number = nullptr;
    if (info->isFloat) {
      const double d = info->bytes == 4 ? load<float>(valuePtr) : load<double>(valuePtr);
      number = new Number(info->canonical, d);
    } else {
      SInt64 i = 0;
      switch (info->bytes) {
        case 1: i = load<SInt8>(valuePtr); break;
        case 2: i = load<SInt16>(valuePtr); break;
        case 4: i = load<SInt32>(valuePtr); break;
        default: i = load<SInt64>(valuePtr); break;
      }
      number = new Number(info->canonical, i);
    }
    return oru::cf::toRef<CFNumberRef>(number);
  } catch (...) {
    return nullptr;
  }
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const Number* n = oru::cf::as<Number>(number);
  const TypeInfo* info = typeInfo(theType);
  if (!n || !info || !valuePtr) return false;
  if (!info->isFloat) {
    return n->isFloat() ? storeIntFromDouble(valuePtr, info->bytes, n->floatValue())
                        : storeInt(valuePtr, info->bytes, n->intValue());
  }
  if (n->isFloat()) {
    if (info->bytes == 4) return storeFloat(valuePtr, n->floatValue());
    store(valuePtr, n->floatValue());
    return true;
  }
  // An integer as a float: exact when it converts back to itself (2^63 does not fit SInt64, so it never
  // compares equal to an integer).
  const SInt64 i = n->intValue();
  const double d = static_cast<double>(i);
  const bool exact = d < kTwoTo63 && static_cast<SInt64>(d) == i;
  if (info->bytes == 8) {
    store(valuePtr, d);
    return exact;
  }
  return storeFloat(valuePtr, d) && exact;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  const Number* n = oru::cf::as<Number>(number);
  return n ? n->numberType() : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  const Number* n = oru::cf::as<Number>(number);
  return n && n->isFloat();
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  const Number* n = oru::cf::as<Number>(number);
  return n ? kTypes[n->numberType()].bytes : 0;
}
