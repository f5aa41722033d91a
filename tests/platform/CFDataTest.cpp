// CFData: copying at creation, appending (with a limit, and from its own bytes), mutability, equality and
// hashing by content.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <cstring>
#include <vector>

namespace {

using oru::CFRef;

// Copies the contents out so that they can be compared as a vector. Empty data may report a null
// byte pointer, which becomes an empty vector.
std::vector<UInt8> bytesOf(CFDataRef data) {
  const UInt8* p = CFDataGetBytePtr(data);
  return p ? std::vector<UInt8>(p, p + CFDataGetLength(data)) : std::vector<UInt8>{};
}

// The source is changed after creation, so a data object that merely pointed at it would show the
// X. The zero bytes inside show that the length counts and no terminator is looked for.
TEST(CFData, CreateCopiesTheBytes) {
  UInt8 source[] = {'O', 'R', 'U', 'p', 0, 0, 0, 1};
  const CFRef<CFDataRef> data(CFDataCreate(nullptr, source, sizeof source));
  ASSERT_TRUE(data);
  EXPECT_EQ(CFGetTypeID(data.get()), CFDataGetTypeID());
  source[0] = 'X';
  EXPECT_EQ(bytesOf(data.get()), (std::vector<UInt8>{'O', 'R', 'U', 'p', 0, 0, 0, 1}));

  // Null bytes are accepted with a length of 0, while the null with length 4 further down is
  // refused.
  const CFRef<CFDataRef> empty(CFDataCreate(nullptr, nullptr, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFDataGetLength(empty.get()), 0);
  EXPECT_EQ(CFDataGetBytePtr(empty.get()), nullptr);

  EXPECT_EQ(CFDataCreate(nullptr, source, -1), nullptr);
  EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
}

TEST(CFData, MutableDataGrowsByAppendsAndCanBeWrittenInPlace) {
  // A capacity of 0 means no limit, so the buffer can grow to the 3000 bytes appended below.
  const CFRef<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
  ASSERT_TRUE(data);
  std::vector<UInt8> expected;
  for (int i = 0; i < 1000; ++i) {
    // The counter is spread over two bytes so that chunks differ: i = 300 gives 0x2C, 0x01, 0xAB.
    // A lost or misplaced chunk then shows in the comparison.
    const UInt8 chunk[3] = {static_cast<UInt8>(i), static_cast<UInt8>(i >> 8), 0xAB};
    CFDataAppendBytes(data.get(), chunk, 3);
    expected.insert(expected.end(), chunk, chunk + 3);
  }
  EXPECT_EQ(bytesOf(data.get()), expected);

  // The pointer is good for writing until an append moves the buffer, so it is used before the
  // next one and not after.
  UInt8* p = CFDataGetMutableBytePtr(data.get());
  ASSERT_NE(p, nullptr);
  p[0] = 0x42;
  EXPECT_EQ(CFDataGetBytePtr(data.get())[0], 0x42);

  // Appending part of itself: the source moves when the buffer grows.
  const CFIndex before = CFDataGetLength(data.get());
  CFDataAppendBytes(data.get(), CFDataGetBytePtr(data.get()), before);
  // The length goes from 3000 to 6000, and the two halves must match byte for byte.
  ASSERT_EQ(CFDataGetLength(data.get()), 2 * before);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + before,
                        static_cast<size_t>(before)),
            0);
}

TEST(CFData, ImmutableDataAndTheCapacityLimitRefuseAppends) {
  const UInt8 bytes[] = {1, 2, 3, 4, 5};
  const CFRef<CFDataRef> fixed(CFDataCreate(nullptr, bytes, 5));
  // A caller that casts the constness away still cannot change it.
  CFDataAppendBytes(const_cast<CFMutableDataRef>(fixed.get()), bytes, 5);
  EXPECT_EQ(CFDataGetLength(fixed.get()), 5);
  // Null is how immutable data refuses direct writing.
  EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(fixed.get())), nullptr);

  // Here the capacity is a hard limit of 4. 3 + 2 = 5 bytes is refused as a whole, with no partial
  // copy, while 3 + 1 = 4 fits exactly.
  const CFRef<CFMutableDataRef> limited(CFDataCreateMutable(nullptr, 4));
  CFDataAppendBytes(limited.get(), bytes, 3);
  CFDataAppendBytes(limited.get(), bytes, 2);  // would pass the limit: nothing appended
  EXPECT_EQ(CFDataGetLength(limited.get()), 3);
  CFDataAppendBytes(limited.get(), bytes + 4, 1);
  EXPECT_EQ(bytesOf(limited.get()), (std::vector<UInt8>{1, 2, 3, 5}));

  EXPECT_EQ(CFDataCreateMutable(nullptr, -1), nullptr);
}

// One side is immutable and the other mutable, so equality must depend on the bytes and not on how
// the object was made.
TEST(CFData, EqualityAndHashFollowTheContent) {
  const UInt8 a[] = {1, 2, 3};
  const UInt8 b[] = {1, 2, 4};
  const CFRef<CFDataRef> x(CFDataCreate(nullptr, a, 3));
  const CFRef<CFMutableDataRef> y(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(y.get(), a, 3);
  EXPECT_TRUE(CFEqual(x.get(), y.get()));
  EXPECT_EQ(CFHash(x.get()), CFHash(y.get()));
  EXPECT_FALSE(CFEqual(x.get(), CFRef<CFDataRef>(CFDataCreate(nullptr, b, 3)).get()));
  // A shorter prefix of the same bytes is unequal, so the length is compared too.
  EXPECT_FALSE(CFEqual(x.get(), CFRef<CFDataRef>(CFDataCreate(nullptr, a, 2)).get()));

  // Blobs that differ only past the hashed prefix are still unequal.
  std::vector<UInt8> big(4096, 7);
  const CFRef<CFDataRef> p(CFDataCreate(nullptr, big.data(), 4096));
  // Changes the last of the 4096 bytes. p already has its own copy and keeps the 7 there.
  big.back() = 8;
  const CFRef<CFDataRef> q(CFDataCreate(nullptr, big.data(), 4096));
  EXPECT_FALSE(CFEqual(p.get(), q.get()));
}

}  // namespace
