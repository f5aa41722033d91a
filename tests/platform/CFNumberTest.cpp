// CFNumber and CFBoolean: exact round trips in every type, conversions that report loss (fractions, range,
// NaN, precision), equality and hashing across integer and float numbers, and the boolean singletons.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using oru::CFRef;

// Checks CFNumber and CFBoolean against tables of values and expected results. make packs a double
// into the byte layout of a number type and creates the object; read takes the number out again,
// possibly as another type, and widens the result to a double that the tests compare with their
// tables. isFloatType and sizeOf choose the layout for both directions, so a wrong answer from
// either would spoil writing and reading alike. Integers that a double cannot carry exactly go
// through makeInt64 instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool isFloatType(CFNumberType type) {
  return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
         type == kCFNumberDoubleType || type == kCFNumberCGFloatType;
}

// The default covers the 64-bit types, including long, CFIndex, NSInteger and CGFloat, which the
// tables below expect to be 8 bytes wide. A new narrower type needs its own case, or make and read
// would copy 8 bytes for it.
size_t sizeOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type: case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: case kCFNumberFloat32Type: case kCFNumberFloatType: return 4;
    default: return 8;
  }
}

// A number of the given type holding value (converted as a C++ cast would).
CFRef<CFNumberRef> make(CFNumberType type, double value) {
  // Aligned to 8 because the bytes are handed over as if they were an object of the chosen type,
  // the widest of which needs that alignment.
  alignas(8) unsigned char bytes[8] = {};
  if (isFloatType(type)) {
    if (sizeOf(type) == 4) {
      const auto f = static_cast<float>(value);
      std::memcpy(bytes, &f, 4);
    } else {
      std::memcpy(bytes, &value, 8);
    }
  } else {
    // This cast is undefined for NaN, infinity and values outside the int64_t range, so such
    // inputs must be given with a float type. The narrowing below keeps just the low bits, so a
    // value must also fit the target type to be stored as given.
    const auto i = static_cast<int64_t>(value);
    switch (sizeOf(type)) {
      case 1: { const auto v = static_cast<int8_t>(i); std::memcpy(bytes, &v, 1); break; }
      case 2: { const auto v = static_cast<int16_t>(i); std::memcpy(bytes, &v, 2); break; }
      case 4: { const auto v = static_cast<int32_t>(i); std::memcpy(bytes, &v, 4); break; }
      default: std::memcpy(bytes, &i, 8); break;
    }
  }
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, bytes));
}

// Takes the integer directly because a double has 53 bits of precision: 2^53 + 1 passed through
// make would arrive as 2^53.
CFRef<CFNumberRef> makeInt64(int64_t value) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}

// exact is what CFNumberGetValue returned. value still matters when exact is false, because a
// lossy conversion is expected to write its truncated, rounded or clamped result.
struct Got {
  bool exact;
  double value;
};

// Reads number as type and widens what was written to a double.
Got read(CFNumberRef number, CFNumberType type) {
  // Zeroed so that a call that writes nothing reads back as 0 and not as indeterminate stack
  // bytes.
  alignas(8) unsigned char bytes[8] = {};
  const bool exact = CFNumberGetValue(number, type, bytes);
  double value = 0;
  if (isFloatType(type)) {
    if (sizeOf(type) == 4) {
      float f;
      std::memcpy(&f, bytes, 4);
      value = f;
    } else {
      std::memcpy(&value, bytes, 8);
    }
  } else {
    switch (sizeOf(type)) {
      case 1: { int8_t v; std::memcpy(&v, bytes, 1); value = v; break; }
      case 2: { int16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
      case 4: { int32_t v; std::memcpy(&v, bytes, 4); value = v; break; }
      // Large values may round here: 2^63 - 1 becomes 2^63. The literal 9223372036854775807.0 in
      // the conversion table rounds the same way, so the two still compare equal.
      default: { int64_t v; std::memcpy(&v, bytes, 8); value = static_cast<double>(v); break; }
    }
  }
  return {exact, value};
}

// Types named after C types are expected to come back as their fixed-size equivalent, so a number
// made as kCFNumberCharType reports kCFNumberSInt8Type.
TEST(CFNumber, EveryTypeRoundTripsAndReportsItsFixedSizeType) {
  struct Case {
    CFNumberType type;
    double value;
    CFNumberType reported;
    CFIndex bytes;
  };
  // Values must survive the trip through double and the row's own type, since they are compared
  // with ==. The Float32 row therefore uses 0.1f: plain 0.1 would be rounded when stored and read
  // back different. 1e12 does not fit in 32 bits, so that row also shows that long is 64 bits
  // wide.
  const Case cases[] = {
      {kCFNumberSInt8Type, -128, kCFNumberSInt8Type, 1},     {kCFNumberSInt16Type, 32767, kCFNumberSInt16Type, 2},
      {kCFNumberSInt32Type, -2147483648.0, kCFNumberSInt32Type, 4},
      {kCFNumberSInt64Type, -9.0e15, kCFNumberSInt64Type, 8}, {kCFNumberFloat32Type, 0.1f, kCFNumberFloat32Type, 4},
      {kCFNumberFloat64Type, 0.1, kCFNumberFloat64Type, 8},  {kCFNumberCharType, 65, kCFNumberSInt8Type, 1},
      {kCFNumberShortType, -7, kCFNumberSInt16Type, 2},      {kCFNumberIntType, 1635083896, kCFNumberSInt32Type, 4},
      {kCFNumberLongType, 1e12, kCFNumberSInt64Type, 8},     {kCFNumberLongLongType, -1, kCFNumberSInt64Type, 8},
      {kCFNumberFloatType, -2.5, kCFNumberFloat32Type, 4},   {kCFNumberDoubleType, 1e-300, kCFNumberFloat64Type, 8},
      {kCFNumberCFIndexType, 42, kCFNumberSInt64Type, 8},    {kCFNumberNSIntegerType, -42, kCFNumberSInt64Type, 8},
      {kCFNumberCGFloatType, 3.25, kCFNumberFloat64Type, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
    const CFRef<CFNumberRef> n = make(c.type, c.value);
    // Stops here on failure, as the calls below need a real number.
    ASSERT_TRUE(n);
    EXPECT_EQ(CFGetTypeID(n.get()), CFNumberGetTypeID());
    EXPECT_EQ(CFNumberGetType(n.get()), c.reported);
    EXPECT_EQ(CFNumberGetByteSize(n.get()), c.bytes);
    EXPECT_EQ(static_cast<bool>(CFNumberIsFloatType(n.get())), isFloatType(c.type));
    const Got got = read(n.get(), c.type);
    EXPECT_TRUE(got.exact);
    EXPECT_EQ(got.value, c.value);
  }
}

TEST(CFNumber, ConversionsConvertAndReportLoss) {
  struct Case {
    CFNumberType from;
    double value;
    CFNumberType to;
    double expected;  // what is written, NaN for NaN
    bool exact;
  };
  // Integer targets clamp and do not wrap: 300 as SInt8 gives 127, where keeping the low byte
  // would give 44. Loss is judged by value, so -0.0 to 0 counts as exact. Infinity is exact as a
  // float, while 1e300 becomes infinity by overflow and is reported as loss.
  const Case cases[] = {
      {kCFNumberSInt32Type, 3, kCFNumberFloat64Type, 3, true},
      {kCFNumberFloat64Type, 3.0, kCFNumberSInt32Type, 3, true},
      {kCFNumberFloat64Type, 3.5, kCFNumberSInt32Type, 3, false},  // truncated toward zero
      {kCFNumberFloat64Type, -3.5, kCFNumberSInt32Type, -3, false},
      {kCFNumberFloat64Type, -0.0, kCFNumberSInt32Type, 0, true},
      {kCFNumberFloat64Type, kNaN, kCFNumberSInt32Type, 0, false},
      {kCFNumberFloat64Type, kNaN, kCFNumberSInt64Type, 0, false},
      {kCFNumberFloat64Type, kInf, kCFNumberSInt64Type, 9223372036854775807.0, false},
      {kCFNumberFloat64Type, -kInf, kCFNumberSInt32Type, -2147483648.0, false},
      {kCFNumberFloat64Type, 1e10, kCFNumberSInt32Type, 2147483647, false},  // clamped
      {kCFNumberFloat64Type, 9223372036854775808.0, kCFNumberSInt64Type, 9223372036854775807.0, false},
      {kCFNumberSInt64Type, 300, kCFNumberSInt8Type, 127, false},
      {kCFNumberSInt64Type, -129, kCFNumberCharType, -128, false},
      {kCFNumberSInt64Type, -5, kCFNumberSInt16Type, -5, true},
      {kCFNumberSInt32Type, 70000, kCFNumberShortType, 32767, false},
      {kCFNumberSInt64Type, 16777217, kCFNumberFloat32Type, 16777216, false},  // 2^24 + 1 has no float
      {kCFNumberSInt64Type, 16777216, kCFNumberFloat32Type, 16777216, true},
      {kCFNumberFloat64Type, 0.1, kCFNumberFloat32Type, 0.1f, false},
      {kCFNumberFloat64Type, 0.5, kCFNumberFloat32Type, 0.5, true},
      {kCFNumberFloat64Type, 1e300, kCFNumberFloat32Type, kInf, false},
      {kCFNumberFloat64Type, -kInf, kCFNumberFloatType, -kInf, true},
      {kCFNumberFloat64Type, kNaN, kCFNumberFloat32Type, kNaN, true},  // NaN is a float value
      {kCFNumberFloat32Type, 0.1f, kCFNumberFloat64Type, 0.1f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " from type " << c.from << " to type " << c.to);
    const CFRef<CFNumberRef> n = make(c.from, c.value);
    const Got got = read(n.get(), c.to);
    EXPECT_EQ(got.exact, c.exact);
    // NaN compares unequal to itself, so EXPECT_EQ could not check it.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got.value));
    } else {
      EXPECT_EQ(got.value, c.expected);
    }
  }
}

TEST(CFNumber, LargeIntegersKeepEveryBitAndReportPrecisionLossAsDouble) {
  // 2^53 + 1 is the smallest positive integer without an exact double, and 2^63 - 1 would round up
  // to 2^63. makeInt64 is needed here because make would lose those bits before the number
  // existed.
  for (const int64_t i : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                          (int64_t{1} << 53) + 1}) {
    SCOPED_TRACE(i);
    const CFRef<CFNumberRef> n = makeInt64(i);
    int64_t back = 0;
    EXPECT_TRUE(CFNumberGetValue(n.get(), kCFNumberSInt64Type, &back));
    EXPECT_EQ(back, i);
    double d = 0;
    // The minimum, -2^63, is a double; the others are not.
    EXPECT_EQ(static_cast<bool>(CFNumberGetValue(n.get(), kCFNumberFloat64Type, &d)),
              i == std::numeric_limits<int64_t>::min());
  }
}

// Equal numbers must hash alike whatever their storage type, or a dictionary keyed by the integer
// 1 could miss a lookup with 1.0. For the 2^63 case, a comparison that first turned the integer
// into a double would round 2^63 - 1 up and wrongly find them equal.
TEST(CFNumber, IntegersAndFloatsCompareAndHashByValue) {
  const CFRef<CFNumberRef> one = make(kCFNumberSInt32Type, 1);
  const CFRef<CFNumberRef> oneDouble = make(kCFNumberFloat64Type, 1.0);
  const CFRef<CFNumberRef> oneFloat = make(kCFNumberFloat32Type, 1.0);
  const CFRef<CFNumberRef> onePointFive = make(kCFNumberFloat64Type, 1.5);
  EXPECT_TRUE(CFEqual(one.get(), oneDouble.get()));
  EXPECT_TRUE(CFEqual(oneFloat.get(), oneDouble.get()));
  EXPECT_EQ(CFHash(one.get()), CFHash(oneDouble.get()));
  EXPECT_EQ(CFHash(one.get()), CFHash(oneFloat.get()));
  EXPECT_FALSE(CFEqual(one.get(), onePointFive.get()));
  // The temporary CFRef lives until the end of the full expression, so the raw pointer from get()
  // stays valid during CFEqual.
  EXPECT_FALSE(CFEqual(make(kCFNumberSInt64Type, 2).get(), one.get()));

  // 2^63 as a double equals no integer (the SInt64 maximum is one below it).
  EXPECT_FALSE(CFEqual(make(kCFNumberFloat64Type, 9223372036854775808.0).get(),
                       makeInt64(std::numeric_limits<int64_t>::max()).get()));

  // NaN equals NaN, so a number is always equal to itself and can be found as a key.
  const CFRef<CFNumberRef> nan1 = make(kCFNumberFloat64Type, kNaN);
  // Made as Float32 so that the NaN comparison also crosses storage sizes.
  const CFRef<CFNumberRef> nan2 = make(kCFNumberFloat32Type, kNaN);
  EXPECT_TRUE(CFEqual(nan1.get(), nan2.get()));
  EXPECT_EQ(CFHash(nan1.get()), CFHash(nan2.get()));
}

TEST(CFNumber, BadArgumentsGiveNullOrFalse) {
  const int32_t value = 7;
  // 0 and kCFNumberMaxType + 1 lie just outside the two ends of the valid type range.
  EXPECT_EQ(CFNumberCreate(nullptr, 0, &value), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberMaxType + 1, &value), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr), nullptr);

  const CFRef<CFNumberRef> n = make(kCFNumberSInt32Type, 7);
  // A marker no successful read of 7 would leave, which shows that the two failing calls below did
  // not write to it.
  int32_t out = -1;
  EXPECT_FALSE(CFNumberGetValue(n.get(), 99, &out));
  EXPECT_FALSE(CFNumberGetValue(nullptr, kCFNumberSInt32Type, &out));
  EXPECT_EQ(out, -1);
  // Another type's object is not a number.
  CFStringRef str = CFSTR("7");
  EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(str), kCFNumberSInt32Type, &out));
  // 0 is no valid number type, as the create call above shows, so it can stand for "not a number".
  EXPECT_EQ(CFNumberGetType(reinterpret_cast<CFNumberRef>(str)), 0);
}

TEST(CFBoolean, TheTwoValuesAreImmortalSingletons) {
  ASSERT_NE(kCFBooleanTrue, nullptr);
  ASSERT_NE(kCFBooleanFalse, nullptr);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
  EXPECT_NE(CFBooleanGetTypeID(), CFNumberGetTypeID());
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
  EXPECT_TRUE(CFEqual(kCFBooleanTrue, kCFBooleanTrue));

  // Releasing more often than retaining must not free them.
  const CFIndex count = CFGetRetainCount(kCFBooleanTrue);
  // These releases and the retain below are deliberately unbalanced. That is harmless only because
  // the singletons ignore reference counting, which the unchanged count confirms.
  for (int i = 0; i < 3; ++i) CFRelease(kCFBooleanTrue);
  CFRetain(kCFBooleanFalse);
  EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), count);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));

  // Not the number 1.
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, make(kCFNumberSInt32Type, 1).get()));
  // The object's type decides here, not its value: a CFNumber holding 1 still reads as false.
  EXPECT_FALSE(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(make(kCFNumberSInt32Type, 1).get())));
}

}  // namespace
