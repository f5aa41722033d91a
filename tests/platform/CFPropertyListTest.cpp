// Property lists: an .aupreset document read into the right CF types, every value type written as XML and
// binary and read back equal, hand-made binary input, mutability options, refusals on write, and hostile
// input (malformed, truncated, corrupted, deeply nested, exponentially shared) that must fail cleanly.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using oru::CFRef;

// Exercises property list reading and writing in XML and binary through
// CFPropertyListCreateWithData and CFPropertyListCreateData. dataOf, bytesOf, parse and write move
// between std::string and CF objects, so a test can compare, cut or patch a document as plain
// bytes. Valid input comes from kPreset and everyType, while the hand-built binary and nested
// builders produce layouts a writer would not normally emit. A refusal shows up as a null
// reference from parse or an empty string from write, and the tests check for these. Several tests
// depend on the exact contents of everyType, such as its three-element list and its seven-byte
// data.
CFRef<CFDataRef> dataOf(const std::string& bytes) {
  return CFRef<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

// Copies by length and not up to a terminator, so zero bytes in binary lists survive.
std::string bytesOf(CFDataRef data) {
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
}

// Returns an owning reference that is null when the input is refused. The error is not requested,
// so a test that needs it calls CFPropertyListCreateWithData itself.
CFRef<CFTypeRef> parse(const std::string& bytes, CFOptionFlags options = kCFPropertyListImmutable,
                       CFPropertyListFormat* format = nullptr) {
  return CFRef<CFTypeRef>(CFPropertyListCreateWithData(nullptr, dataOf(bytes).get(), options, format, nullptr));
}

// An empty string means the writer refused. It cannot be mistaken for a document, since both
// formats begin with a header.
std::string write(CFTypeRef plist, CFPropertyListFormat format = kCFPropertyListXMLFormat_v1_0) {
  const CFRef<CFDataRef> data(CFPropertyListCreateData(nullptr, plist, format, 0, nullptr));
  return data ? bytesOf(data.get()) : std::string();
}

// The length is passed along, so text may contain a zero character, which the write refusal test
// relies on.
CFRef<CFStringRef> makeString(const std::string& text) {
  return CFRef<CFStringRef>(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                                    static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

// T must have the size and kind that type names, because CFNumberCreate reads that many bytes from
// value. Calls passing a bare integer literal spell out SInt32 for this reason.
template <typename T>
CFRef<CFNumberRef> makeNumber(CFNumberType type, T value) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// The CFType callbacks retain what is inserted and compare keys by content. Callers can therefore
// insert temporaries, and get can find an entry with a newly made key. The capacity 0 sets no
// limit.
CFRef<CFMutableDictionaryRef> makeDictionary() {
  return CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

SInt64 intValue(CFTypeRef number) {
  // Returned unchanged if the read writes nothing, so a failed read does not pass for a plausible
  // value. The checks are EXPECT and not ASSERT because ASSERT macros cannot be used in a function
  // that returns a value.
  SInt64 v = -12345;
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
  EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(number)));
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &v));
  return v;
}

std::string stringValue(CFTypeRef str) {
  EXPECT_EQ(CFGetTypeID(str), CFStringGetTypeID());
  const char* p = CFStringGetCStringPtr(static_cast<CFStringRef>(str), kCFStringEncodingUTF8);
  // Building a std::string from a null pointer is undefined, so null becomes a marker text that
  // makes the caller's comparison fail.
  return p ? p : "<not a string>";
}

// The result is borrowed from the dictionary, so it must not be released and is valid only while
// the dictionary keeps it. It is null when the key is absent.
const void* get(CFTypeRef dict, const char* key) {
  EXPECT_EQ(CFGetTypeID(dict), CFDictionaryGetTypeID());
  return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), makeString(key).get());
}

// Leaves the plist element open: callers append one value and the closing tag, or leave them out
// to make a broken document. The writer's output must also begin with exactly this text.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// What a host writes for an instance's saved state, with a few host additions.
const std::string kPreset = std::string(kHeader) +
                            "<dict>\n"
                            "\t<key>data</key>\n"
                            "\t<data>\n"
                            "\tT1JVcAAAAAA/gAAAAAAAAcEg\n"
                            "\tAAA=\n"
                            "\t</data>\n"
                            "\t<key>manufacturer</key>\n"
                            "\t<integer>1416589932</integer>\n"
                            "\t<key>name</key>\n"
                            "\t<string>Gentle Glue &amp; Air</string>\n"
                            "\t<key>subtype</key>\n"
                            "\t<integer>1400010350</integer>\n"
                            "\t<key>type</key>\n"
                            "\t<integer>1635083896</integer>\n"
                            "\t<key>version</key>\n"
                            "\t<integer>0</integer>\n"
                            "\t<!-- a host's own keys -->\n"
                            "\t<key>host</key>\n"
                            "\t<dict>\n"
                            "\t\t<key>list</key>\n"
                            "\t\t<array><real>-0.5</real><integer>-7</integer><true/><false/><string></string></array>\n"
                            "\t\t<key>empty</key>\n"
                            "\t\t<dict/>\n"
                            "\t</dict>\n"
                            "</dict>\n"
                            "</plist>\n";

TEST(CFPropertyList, ReadsAnAUPresetIntoTheRightTypes) {
  // 0 is not a property list format, so the check below shows that the reader filled it in.
  CFPropertyListFormat format = 0;
  CFErrorRef error = nullptr;
  const CFRef<CFTypeRef> preset(
      CFPropertyListCreateWithData(nullptr, dataOf(kPreset).get(), kCFPropertyListImmutable, &format, &error));
  ASSERT_TRUE(preset);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
  ASSERT_EQ(CFGetTypeID(preset.get()), CFDictionaryGetTypeID());
  // Counts top-level keys only: the five integer and string entries, data and host. The entries of
  // the nested host dictionary are not included.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(preset.get())), 7);

  EXPECT_EQ(intValue(get(preset.get(), "version")), 0);
  EXPECT_EQ(intValue(get(preset.get(), "type")), 1635083896);  // 'aufx'
  SInt32 subtype = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(get(preset.get(), "subtype")), kCFNumberSInt32Type, &subtype));
  EXPECT_EQ(subtype, 1400010350);
  EXPECT_EQ(intValue(get(preset.get(), "manufacturer")), 1416589932);
  EXPECT_EQ(stringValue(get(preset.get(), "name")), "Gentle Glue & Air");

  const auto* blob = static_cast<CFDataRef>(get(preset.get(), "data"));
  ASSERT_EQ(CFGetTypeID(blob), CFDataGetTypeID());
  // The explicit length is needed because the literal contains zero bytes. The base64 text has 28
  // characters with one padding sign, hence 28 / 4 * 3 - 1 = 20 bytes; it is split over two
  // indented lines, so the decoder must skip whitespace.
  EXPECT_EQ(bytesOf(blob), std::string("ORUp\0\0\0\0\x3F\x80\0\0\0\0\0\x01\xC1\x20\0\0", 20));

  const void* host = get(preset.get(), "host");
  const auto* list = static_cast<CFArrayRef>(get(host, "list"));
  ASSERT_EQ(CFGetTypeID(list), CFArrayGetTypeID());
  ASSERT_EQ(CFArrayGetCount(list), 5);
  double real = 0;
  // The kind is checked as well as the value, because a reader that turned reals into integers
  // would lose the fraction.
  EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 0))));
  CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 0)), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, -0.5);
  EXPECT_EQ(intValue(CFArrayGetValueAtIndex(list, 1)), -7);
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 2), kCFBooleanTrue);  // the singletons themselves
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 3), kCFBooleanFalse);
  // An empty element must stay in the array as an empty string; dropping it would also shorten the
  // count checked above.
  EXPECT_EQ(stringValue(CFArrayGetValueAtIndex(list, 4)), "");
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(get(host, "empty"))), 0);
}

// A dictionary holding every type a property list can, with the awkward values of each.
CFRef<CFMutableDictionaryRef> everyType() {
  // Builds a new dictionary on each call, so a test may change its copy without affecting the
  // others.
  CFRef<CFMutableDictionaryRef> dict = makeDictionary();
  // The length 7 is explicit because the literal holds a zero byte at which the one-argument
  // constructor would stop.
  const std::string blob("ORUp\0\x01\xFF", 7);
  CFDictionarySetValue(dict.get(), CFSTR("data"), dataOf(blob).get());
  CFDictionarySetValue(dict.get(), CFSTR("empty data"), dataOf("").get());
  CFDictionarySetValue(dict.get(), CFSTR("version"), makeNumber<SInt32>(kCFNumberSInt32Type, 0).get());
  CFDictionarySetValue(dict.get(), CFSTR("negative"), makeNumber<SInt32>(kCFNumberSInt32Type, -5).get());
  CFDictionarySetValue(dict.get(), CFSTR("max"),
                       makeNumber(kCFNumberSInt64Type, std::numeric_limits<SInt64>::max()).get());
  // The minimum has no positive counterpart in 64 bits, so code that parses a magnitude and then
  // negates it can overflow here.
  CFDictionarySetValue(dict.get(), CFSTR("min"),
                       makeNumber(kCFNumberSInt64Type, std::numeric_limits<SInt64>::min()).get());
  CFDictionarySetValue(dict.get(), CFSTR("tenth"), makeNumber(kCFNumberFloat64Type, 0.1).get());
  CFDictionarySetValue(dict.get(), CFSTR("float"), makeNumber(kCFNumberFloat32Type, -2.75f).get());
  // The smallest positive double, a subnormal. Written with too few digits or a limited exponent,
  // it would come back as 0 or another value.
  CFDictionarySetValue(dict.get(), CFSTR("tiny"), makeNumber(kCFNumberFloat64Type, 4.9e-324).get());
  // The round trip comparison can succeed with this entry only because CFEqual treats two NaN
  // numbers as equal.
  CFDictionarySetValue(dict.get(), CFSTR("nan"),
                       makeNumber(kCFNumberFloat64Type, std::numeric_limits<double>::quiet_NaN()).get());
  CFDictionarySetValue(dict.get(), CFSTR("-inf"),
                       makeNumber(kCFNumberFloat64Type, -std::numeric_limits<double>::infinity()).get());
  CFDictionarySetValue(dict.get(), CFSTR("yes"), kCFBooleanTrue);
  CFDictionarySetValue(dict.get(), CFSTR("no"), kCFBooleanFalse);
  // Combines the characters XML must escape with quotes, a multi-byte UTF-8 character and a tab,
  // which has to be kept as whitespace.
  CFDictionarySetValue(dict.get(), CFSTR("name"), CFSTR("<Gentle> & \"Glue\" 'n' \xE2\x98\xBA\tend"));
  CFDictionarySetValue(dict.get(), CFSTR(""), CFSTR(""));
  CFDictionarySetValue(dict.get(), CFSTR("Schl\xC3\xBCssel"), CFSTR("key in UTF-8"));

  const CFRef<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(list.get(), makeNumber<SInt32>(kCFNumberSInt32Type, 1).get());
  CFArrayAppendValue(list.get(), CFSTR("two"));
  const CFRef<CFMutableDictionaryRef> inner = makeDictionary();
  // The dictionary retains the empty array, so the temporary CFRef may release its own reference
  // at the end of this statement.
  CFDictionarySetValue(inner.get(), CFSTR("deeper"), CFRef<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks)).get());
  // Third element, index 2. The refusal test fetches this inner dictionary by that index and
  // modifies it, so the order of the appends matters.
  CFArrayAppendValue(list.get(), inner.get());
  CFDictionarySetValue(dict.get(), CFSTR("list"), list.get());
  return dict;
}

// Compares whole trees with CFEqual. Since CFEqual finds 1 and 1.0 equal, a number that changed
// between integer and float would pass that check, and the kind of number is tested separately.
TEST(CFPropertyList, EveryTypeRoundTripsThroughXMLAndBinary) {
  const CFRef<CFMutableDictionaryRef> original = everyType();
  for (const CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
    SCOPED_TRACE(format);
    CFErrorRef error = nullptr;
    const CFRef<CFDataRef> data(CFPropertyListCreateData(nullptr, original.get(), format, 0, &error));
    ASSERT_TRUE(data);
    EXPECT_EQ(error, nullptr);
    CFPropertyListFormat readFormat = 0;
    const CFRef<CFTypeRef> back(CFPropertyListCreateWithData(nullptr, data.get(), 0, &readFormat, &error));
    ASSERT_TRUE(back);
    EXPECT_EQ(readFormat, format);
    EXPECT_TRUE(CFEqual(back.get(), original.get()));
    // Integers stay integers and floats stay floats.
    EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(get(back.get(), "version"))));
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(get(back.get(), "float"))));
    EXPECT_EQ(intValue(get(back.get(), "min")), std::numeric_limits<SInt64>::min());
  }
}

TEST(CFPropertyList, WritesTheXMLHostsWrite) {
  const std::string xml = write(everyType().get());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(xml.rfind(kHeader, 0), 0u) << xml;
  EXPECT_NE(xml.find("<key>data</key>\n\t<data>\n\tT1JVcAAB/w==\n\t</data>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<key>negative</key>\n\t<integer>-5</integer>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<integer>-9223372036854775808</integer>"), std::string::npos) << xml;
  // 17 significant digits are enough to restore a double exactly; the shorter text of a lower
  // precision could read back as a neighbouring value.
  EXPECT_NE(xml.find("<real>0.10000000000000001</real>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<key>yes</key>\n\t<true/>"), std::string::npos) << xml;
  // The pattern ends before the quotation mark, so the test does not fix whether quotes are
  // escaped.
  EXPECT_NE(xml.find("&lt;Gentle&gt; &amp; "), std::string::npos) << xml;
  // Keys are sorted, so equal dictionaries give equal files whatever order they were filled in.
  EXPECT_LT(xml.find("<key>data</key>"), xml.find("<key>list</key>"));
  EXPECT_LT(xml.find("<key>list</key>"), xml.find("<key>version</key>"));

  // The preset document read and written again keeps its values.
  const CFRef<CFTypeRef> preset = parse(kPreset);
  EXPECT_TRUE(CFEqual(parse(write(preset.get())).get(), preset.get()));
}

// {"a": 1, "b": [true, "x"]}, laid out by hand: header, five objects, offset table, trailer.
std::string handMadeBinary() {
  // The 8 header bytes put object 0 at offset 8. The dictionary takes one marker and four
  // references, 5 bytes, so object 1 starts at 13, and so on up to the offset table at 25.
  std::string b = "bplist00";
  b += "\xD2\x01\x02\x03\x04";        // 8, object 0: dictionary of 2, keys 1 and 2, values 3 and 4
  // The literal is split because a hex escape takes as many hex digits as follow: written as one,
  // the letter a would become part of the escape.
  b += "\x51" "a";                   // 13, object 1: ASCII string of 1
  b += "\x51" "b";                   // 15, object 2
  b += std::string("\x10\x01", 2);    // 17, object 3: 1-byte integer 1
  b += "\xA2\x05\x06";               // 19, object 4: array of 2, objects 5 and 6
  b += "\x09";                       // 22, object 5: true
  b += "\x51" "x";                   // 23, object 6
  const size_t table = b.size();
  // One byte for each of the seven objects, in object number order. If an object above changes
  // length, the offsets after it must be updated by hand.
  for (const int offset : {8, 13, 15, 17, 19, 22, 23}) b += static_cast<char>(offset);
  // The trailer is 32 bytes: 6 unused here, two size bytes, and three 8-byte big-endian numbers
  // giving the object count 7, the top object 0 and the table's offset. A reader finds it by
  // counting back from the end of the data.
  std::string trailer(6, '\0');
  trailer += '\x01';  // offset size
  trailer += '\x01';  // reference size
  const auto be64 = [](uint64_t v) {
    std::string s;
    for (int i = 7; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  trailer += be64(7) + be64(0) + be64(table);
  return b + trailer;
}

TEST(CFPropertyList, ReadsBinaryInput) {
  CFPropertyListFormat format = 0;
  const CFRef<CFTypeRef> plist = parse(handMadeBinary(), kCFPropertyListImmutable, &format);
  ASSERT_TRUE(plist);
  EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
  EXPECT_EQ(intValue(get(plist.get(), "a")), 1);
  const auto* list = static_cast<CFArrayRef>(get(plist.get(), "b"));
  ASSERT_EQ(CFArrayGetCount(list), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 0), kCFBooleanTrue);
  EXPECT_EQ(stringValue(CFArrayGetValueAtIndex(list, 1)), "x");
}

TEST(CFPropertyList, ZeroCharactersAreRefusedRatherThanFatal) {
  // libplist aborts when handed a key with a zero byte, so such input must be turned away before it.
  std::string binaryKey = handMadeBinary();
  // Guards the hand-computed position: object 1 starts at 13 with its marker, so its character is
  // at 14. If the layout moved, the patch would hit some other byte and the test would prove
  // nothing about keys.
  ASSERT_EQ(binaryKey[14], 'a');
  binaryKey[14] = '\0';
  EXPECT_FALSE(parse(binaryKey));
  std::string binaryString = handMadeBinary();
  ASSERT_EQ(binaryString[24], 'x');
  binaryString[24] = '\0';
  EXPECT_FALSE(parse(binaryString));
  // The lengths 42 and 28 count the whole literal including the zero byte; without them the text
  // would end at the zero and the test would see mere truncation.
  EXPECT_FALSE(parse(std::string(kHeader) + std::string("<dict><key>a\0b</key><true/></dict></plist>", 42)));
  EXPECT_FALSE(parse(std::string(kHeader) + std::string("<string>a\0b</string></plist>", 28)));
  // Here the zero is a character reference and the input has no zero byte, so scanning the raw
  // bytes for zeros would not find it.
  EXPECT_FALSE(parse(std::string(kHeader) + "<dict><key>a&#0;b</key><true/></dict></plist>"));
}

TEST(CFPropertyList, MutabilityOptionsDecideWhatCanChange) {
  const std::string xml = write(everyType().get());
  {
    const CFRef<CFTypeRef> fixed = parse(xml, kCFPropertyListImmutable);
    // The cast only satisfies the mutable function's parameter type. Whether the call changes
    // something is decided by the object itself, and here it must be ignored without a crash.
    auto* dict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(fixed.get()));
    CFDictionarySetValue(dict, CFSTR("added"), kCFBooleanTrue);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("added")));
  }
  {
    const CFRef<CFTypeRef> containers = parse(xml, kCFPropertyListMutableContainers);
    auto* dict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(containers.get()));
    CFDictionarySetValue(dict, CFSTR("added"), kCFBooleanTrue);
    EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("added")));
    // A nested array, to show that the option reaches containers below the top level.
    auto* list = const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(get(dict, "list")));
    CFArrayAppendValue(list, kCFBooleanFalse);
    // The list from everyType has three elements, and the append makes four.
    EXPECT_EQ(CFArrayGetCount(list), 4);
    auto* data = const_cast<CFMutableDataRef>(static_cast<CFDataRef>(get(dict, "data")));
    EXPECT_EQ(CFDataGetMutableBytePtr(data), nullptr);  // leaves stay immutable
  }
  {
    const CFRef<CFTypeRef> leaves = parse(xml, kCFPropertyListMutableContainersAndLeaves);
    auto* data = const_cast<CFMutableDataRef>(static_cast<CFDataRef>(get(leaves.get(), "data")));
    // Must hold before the append below, which needs data that can grow. The 7 bytes from
    // everyType plus this one give the length 8 checked after it.
    ASSERT_NE(CFDataGetMutableBytePtr(data), nullptr);
    CFDataAppendBytes(data, reinterpret_cast<const UInt8*>("!"), 1);
    EXPECT_EQ(CFDataGetLength(data), 8);
  }
}

TEST(CFPropertyList, DatesAreLeftOutOfTheirContainers) {
  const std::string xml = std::string(kHeader) +
                          "<dict><key>when</key><date>2024-05-01T12:00:00Z</date><key>kept</key><true/>"
                          "<key>list</key><array><date>2001-01-01T00:00:00Z</date><integer>3</integer></array>"
                          "</dict></plist>";
  const CFRef<CFTypeRef> plist = parse(xml);
  ASSERT_TRUE(plist);
  // Of the three keys, when disappears together with its date, leaving kept and list. The array
  // likewise shrinks from two elements to one.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(plist.get())), 2);
  EXPECT_EQ(get(plist.get(), "kept"), kCFBooleanTrue);
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(get(plist.get(), "list"))), 1);
  // A date as the top-level value has no container to be left out of, so there is nothing to
  // return.
  EXPECT_FALSE(parse(std::string(kHeader) + "<date>2024-05-01T12:00:00Z</date></plist>"));
}

TEST(CFPropertyList, WritingRefusesWhatAPropertyListCannotHold) {
  // Returns true when no data was produced, and on the way checks the error's type and code. It
  // also requires CFPropertyListIsValid to reject the same value, which keeps the validity check
  // and the writer in agreement.
  const auto refuses = [](CFTypeRef plist, CFPropertyListFormat format = kCFPropertyListXMLFormat_v1_0,
                          CFOptionFlags options = 0) {
    CFErrorRef error = nullptr;
    const CFRef<CFDataRef> data(CFPropertyListCreateData(nullptr, plist, format, options, &error));
    // The create function hands over the error, so the CFRef releases it on return.
    const CFRef<CFErrorRef> owned(error);
    EXPECT_EQ(CFGetTypeID(error), CFErrorGetTypeID());
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteStreamError);
    EXPECT_FALSE(CFPropertyListIsValid(plist, format));
    return !data;
  };
  {
    const CFRef<CFMutableDictionaryRef> numberKey = makeDictionary();
    CFDictionarySetValue(numberKey.get(), makeNumber<SInt32>(kCFNumberSInt32Type, 1).get(), CFSTR("one"));
    EXPECT_TRUE(refuses(numberKey.get()));
  }
  {
    // Deep inside, so the partial tree must be freed.
    const CFRef<CFMutableDictionaryRef> dict = everyType();
    // A URL is a proper CF object but not a property list type, so this case is told apart by type
    // and not by a bad pointer.
    const CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/a"), kCFURLPOSIXPathStyle, false));
    // The result is borrowed from the list. Casting away const works because everyType built this
    // dictionary as mutable, so the URL really ends up in the tree being written.
    const void* inner = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(get(dict.get(), "list")), 2);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(inner)), CFSTR("url"),
                         url.get());
    EXPECT_TRUE(refuses(dict.get()));
  }
  {
    int plain = 0;
    // With null callbacks the containers hold bare pointers, here to an int and not a CF object.
    // Asking such a pointer for its type would read memory that is no object, so the writer has to
    // refuse without doing so.
    const void* values[] = {&plain};
    const CFRef<CFArrayRef> pointers(CFArrayCreate(nullptr, values, 1, nullptr));
    EXPECT_TRUE(refuses(pointers.get()));
    const CFRef<CFMutableDictionaryRef> untyped(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
    CFDictionarySetValue(untyped.get(), CFSTR("k"), &plain);
    EXPECT_TRUE(refuses(untyped.get()));
  }
  EXPECT_TRUE(refuses(makeString(std::string("a\0b", 3)).get()));  // XML cannot carry U+0000
  EXPECT_TRUE(refuses(nullptr));
  // The value itself can be written, as the last check of this test shows; only the format causes
  // the refusal.
  EXPECT_TRUE(refuses(CFSTR("fine"), kCFPropertyListOpenStepFormat));
  {
    // A dictionary that holds itself is a cycle: refused, not followed forever.
    const CFRef<CFMutableDictionaryRef> loop = makeDictionary();
    // The dictionary retains itself here, so its count cannot drop to zero when the CFRef lets go.
    CFDictionarySetValue(loop.get(), CFSTR("self"), loop.get());
    EXPECT_TRUE(refuses(loop.get()));
    CFDictionaryRemoveValue(loop.get(), CFSTR("self"));  // break the cycle, or it leaks
  }
  // Counterchecks: the checks above would also pass if the writer refused everything.
  EXPECT_TRUE(CFPropertyListIsValid(everyType().get(), kCFPropertyListXMLFormat_v1_0));
  EXPECT_FALSE(write(CFSTR("fine"), kCFPropertyListXMLFormat_v1_0).empty());
}

TEST(CFPropertyList, MalformedInputGivesNullAndAnError) {
  // The last row has 40 bytes after the header, more than the 32 of a binary trailer, so its
  // sizes, counts and offsets all read as huge values. The row before it is a header with nothing
  // behind it.
  const std::string cases[] = {
      "",
      "garbage",
      std::string(kHeader) + "<dict><key>a</key><integer>1</integer>",                // unterminated
      std::string(kHeader) + "<dict><integer>1</integer></dict></plist>",             // a value without a key
      std::string(kHeader) + "<dict><key>a</key><array><true/></dict></array></plist>",  // crossed tags
      std::string(kHeader) + "<string>\xC3\x28</string></plist>",                     // not UTF-8
      std::string(kHeader) + "<strin",
      "bplist00",
      "bplist00" + std::string(40, '\xFF'),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    CFErrorRef error = nullptr;
    // A value the reader would not set, used to show that a failed read leaves the caller's format
    // untouched.
    CFPropertyListFormat format = 12345;
    const CFRef<CFTypeRef> plist(CFPropertyListCreateWithData(nullptr, dataOf(bytes).get(), 0, &format, &error));
    const CFRef<CFErrorRef> owned(error);
    EXPECT_FALSE(plist);
    // Stops here if there is no error, since its code and description are read next.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
    const CFRef<CFStringRef> description(CFErrorCopyDescription(error));
    EXPECT_GT(CFStringGetLength(description.get()), 0);
    EXPECT_EQ(format, 12345);
  }
  // No data at all, and no error out-parameter.
  EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(CFPropertyList, TruncatedAndCorruptedInputNeverCrashes) {
  for (const CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
    const std::string whole = write(everyType().get(), format);
    ASSERT_FALSE(whole.empty());
    // Tries each proper prefix, starting with the empty input and ending one byte short of the
    // whole.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const CFRef<CFTypeRef> plist = parse(whole.substr(0, cut));
      // A binary list needs its trailer; a cut XML document may still parse but then holds less.
      if (format == kCFPropertyListBinaryFormat_v1_0) {
        EXPECT_FALSE(plist) << cut;
      }
    }
    for (size_t at = 0; at < whole.size(); ++at) {
      // Zero and 0xFF reach the extremes of binary markers, sizes and offsets, while '<' opens a
      // tag in the middle of XML text. With each byte replaced in turn, the fields of the binary
      // trailer are covered too.
      for (const char bad : {'\x00', '\xFF', '<'}) {
        std::string corrupt = whole;
        corrupt[at] = bad;
        parse(corrupt);  // any answer but a crash, a leak or an out-of-bounds read
      }
    }
  }
}

// An XML document of levels nested arrays.
std::string nestedXML(int levels) {
  // The tags balance at any depth, so a refusal is due to the nesting and not to broken XML.
  std::string xml = kHeader;
  for (int i = 0; i < levels; ++i) xml += "<array>";
  for (int i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>";
}

// A binary list of levels nested arrays, each holding fanout references to the next (so fanout 2 expands to
// 2^levels objects).
std::string nestedBinary(int levels, int fanout) {
  std::string b = "bplist00";
  // Object i is the array at level i. Offsets are noted while the objects are written and form the
  // table at the end.
  std::vector<uint32_t> offsets;
  const auto be = [](uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  for (int i = 0; i < levels; ++i) {
    offsets.push_back(static_cast<uint32_t>(b.size()));
    if (i + 1 == levels) {
      // The innermost array is empty and has no references, which ends the chain.
      b += '\xA0';
    } else {
      // The low half of the marker is the element count, and 15 there means that a separate count
      // follows, so fanout must stay between 0 and 14.
      b += static_cast<char>(0xA0 | fanout);
      // The references of one array all name the same next object, so the file stays small: 40
      // levels with fanout 2 take 552 bytes. Four-byte references are needed because 200000 levels
      // exceed what two bytes can number.
      for (int k = 0; k < fanout; ++k) b += be(static_cast<uint64_t>(i + 1), 4);
    }
  }
  const size_t table = b.size();
  for (const uint32_t offset : offsets) b += be(offset, 4);
  b += std::string(6, '\0');
  b += '\x04';
  b += '\x04';
  // Object count, top object and table offset. The outermost array is object 0, so reading starts
  // at level 0.
  return b + be(static_cast<uint64_t>(levels), 8) + be(0, 8) + be(table, 8);
}

// An array holding refs references to one data object of dataBytes bytes.
std::string sharedDataBinary(uint32_t refs, uint32_t dataBytes) {
  const auto be = [](uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string b = "bplist00";
  // A low half of 15 in the marker says that the count follows as an integer object, which allows
  // more elements than the 14 that fit in the marker itself.
  b += "\xAF\x12" + be(refs, 4);  // array, count in a 4-byte integer
  for (uint32_t i = 0; i < refs; ++i) b += be(1, 4);
  const size_t data = b.size();
  // The data marker uses the same long count form. The bytes are stored once, however many
  // references the array has.
  b += "\x4F\x12" + be(dataBytes, 4) + std::string(dataBytes, 'd');
  const size_t table = b.size();
  // The array begins right after the 8-byte header. The data begins after the array's 6 bytes of
  // marker and count and its references, so for refs 2 it is at 8 + 6 + 8 = 22.
  b += be(8, 4) + be(data, 4);
  b += std::string(6, '\0') + "\x04\x04";
  return b + be(2, 8) + be(0, 8) + be(table, 8);
}

// levels nested arrays as CF objects.
CFRef<CFArrayRef> nestedArrays(int levels) {
  // This empty array is already the first level, so the loop adds levels - 1 more.
  CFRef<CFArrayRef> array(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  for (int i = 1; i < levels; ++i) {
    const void* inner[] = {array.get()};
    // The new array retains the old one before reset releases it, so the inner array stays alive
    // throughout.
    array.reset(CFArrayCreate(nullptr, inner, 1, &kCFTypeArrayCallBacks));
  }
  return array;
}

TEST(CFPropertyList, NestingStopsAt512LevelsEitherWay) {
  // 512 and 513 are tested side by side to pin the exact limit, since reader and writer must
  // agree: a list that could be written but not read back would be lost.
  EXPECT_TRUE(parse(nestedXML(512)));
  EXPECT_FALSE(parse(nestedXML(513)));
  EXPECT_FALSE(parse(nestedXML(200000)));  // libplist alone would recurse this deep
  EXPECT_TRUE(parse(nestedBinary(512, 1)));
  EXPECT_FALSE(parse(nestedBinary(513, 1)));
  EXPECT_FALSE(parse(nestedBinary(200000, 1)));

  // Writing the deepest allowed tree and reading it back shows that the writer's limit is not
  // looser than the reader's.
  const CFRef<CFArrayRef> deepest = nestedArrays(512);
  const std::string xml = write(deepest.get());
  ASSERT_FALSE(xml.empty());
  EXPECT_TRUE(CFEqual(parse(xml).get(), deepest.get()));
  EXPECT_TRUE(write(nestedArrays(513).get()).empty());
  EXPECT_FALSE(CFPropertyListIsValid(nestedArrays(513).get(), kCFPropertyListBinaryFormat_v1_0));
}

TEST(CFPropertyList, SharedReferencesCannotExpandWithoutBound) {
  // 40 levels of arrays each holding the next one twice: 2^40 objects once expanded.
  EXPECT_FALSE(parse(nestedBinary(40, 2)));
  // A little sharing, as writers do for repeated values, is fine.
  const CFRef<CFTypeRef> small = parse(nestedBinary(10, 2));
  ASSERT_TRUE(small);
  // Just the top array is counted; fully expanded, the ten levels make 1 + 2 + ... + 512 = 1023
  // arrays.
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(small.get())), 2);
  // One megabyte referenced a thousand times would be copied into a gigabyte.
  EXPECT_FALSE(parse(sharedDataBinary(1000, 1 << 20)));
  // Two references come to two megabytes and must be accepted, so the limit has to depend on the
  // expanded size and not on whether an object is shared.
  const CFRef<CFTypeRef> twice = parse(sharedDataBinary(2, 1 << 20));
  ASSERT_TRUE(twice);
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(twice.get()), 1))),
            1 << 20);
  // A reference to itself is a cycle.
  std::string loop = nestedBinary(2, 1);
  // The first array's marker is at offset 8 and its big-endian reference fills 9 to 12. The low
  // byte at 12 held 1, so clearing it makes the array contain itself.
  loop[9 + 3] = '\0';  // the first array's reference now points at object 0
  EXPECT_FALSE(parse(loop));
}

TEST(CFPropertyList, LargeDocumentsRoundTrip) {
  std::string blob(4 << 20, '\0');
  // Mixes the index by multiplication to get varied bytes that are identical on each run, so a
  // misplaced or dropped block would show up in the comparison.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
  const CFRef<CFMutableDictionaryRef> dict = makeDictionary();
  CFDictionarySetValue(dict.get(), CFSTR("data"), dataOf(blob).get());
  const CFRef<CFMutableArrayRef> numbers(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // The values run from -7 to 49999 * 49999 - 7 = 2499899994, so they include negative numbers and
  // cross the widths of 8, 16 and 32 bits.
  for (SInt64 i = 0; i < 50000; ++i) CFArrayAppendValue(numbers.get(), makeNumber(kCFNumberSInt64Type, i * i - 7).get());
  CFDictionarySetValue(dict.get(), CFSTR("numbers"), numbers.get());
  for (const CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
    SCOPED_TRACE(format);
    const CFRef<CFTypeRef> back = parse(write(dict.get(), format));
    // A refused write gives an empty string, which parse turns into null, so this one check
    // catches a failure on either side.
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), dict.get()));
  }
}

}  // namespace
