// CFArray with the CF type callbacks (elements retained while held, compared by value), with none (plain
// pointers, untouched) and with a caller's own callbacks record.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <string>
#include <vector>

namespace {

using oru::CFRef;

// The CFRef takes over the reference that the create call returns, so a string fresh from here has
// a retain count of 1. The counts checked in the tests below build on that.
CFRef<CFStringRef> makeString(const char* text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

// The string a fills two of the three slots, which shows that retains are counted per slot and not
// per distinct object.
TEST(CFArray, TypeCallBacksRetainWhileHeld) {
  CFRef<CFStringRef> a = makeString("a");
  CFRef<CFStringRef> b = makeString("b");
  const void* values[] = {a.get(), b.get(), a.get()};
  // Held as a raw reference so that the test picks the moment of release and can look at the
  // counts afterwards.
  CFArrayRef array = CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(CFArrayGetCount(array), 3);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), a.get());
  // One reference from the CFRef plus one for each of the two slots holding a: 1 + 2 = 3. For b it
  // is 1 + 1 = 2.
  EXPECT_EQ(CFGetRetainCount(a.get()), 3);
  EXPECT_EQ(CFGetRetainCount(b.get()), 2);
  CFRelease(array);
  EXPECT_EQ(CFGetRetainCount(a.get()), 1);
  EXPECT_EQ(CFGetRetainCount(b.get()), 1);
}

TEST(CFArray, MutableArrayRetainsAppendedValuesAndKeepsTheirOrder) {
  // A capacity of 0 sets no limit; the hundred appends below rely on it.
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  ASSERT_NE(array, nullptr);
  std::vector<CFRef<CFStringRef>> strings;
  for (int i = 0; i < 100; ++i) {
    strings.push_back(makeString(std::to_string(i).c_str()));
    // The array's reference is the only one left after this.
    CFArrayAppendValue(array, strings.back().get());
  }
  ASSERT_EQ(CFArrayGetCount(array), 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(CFArrayGetValueAtIndex(array, i), strings[i].get());
    // The two references are the vector's CFRef and the array's own.
    EXPECT_EQ(CFGetRetainCount(strings[i].get()), 2);
  }
  // With 100 elements the last index is 99. Both one past the end and a negative index have to
  // give null instead of reading outside the elements.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 100), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  CFRelease(array);
  for (const auto& str : strings) EXPECT_EQ(CFGetRetainCount(str.get()), 1);
}

TEST(CFArray, ElementsOutliveTheirCreatorWhileHeld) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 2, &kCFTypeArrayCallBacks);
  CFStringRef str = CFStringCreateWithCString(nullptr, "kept", kCFStringEncodingUTF8);
  CFArrayAppendValue(array, str);
  CFRelease(str);  // the array's reference keeps it alive
  // The getter hands back a borrowed pointer: kept adds no reference and dangles once the array is
  // released.
  const auto* kept = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0));
  EXPECT_STREQ(CFStringGetCStringPtr(kept, kCFStringEncodingUTF8), "kept");
  // The creator's reference went with the release above, so this 1 is the array's.
  EXPECT_EQ(CFGetRetainCount(kept), 1);
  CFRelease(array);  // frees the string as well (the leak checker would see it otherwise)
}

// Without callbacks nothing is retained or released, so addresses of stack integers, and even
// null, can be elements. With the CF type callbacks the array would treat them as CF objects.
TEST(CFArray, NullCallBacksLeavePlainPointersAlone) {
  int numbers[3] = {1, 2, 3};
  const void* values[] = {&numbers[0], &numbers[1], nullptr};
  CFRef<CFArrayRef> array(CFArrayCreate(nullptr, values, 3, nullptr));
  ASSERT_TRUE(array);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), &numbers[1]);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 2), nullptr);

  // A CF object in such an array is not retained.
  CFRef<CFStringRef> str = makeString("plain");
  // Declared after str, so it is destroyed before it. Its destruction must leave the string's
  // count alone, as the append did.
  CFRef<CFMutableArrayRef> plain(CFArrayCreateMutable(nullptr, 0, nullptr));
  CFArrayAppendValue(plain.get(), str.get());
  EXPECT_EQ(CFGetRetainCount(str.get()), 1);
}

// A caller's record: the array stores what retain returns and gives that back to release.
struct Tally {
  // The logs are static because the callbacks are plain function pointers that receive an
  // allocator and a value, with no place for a context pointer.
  static inline std::vector<const void*> retained;
  static inline std::vector<const void*> released;
  // The contents don't matter; the cells just provide distinct addresses that can be told apart.
  static inline int cells[4] = {};
  // Logs the pointer it was given and returns the address of the following cell, so the stored
  // pointer differs from the one passed in: cells[0] becomes cells[1]. The value must point into
  // cells, since the subtraction is defined only within one array.
  static const void* retain(CFAllocatorRef, const void* value) {
    retained.push_back(value);
    return &cells[static_cast<const int*>(value) - &cells[0] + 1];
  }
  static void release(CFAllocatorRef, const void* value) { released.push_back(value); }
};

TEST(CFArray, CustomCallBacksStoreWhatRetainReturns) {
  // The fields are version, retain, release, copy description and equal. The last two stay null
  // because the test neither describes nor compares the array.
  const CFArrayCallBacks callBacks = {0, Tally::retain, Tally::release, nullptr, nullptr};
  // The logs outlive a single run of the test, so they are emptied first; a repeated run would
  // otherwise find old entries.
  Tally::retained.clear();
  Tally::released.clear();
  const void* values[] = {&Tally::cells[0], &Tally::cells[1]};
  CFArrayRef array = CFArrayCreate(nullptr, values, 2, &callBacks);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(Tally::retained, (std::vector<const void*>{&Tally::cells[0], &Tally::cells[1]}));
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), &Tally::cells[1]);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), &Tally::cells[2]);
  EXPECT_TRUE(Tally::released.empty());
  CFRelease(array);
  // Release receives the stored pointers, cells 1 and 2, and not the cells 0 and 1 that the caller
  // passed.
  EXPECT_EQ(Tally::released, (std::vector<const void*>{&Tally::cells[1], &Tally::cells[2]}));
}

// a1 and a2 are separate objects with the same text, which tells comparison by value from
// comparison by address.
TEST(CFArray, EqualityComparesElementsInOrder) {
  CFRef<CFStringRef> a1 = makeString("Default");
  CFRef<CFStringRef> a2 = makeString("Default");
  CFRef<CFStringRef> b = makeString("Master Gentle");
  // Each call returns a temporary CFRef that lives to the end of the full expression, so the raw
  // pointers taken from it stay valid while CFEqual or CFHash runs.
  auto make = [](std::vector<const void*> values, const CFArrayCallBacks* callBacks) {
    return CFRef<CFArrayRef>(
        CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), callBacks));
  };
  const CFArrayCallBacks* type = &kCFTypeArrayCallBacks;
  EXPECT_TRUE(CFEqual(make({a1.get(), b.get()}, type).get(), make({a2.get(), b.get()}, type).get()));
  EXPECT_FALSE(CFEqual(make({a1.get(), b.get()}, type).get(), make({b.get(), a2.get()}, type).get()));
  // The shorter array is a prefix of the longer one, so the count has to take part in the
  // comparison.
  EXPECT_FALSE(CFEqual(make({a1.get()}, type).get(), make({a1.get(), b.get()}, type).get()));
  EXPECT_TRUE(CFEqual(make({}, type).get(), make({}, type).get()));
  // Equal arrays must hash alike, or one could not be found by the other when used as a key.
  EXPECT_EQ(CFHash(make({a1.get(), b.get()}, type).get()), CFHash(make({a2.get(), b.get()}, type).get()));
  // Without callbacks equal means the same pointers.
  EXPECT_TRUE(CFEqual(make({a1.get()}, nullptr).get(), make({a1.get()}, nullptr).get()));
  EXPECT_FALSE(CFEqual(make({a1.get()}, nullptr).get(), make({a2.get()}, nullptr).get()));
  // Arrays nest: an array of arrays compares its elements by value.
  CFRef<CFArrayRef> inner1 = make({a1.get()}, type);
  CFRef<CFArrayRef> inner2 = make({a2.get()}, type);
  // The comparison goes down two levels: the outer arrays compare the inner ones, and those
  // compare their strings.
  EXPECT_TRUE(CFEqual(make({inner1.get()}, type).get(), make({inner2.get()}, type).get()));
}

TEST(CFArray, BadArgumentsGiveNullOrNothing) {
  // A count of 1 promises a value that a null pointer can't supply, so no array is made. Negative
  // counts and capacities are refused as well.
  EXPECT_EQ(CFArrayCreate(nullptr, nullptr, 1, &kCFTypeArrayCallBacks), nullptr);
  EXPECT_EQ(CFArrayCreate(nullptr, nullptr, -1, &kCFTypeArrayCallBacks), nullptr);
  EXPECT_EQ(CFArrayCreateMutable(nullptr, -1, &kCFTypeArrayCallBacks), nullptr);
  EXPECT_EQ(CFArrayGetCount(nullptr), 0);
  EXPECT_EQ(CFArrayGetValueAtIndex(nullptr, 0), nullptr);
  CFRef<CFStringRef> str = makeString("not an array");
  // An object of another type counts as having no elements, so the getter must check the type
  // before it reads array fields.
  EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(str.get())), 0);
  // An immutable array stays as it was made.
  const void* values[] = {str.get()};
  CFRef<CFArrayRef> fixed(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(const_cast<CFMutableArrayRef>(fixed.get()), str.get());
  EXPECT_EQ(CFArrayGetCount(fixed.get()), 1);
  // One reference is the CFRef's and one belongs to the slot filled at creation. A third would
  // mean that the refused append had still retained its argument.
  EXPECT_EQ(CFGetRetainCount(str.get()), 2);
}

}  // namespace
