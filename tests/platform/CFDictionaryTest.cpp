// CFDictionary: ownership of keys and values under the CF type callbacks, replacing and removing, string
// keys found by content, insertion order, mutable copies, equality, and plain pointers without callbacks.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <string>
#include <vector>

namespace {

using oru::CFRef;

// The CFRef owns the created reference, so a new string starts with a retain count of 1. Every
// call makes a separate object, which lets the tests tell lookup by content from lookup by
// address.
CFRef<CFStringRef> makeString(const std::string& text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// The number is read through the address of the parameter during the call, so the local need not
// outlive it.
CFRef<CFNumberRef> makeNumber(SInt32 value) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

// Capacity 0 sets no limit. With the CF type callbacks on both sides, keys and values are retained
// while held, and keys are matched by CFEqual and CFHash.
CFRef<CFMutableDictionaryRef> makeMutable() {
  return CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Lists the keys in the order the dictionary reports them. The key buffer must have room for the
// full count before the call fills it; the null says that the values aren't wanted. The keys must
// be CFStrings that can give a direct UTF-8 pointer.
std::vector<std::string> keysInOrder(CFDictionaryRef dict) {
  std::vector<const void*> keys(static_cast<size_t>(CFDictionaryGetCount(dict)));
  CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  std::vector<std::string> texts;
  for (const void* k : keys) texts.emplace_back(CFStringGetCStringPtr(static_cast<CFStringRef>(k), kCFStringEncodingUTF8));
  return texts;
}

TEST(CFDictionary, TypeCallBacksRetainKeysAndValuesWhileHeld) {
  const CFRef<CFStringRef> key = makeString("version");
  const CFRef<CFNumberRef> value = makeNumber(0);
  const void* keys[] = {key.get()};
  const void* values[] = {value.get()};
  // A raw reference, so that the test decides when the dictionary dies and can check the counts on
  // both sides of that.
  CFDictionaryRef dict = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(CFGetTypeID(dict), CFDictionaryGetTypeID());
  EXPECT_EQ(CFDictionaryGetCount(dict), 1);
  // One reference is the CFRef's, the other the dictionary's. The lookups below add none, since a
  // get returns a borrowed pointer.
  EXPECT_EQ(CFGetRetainCount(key.get()), 2);
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);
  EXPECT_EQ(CFDictionaryGetValue(dict, key.get()), value.get());
  CFRelease(dict);
  EXPECT_EQ(CFGetRetainCount(key.get()), 1);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

TEST(CFDictionary, StringKeysAreFoundByContent) {
  const CFRef<CFMutableDictionaryRef> dict = makeMutable();
  const CFRef<CFNumberRef> value = makeNumber(1635083896);
  // The temporary key is released at the end of this statement, so from here on the dictionary's
  // own reference keeps it alive.
  CFDictionarySetValue(dict.get(), makeString("type").get(), value.get());

  const CFRef<CFStringRef> other = makeString("type");
  // A different string object with the same text finds the entry; so does the constant on the next
  // line.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), other.get()), value.get());
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("type")), value.get());
  EXPECT_TRUE(CFDictionaryContainsKey(dict.get(), CFSTR("type")));
  // The match is exact, including case.
  EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("Type")));
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("subtype")), nullptr);

  const void* found = nullptr;
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict.get(), CFSTR("type"), &found));
  EXPECT_EQ(found, value.get());
  // Cleared first, so that the check after the failed lookup shows the output was not filled with
  // a value.
  found = nullptr;
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict.get(), CFSTR("name"), &found));
  EXPECT_EQ(found, nullptr);

  // Numbers are keys by value too, across integer and float.
  const double oneDouble = 1.0;
  CFDictionarySetValue(dict.get(), makeNumber(1).get(), kCFBooleanTrue);
  // The key was stored as the integer 1 and is looked up as the double 1.0. That works only if
  // both the hash and the equality of numbers ignore the storage type.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(),
                                 CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &oneDouble)).get()),
            kCFBooleanTrue);
}

// Follows one entry through a replacement, a replacement by its own value and a refused add, with
// retain counts showing who holds what after each step.
TEST(CFDictionary, SetValueReplacesKeepingTheKeyAndItsPlace) {
  const CFRef<CFMutableDictionaryRef> dict = makeMutable();
  const CFRef<CFStringRef> firstKey = makeString("name");
  const CFRef<CFStringRef> oldValue = makeString("Untitled");
  const CFRef<CFStringRef> newValue = makeString("Gentle Glue");
  CFDictionarySetValue(dict.get(), firstKey.get(), oldValue.get());
  CFDictionarySetValue(dict.get(), CFSTR("data"), kCFBooleanFalse);
  EXPECT_EQ(CFGetRetainCount(oldValue.get()), 2);

  // Equal to firstKey in content but another object, so the counts below can show which of the two
  // the dictionary holds.
  const CFRef<CFStringRef> sameKey = makeString("name");
  CFDictionarySetValue(dict.get(), sameKey.get(), newValue.get());
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 2);
  EXPECT_EQ(CFGetRetainCount(oldValue.get()), 1);  // released by the replacement
  EXPECT_EQ(CFGetRetainCount(newValue.get()), 2);
  EXPECT_EQ(CFGetRetainCount(sameKey.get()), 1);   // the first key object stays
  EXPECT_EQ(CFGetRetainCount(firstKey.get()), 2);
  // The replaced entry stays in front of data. Removing and adding it again would have put it
  // last.
  EXPECT_EQ(keysInOrder(dict.get()), (std::vector<std::string>{"name", "data"}));

  // Replacing a value by itself must not free it on the way.
  CFDictionarySetValue(dict.get(), CFSTR("name"), newValue.get());
  // The retain and the release cancel out: one reference from the CFRef and one from the
  // dictionary, as before.
  EXPECT_EQ(CFGetRetainCount(newValue.get()), 2);

  // AddValue leaves a present key alone.
  CFDictionaryAddValue(dict.get(), CFSTR("name"), oldValue.get());
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("name")), newValue.get());
  // The refused add must not keep a reference to the value it turned down.
  EXPECT_EQ(CFGetRetainCount(oldValue.get()), 1);
  // This key is absent, so here the same call does insert.
  CFDictionaryAddValue(dict.get(), CFSTR("subtype"), oldValue.get());
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("subtype")), oldValue.get());
}

TEST(CFDictionary, RemovingReleasesAndKeepsTheOthersFindableInOrder) {
  const CFRef<CFMutableDictionaryRef> dict = makeMutable();
  std::vector<CFRef<CFStringRef>> values;
  for (int i = 0; i < 300; ++i) {
    // The vector keeps a reference to each value so that the counts can be read after removal. The
    // keys are temporaries and survive through the dictionary alone.
    values.push_back(makeString("value " + std::to_string(i)));
    CFDictionarySetValue(dict.get(), makeString("k" + std::to_string(i)).get(), values.back().get());
  }
  // Takes out the 150 even keys, each through a newly made string, so removal also goes by
  // content. Removing every other entry leaves gaps throughout, and lookups of the odd keys must
  // still get past them.
  for (int i = 0; i < 300; i += 2) CFDictionaryRemoveValue(dict.get(), makeString("k" + std::to_string(i)).get());
  // Removing a key that isn't there changes nothing; the count stays 150.
  CFDictionaryRemoveValue(dict.get(), CFSTR("absent"));
  ASSERT_EQ(CFDictionaryGetCount(dict.get()), 150);

  std::vector<std::string> expectedOrder;
  for (int i = 0; i < 300; ++i) {
    const CFRef<CFStringRef> key = makeString("k" + std::to_string(i));
    if (i % 2 == 0) {
      EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), key.get())) << i;
      // Just the vector's reference remains, so the removal released the value.
      EXPECT_EQ(CFGetRetainCount(values[i].get()), 1) << i;
    } else {
      EXPECT_EQ(CFDictionaryGetValue(dict.get(), key.get()), values[i].get()) << i;
      // The surviving keys are collected in insertion order: k1, k3, k5 and so on up to k299.
      expectedOrder.push_back("k" + std::to_string(i));
    }
  }
  EXPECT_EQ(keysInOrder(dict.get()), expectedOrder);

  // A key added after removals goes last.
  CFDictionarySetValue(dict.get(), CFSTR("k0"), kCFBooleanTrue);
  // k0 was the first key inserted and was then removed. Coming back last shows that its old place
  // isn't reused.
  EXPECT_EQ(keysInOrder(dict.get()).back(), "k0");
}

TEST(CFDictionary, MutableCopyIsIndependentAndSharesTheObjects) {
  const CFRef<CFStringRef> value = makeString("shared");
  const void* keys[] = {CFSTR("a"), CFSTR("b")};
  const void* values[] = {value.get(), kCFBooleanTrue};
  const CFRef<CFDictionaryRef> original(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                           &kCFTypeDictionaryValueCallBacks));
  {
    // Lives in an inner scope so that its release can be observed afterwards. The capacity of 0
    // again means no limit, not room for nothing.
    const CFRef<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, original.get()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(CFEqual(copy.get(), original.get()));
    EXPECT_EQ(CFDictionaryGetValue(copy.get(), CFSTR("a")), value.get());
    // The copy holds the same value object instead of duplicating it: one reference each for the
    // CFRef, the original and the copy.
    EXPECT_EQ(CFGetRetainCount(value.get()), 3);

    // One entry goes and one comes, so the copy still has two. The inequality below therefore
    // comes from the keys and not from the count.
    CFDictionaryRemoveValue(copy.get(), CFSTR("a"));
    CFDictionarySetValue(copy.get(), CFSTR("c"), kCFBooleanFalse);
    EXPECT_FALSE(CFEqual(copy.get(), original.get()));
    EXPECT_EQ(CFDictionaryGetCount(original.get()), 2);
    EXPECT_EQ(CFDictionaryGetValue(original.get(), CFSTR("a")), value.get());
  }
  // With the copy gone, the CFRef and the original remain.
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);

  // The original is immutable: a caller that casts the constness away changes nothing.
  auto* forced = const_cast<CFMutableDictionaryRef>(original.get());
  // Both kinds of change are tried. A set alone would leave the count at 3, a removal alone at 1,
  // but together they would cancel out in the count.
  CFDictionarySetValue(forced, CFSTR("z"), kCFBooleanTrue);
  CFDictionaryRemoveValue(forced, CFSTR("a"));
  EXPECT_EQ(CFDictionaryGetCount(original.get()), 2);
}

// x gets version before name and y the other way round, with separate but equal objects, so
// neither order nor address may affect the result.
TEST(CFDictionary, EqualityIgnoresOrderAndComparesValues) {
  const CFRef<CFMutableDictionaryRef> x = makeMutable();
  const CFRef<CFMutableDictionaryRef> y = makeMutable();
  CFDictionarySetValue(x.get(), CFSTR("version"), makeNumber(0).get());
  CFDictionarySetValue(x.get(), CFSTR("name"), CFSTR("A"));
  CFDictionarySetValue(y.get(), CFSTR("name"), makeString("A").get());
  CFDictionarySetValue(y.get(), CFSTR("version"), makeNumber(0).get());
  EXPECT_TRUE(CFEqual(x.get(), y.get()));
  // Equal dictionaries must hash alike, so the hash can't depend on insertion order either.
  EXPECT_EQ(CFHash(x.get()), CFHash(y.get()));
  // The keys still match here, so the difference must be found in the value. The removal after it
  // makes the counts differ, 2 against 1.
  CFDictionarySetValue(y.get(), CFSTR("version"), makeNumber(1).get());
  EXPECT_FALSE(CFEqual(x.get(), y.get()));
  CFDictionaryRemoveValue(y.get(), CFSTR("version"));
  EXPECT_FALSE(CFEqual(x.get(), y.get()));
}

TEST(CFDictionary, LaterDuplicateKeysAtCreationWin) {
  const CFRef<CFStringRef> first = makeString("first");
  const CFRef<CFStringRef> second = makeString("second");
  // A second object with the same text as the constant, so the duplicate has to be recognised by
  // content.
  const CFRef<CFStringRef> again = makeString("k");
  const void* keys[] = {CFSTR("k"), again.get()};
  const void* values[] = {first.get(), second.get()};
  const CFRef<CFDictionaryRef> dict(
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 1);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("k")), second.get());
  // The CFRef's reference is the one left: the dictionary holds nothing of the value that lost.
  EXPECT_EQ(CFGetRetainCount(first.get()), 1);
}

// Null callbacks mean that keys are compared by address and nothing is retained, so addresses of
// local integers can serve as keys and values.
TEST(CFDictionary, NullCallBacksKeepPlainPointersByIdentity) {
  int a = 1;
  int b = 2;
  const CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  CFDictionarySetValue(dict.get(), &a, &b);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), &a), &b);
  // The address of b is present as a value, but lookups search the keys.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), &b), nullptr);

  // Two equal strings are two keys, and neither is retained.
  const CFRef<CFStringRef> s1 = makeString("same");
  const CFRef<CFStringRef> s2 = makeString("same");
  CFDictionarySetValue(dict.get(), s1.get(), &a);
  CFDictionarySetValue(dict.get(), s2.get(), &b);
  // The keys are the address of a and the two strings, which count separately despite their equal
  // text.
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 3);
  EXPECT_EQ(CFGetRetainCount(s1.get()), 1);
  // With type callbacks s1 and s2 would be one key. Here the second string finds its own value.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), s2.get()), &b);
}

// These callbacks copy the key instead of retaining it, so later edits to a mutable string passed
// as a key can't alter the stored one.
TEST(CFDictionary, CopyStringKeyCallBacksHoldAnImmutableKey) {
  const CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks,
                                                                     &kCFTypeDictionaryValueCallBacks));
  const CFRef<CFStringRef> key = makeString("uiScale");
  CFDictionarySetValue(dict.get(), key.get(), kCFBooleanTrue);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("uiScale")), kCFBooleanTrue);
  EXPECT_EQ(CFGetRetainCount(key.get()), 2);  // the copy of an immutable string is the string
  CFDictionaryRemoveValue(dict.get(), CFSTR("uiScale"));
  // The removal releases the stored copy. As that copy is the same object, the count of key drops
  // from 2 to 1.
  EXPECT_EQ(CFGetRetainCount(key.get()), 1);
}

TEST(CFDictionary, BadArgumentsGiveNullOrNothing) {
  // A count of 1 needs arrays to read from, so null arrays are refused, as are a negative count
  // and a negative capacity.
  EXPECT_EQ(CFDictionaryCreate(nullptr, nullptr, nullptr, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(CFDictionaryCreate(nullptr, nullptr, nullptr, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(CFDictionaryCreateMutable(nullptr, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(CFDictionaryCreateMutableCopy(nullptr, 0, nullptr), nullptr);
  // A string passed as the dictionary to copy is refused by its type, with the same result as
  // null.
  EXPECT_EQ(CFDictionaryCreateMutableCopy(nullptr, 0, reinterpret_cast<CFDictionaryRef>(CFSTR("x"))), nullptr);
  EXPECT_EQ(CFDictionaryGetCount(nullptr), 0);
  EXPECT_EQ(CFDictionaryGetValue(nullptr, CFSTR("x")), nullptr);
  // There is no result to check; the call passes by returning without touching the null
  // dictionary.
  CFDictionarySetValue(nullptr, CFSTR("x"), CFSTR("y"));
  // An empty dictionary from no arrays.
  const CFRef<CFDictionaryRef> empty(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks));
  // Null arrays are accepted here because a count of 0 reads nothing from them. The result is a
  // real, empty dictionary and not null.
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFDictionaryGetCount(empty.get()), 0);
}

}  // namespace
