// The Core Foundation object model and CFString: reference counts across threads, type IDs, equality and
// hashing, UTF-8 validation and length in UTF-16 units, C-string round trips and constant strings.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using oru::CFRef;

// CFRef takes over the reference that the Create call returns, so callers hold exactly one and
// release it by leaving scope. A failed creation gives an empty CFRef, which tests as false.
CFRef<CFStringRef> makeString(const char* text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

// Copies the text out through CFStringGetCString, a different way from the direct pointer that
// some tests also read. Failure comes back as a marker that matches no expected text, so it shows
// as an ordinary mismatch.
std::string roundTrip(CFStringRef str) {
  // The maximum leaves out the terminator, hence the extra byte: "mix" has 3 units, so 3 * 3 + 1 =
  // 10 bytes. An empty string still gets a one-byte buffer.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  if (!CFStringGetCString(str, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)) {
    return "<failed>";
  }
  // The return type turns the pointer into a std::string, copying the text before the vector is
  // destroyed.
  return buffer.data();
}

TEST(CFObject, RetainAndReleaseCountReferences) {
  CFStringRef str = CFStringCreateWithCString(nullptr, "count", kCFStringEncodingUTF8);
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(CFGetRetainCount(str), 1);
  // CFRetain hands back its argument, which lets the next test retain and store a reference in one
  // expression.
  EXPECT_EQ(CFRetain(str), str);
  EXPECT_EQ(CFGetRetainCount(str), 2);
  CFRelease(str);
  EXPECT_EQ(CFGetRetainCount(str), 1);
  CFRelease(str);  // the last reference: freed (a leak or a second free shows under the sanitizer)
}

TEST(CFObject, ConcurrentRetainsAndReleasesBalance) {
  CFRef<CFStringRef> str = makeString("shared");
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The lambda borrows str by reference, so the threads have to be joined before str leaves
    // scope. With 8 * 20000 = 160000 pairs, a count updated without atomics would be likely to
    // lose an update and end at something other than 1, or reach zero early.
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CFRetain(str.get());
        CFRelease(str.get());
      }
    });
  }
  // Hand whole references to other threads too: each releases the one it was given.
  for (int t = 0; t < kThreads; ++t) {
    // The retain happens here, before the thread exists, so the new thread already owns what it
    // releases. The lambda captures ref by value because this variable ends with the iteration.
    CFStringRef ref = static_cast<CFStringRef>(CFRetain(str.get()));
    threads.emplace_back([ref] { CFRelease(ref); });
  }
  // Joining first means no retain or release is still under way when the count is read, and a
  // std::thread destroyed while joinable would terminate the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CFGetRetainCount(str.get()), 1);
}

TEST(CFObject, TypeIDsAreDistinctAndNonZero) {
  CFRef<CFStringRef> str = makeString("x");
  // A count of zero needs no value pointer. The empty array serves as an object of a second type
  // to compare with the string.
  CFRef<CFArrayRef> array(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  EXPECT_EQ(CFGetTypeID(str.get()), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(array.get()), CFArrayGetTypeID());
  EXPECT_NE(CFStringGetTypeID(), CFArrayGetTypeID());
  EXPECT_NE(CFStringGetTypeID(), 0u);
  EXPECT_NE(CFArrayGetTypeID(), 0u);
}

TEST(CFObject, EqualityIsByValueWithinOneTypeOnly) {
  CFRef<CFStringRef> a = makeString("gain");
  CFRef<CFStringRef> b = makeString("gain");
  CFRef<CFStringRef> c = makeString("Gain");
  CFRef<CFArrayRef> empty(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  // Two separate objects are needed here; were they the same one, the equality below could pass on
  // pointer identity alone.
  ASSERT_NE(a.get(), b.get());
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  // Equal objects have to hash alike, or a hashed collection could miss a key that CFEqual would
  // match.
  EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
  EXPECT_FALSE(CFEqual(a.get(), c.get()));
  EXPECT_FALSE(CFEqual(a.get(), empty.get()));
  // A null second argument counts as unequal to the string and does not crash.
  EXPECT_FALSE(CFEqual(a.get(), nullptr));
  EXPECT_TRUE(CFEqual(a.get(), a.get()));
}

TEST(CFString, RoundTripsUTF8AndCountsUTF16Units) {
  struct Case {
    const char* text;
    CFIndex utf16Units;
  };
  // A hex escape in a literal takes in every hex digit that follows, so the text after one has to
  // begin with something else, as the 's' and the space do here. The last case adds one unit for
  // U+FFFF and two for U+10FFFF.
  const Case cases[] = {
      {"", 0},
      {"THRESHOLD", 9},
      {"\xC2\xB5s", 2},                     // µs: two bytes, one unit
      {"\xE2\x88\x9E dB", 4},               // ∞ dB: three bytes, one unit
      {"\xF0\x9F\x8E\x9A", 2},              // U+1F39A, a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 3},  // U+FFFF and U+10FFFF, the largest of their lengths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFRef<CFStringRef> str = makeString(c.text);
    ASSERT_TRUE(str);
    EXPECT_EQ(CFStringGetLength(str.get()), c.utf16Units);
    EXPECT_EQ(roundTrip(str.get()), c.text);
    // The direct pointer has to be available for non-ASCII text as well; a null result would fail
    // this comparison.
    EXPECT_STREQ(CFStringGetCStringPtr(str.get(), kCFStringEncodingUTF8), c.text);
  }
}

TEST(CFString, RejectsInvalidUTF8) {
  const char* const invalid[] = {
      "\x80",              // continuation byte first
      "a\xC2",             // cut two-byte sequence
      "\xE2\x88",          // cut three-byte sequence
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/', three bytes
      "\xF0\x82\x82\xAC",  // overlong euro sign, four bytes
      "\xED\xA0\x80",      // U+D800, a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFF",
      "ok\xC3(",  // lead byte followed by a non-continuation byte
  };
  for (const char* text : invalid) {
    // PrintToString escapes the bytes, so a failure message stays readable although the text is
    // not valid UTF-8.
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8), nullptr);
    // strlen leaves out the terminator, so a cut sequence such as "a\xC2" ends right at the
    // range's end, at 2 bytes. The decoder has to check the remaining length instead of relying on
    // a zero byte to stop it.
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text),
                                      static_cast<CFIndex>(std::strlen(text)), kCFStringEncodingUTF8, false),
              nullptr);
    EXPECT_EQ(__CFStringMakeConstantString(text), nullptr);
  }
}

TEST(CFString, ASCIIEncodingAcceptsOnlySevenBitText) {
  CFRef<CFStringRef> ascii(CFStringCreateWithCString(nullptr, "RATIO", kCFStringEncodingASCII));
  ASSERT_TRUE(ascii);
  EXPECT_EQ(CFStringGetLength(ascii.get()), 5);
  // Both bytes of the micro sign have the high bit set, so creation fails as a whole instead of
  // dropping or replacing them.
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC2\xB5s", kCFStringEncodingASCII), nullptr);

  CFRef<CFStringRef> micro = makeString("\xC2\xB5s");
  char buffer[16];
  // Converting to ASCII is strict too: a character without a seven-bit form fails the call, with
  // no substitute written.
  EXPECT_FALSE(CFStringGetCString(micro.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_TRUE(CFStringGetCString(ascii.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_STREQ(buffer, "RATIO");
  // The pointer is offered for UTF-8 only.
  EXPECT_EQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingASCII), nullptr);
}

TEST(CFString, UnsupportedEncodingsFail) {
  constexpr CFStringEncoding kMacRoman = 0;
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "x", kMacRoman), nullptr);
  CFRef<CFStringRef> str = makeString("x");
  char buffer[4];
  EXPECT_FALSE(CFStringGetCString(str.get(), buffer, sizeof buffer, kMacRoman));
  // The size query reports an unsupported encoding as kCFNotFound, which is negative and so cannot
  // be mistaken for a byte count.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kMacRoman), kCFNotFound);
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator) {
  CFRef<CFStringRef> str = makeString("\xC2\xB5s");  // 3 bytes
  char buffer[8];
  // The filler makes each written byte visible, so the checks below can tell an untouched byte
  // from a terminator.
  std::memset(buffer, 'z', sizeof buffer);
  // Three bytes hold the text but not its terminator, so the call fails; 3 + 1 = 4 is the smallest
  // size that succeeds.
  EXPECT_FALSE(CFStringGetCString(str.get(), buffer, 3, kCFStringEncodingUTF8));
  EXPECT_EQ(buffer[0], '\0');  // nothing that reads as the text
  EXPECT_EQ(buffer[3], 'z');   // and nothing written past the given size
  EXPECT_TRUE(CFStringGetCString(str.get(), buffer, 4, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "\xC2\xB5s");
  // With size zero there is no room even for the terminator that a failed call otherwise leaves at
  // the start.
  EXPECT_FALSE(CFStringGetCString(str.get(), buffer, 0, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetCString(str.get(), nullptr, 8, kCFStringEncodingUTF8));
}

TEST(CFString, MaximumSizeCoversEveryString) {
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(5, kCFStringEncodingASCII), 5);
  // UTF-8 needs at most three bytes per UTF-16 unit, so 5 units give 15. A four-byte character
  // takes two units and stays below its allowance of 6.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(5, kCFStringEncodingUTF8), 15);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(-1, kCFStringEncodingUTF8), kCFNotFound);
  // Half the largest CFIndex is itself in range, but three times it is not, so the overflow has to
  // be caught and reported instead of wrapping to a small size.
  constexpr CFIndex kHuge = std::numeric_limits<CFIndex>::max() / 2;
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(kHuge, kCFStringEncodingUTF8), kCFNotFound);
  // The widest text per unit: three-byte characters.
  CFRef<CFStringRef> wide = makeString("\xE2\x88\x9E\xE2\x88\x9E");
  // Two units allow 6 bytes, exactly what this text occupies, so the bound cannot be lowered.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(CFStringGetLength(wide.get()), kCFStringEncodingUTF8), 6);
}

TEST(CFString, CreateWithBytesTakesAnExactRange) {
  // The array has no terminator and ends in a lone lead byte, so reading past the requested 3
  // bytes would add letters or make the text invalid.
  const UInt8 bytes[] = {'O', 'U', 'T', 'P', 'U', 'T', 0xEF};
  CFRef<CFStringRef> out(CFStringCreateWithBytes(nullptr, bytes, 3, kCFStringEncodingUTF8, false));
  ASSERT_TRUE(out);
  EXPECT_EQ(roundTrip(out.get()), "OUT");
  // A null pointer is accepted with a count of zero and gives a real empty string; with a count of
  // 2, below, it is refused.
  CFRef<CFStringRef> empty(CFStringCreateWithBytes(nullptr, nullptr, 0, kCFStringEncodingUTF8, false));
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFStringGetLength(empty.get()), 0);
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, bytes, -1, kCFStringEncodingUTF8, false), nullptr);
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, nullptr, 2, kCFStringEncodingUTF8, false), nullptr);
}

TEST(CFString, ExternalRepresentationDropsTheByteOrderMark) {
  const UInt8 bytes[] = {0xEF, 0xBB, 0xBF, 'm', 'i', 'x'};
  const CFIndex size = sizeof bytes;
  CFRef<CFStringRef> external(CFStringCreateWithBytes(nullptr, bytes, size, kCFStringEncodingUTF8, true));
  CFRef<CFStringRef> internal(CFStringCreateWithBytes(nullptr, bytes, size, kCFStringEncodingUTF8, false));
  ASSERT_TRUE(external && internal);
  EXPECT_EQ(roundTrip(external.get()), "mix");
  // The mark's three bytes decode to one unit, so with "mix" the length is 1 + 3 = 4.
  EXPECT_EQ(CFStringGetLength(internal.get()), 4);  // U+FEFF is kept as text when not external
}

TEST(CFString, CopyOfAnImmutableStringIsTheSameObject) {
  CFRef<CFStringRef> str = makeString("copy");
  // The copy is the same object with one more reference, so each CFRef has its own to release.
  // Without that retain, the second release would hit a freed string.
  CFRef<CFStringRef> copy(CFStringCreateCopy(nullptr, str.get()));
  EXPECT_EQ(copy.get(), str.get());
  EXPECT_EQ(CFGetRetainCount(str.get()), 2);
  EXPECT_EQ(CFStringCreateCopy(nullptr, nullptr), nullptr);
}

TEST(CFString, ConstantStringsAreInternedAndImmortal) {
  CFStringRef a = CFSTR("TORLAV.test.constant");
  EXPECT_EQ(CFSTR("TORLAV.test.constant"), a);
  EXPECT_NE(CFSTR("TORLAV.test.other"), a);
  // A std::string holds the same characters at another address, so a lookup keyed on the pointer
  // would miss.
  const std::string text("TORLAV.test.constant");
  EXPECT_EQ(__CFStringMakeConstantString(text.c_str()), a);  // by text, not by the literal's address

  CFRef<CFStringRef> made = makeString("TORLAV.test.constant");
  EXPECT_TRUE(CFEqual(a, made.get()));
  // A constant and an ordinary string with the same text have to be interchangeable as keys, so
  // their hashes agree as well.
  EXPECT_EQ(CFHash(a), CFHash(made.get()));

  // Owners that follow the rules retain and release it; too many releases do no harm either.
  const CFIndex count = CFGetRetainCount(a);
  { CFRef<CFStringRef> owner = CFRef<CFStringRef>::retain(a); }
  // These releases have no matching retains. The count has to stay put, and reading the text
  // afterwards shows the object is still there.
  for (int i = 0; i < 3; ++i) CFRelease(a);
  EXPECT_EQ(CFGetRetainCount(a), count);
  EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "TORLAV.test.constant");
  EXPECT_EQ(__CFStringMakeConstantString(nullptr), nullptr);
}

TEST(CFString, ConstantStringsAreOneObjectAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kNames = 64;
  // All slots exist before the threads start and each thread writes only its own row, so the table
  // needs no lock.
  std::vector<std::vector<CFStringRef>> seen(kThreads, std::vector<CFStringRef>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      // The step 7 shares no factor with 64, so each thread fills every slot exactly once. Thread
      // 0 visits 0, 7, 14 and thread 1 visits 13, 20, 27. A step such as 8 would leave slots null.
      for (int i = 0; i < kNames; ++i) {
        // Each thread walks the names in its own order, so first creations race.
        const int n = (i * 7 + t * 13) % kNames;
        seen[t][n] = __CFStringMakeConstantString(("TORLAV.thread." + std::to_string(n)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int n = 0; n < kNames; ++n) {
    // Without this check, creations that all failed would compare equal as nulls and pass.
    ASSERT_NE(seen[0][n], nullptr);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][n], seen[0][n]) << n;
    // The name was built in a temporary that ended with the call, so the constant has to keep its
    // own copy of the text.
    EXPECT_EQ(roundTrip(seen[0][n]), "TORLAV.thread." + std::to_string(n));
  }
}

}  // namespace
