// Nesting and size checks on property-list bytes, made before handing them to libplist.
#include "PropertyListShape.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace oru::cf {

namespace {

bool startsWith(std::string_view text, size_t at, std::string_view prefix) noexcept {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "</name" followed by optional white space and ">".
bool isClosingTag(std::string_view xml, size_t at, std::string_view name) noexcept {
  if (!startsWith(xml, at, "</") || !startsWith(xml, at + 2, name)) return false;
  size_t i = at + 2 + name.size();
  while (i < xml.size() && isSpace(xml[i])) ++i;
  return i < xml.size() && xml[i] == '>';
}

}  // namespace

bool xmlShapeWithin(std::string_view xml, int maxDepth) noexcept {
  if (xml.find('\0') != std::string_view::npos) return false;
  enum class In { Markup, Comment, CData };
  In in = In::Markup;
  long depth = 0;
  size_t nextClose = 0;  // the first '>' at or after the last tag looked at, found once per stretch
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '-' && in == In::Comment && startsWith(xml, i, "-->")) {
      in = In::Markup;
      continue;
    }
    if (xml[i] == ']' && in == In::CData && startsWith(xml, i, "]]>")) {
      in = In::Markup;
      continue;
    }
    if (xml[i] != '<') continue;
    if (startsWith(xml, i, "<array") || startsWith(xml, i, "<dict")) {
      // An empty element (<array/>) opens nothing; an unterminated tag counts.
      if (nextClose != std::string_view::npos && nextClose <= i) nextClose = xml.find('>', i);
      if (nextClose == std::string_view::npos || xml[nextClose - 1] != '/') {
        if (++depth > maxDepth) return false;
      }
      continue;
    }
    if (in != In::Markup) continue;
    if (startsWith(xml, i, "<!--")) {
      in = In::Comment;
    } else if (startsWith(xml, i, "<![CDATA[")) {
      in = In::CData;
    } else if (isClosingTag(xml, i, "array") || isClosingTag(xml, i, "dict")) {
      depth = std::max(0L, depth - 1);
    }
  }
  return true;
}

namespace {

// A reader of the binary format: a header "bplist0x", objects, an offset table and a 32-byte trailer (6
// unused bytes, offset size, reference size, object count, top object, offset table position; all
// big-endian). It walks the object graph from the top object once, remembering what each object expands
// to, so shared objects cost one visit however often they are referenced.
class BinaryWalker {
 public:
  BinaryWalker(std::string_view data, const BinaryLimits& bounds) : bytes(data), limits(bounds) {}

  bool readTrailer() noexcept {
    if (bytes.size() < kHeader + kTrailer + 1 || !bytes.starts_with("bplist0")) return false;
    const size_t t = bytes.size() - kTrailer;
    offsetSize = static_cast<unsigned char>(bytes[t + 6]);
    refSize = static_cast<unsigned char>(bytes[t + 7]);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    objectCount = number(t + 8, 8);
    top = number(t + 16, 8);
    tableStart = number(t + 24, 8);
    if (tableStart < kHeader || tableStart > t || objectCount == 0 || top >= objectCount) return false;
    return objectCount <= (t - tableStart) / offsetSize;
  }

  bool walk() {
    std::vector<Memo> memo(objectCount);
    std::vector<Frame> stack;
    Frame root;
    if (!open(top, root)) return false;
    if (root.refCount == 0) return true;  // a single leaf or an empty container
    memo[top].state = Memo::Open;
    stack.push_back(root);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.refCount) {
        const Memo done = f.expanded;
        const std::uint64_t index = f.index;
        stack.pop_back();
        memo[index] = done;
        memo[index].state = Memo::Done;
        if (stack.empty()) break;
        if (!absorb(stack.back().expanded, done)) return false;
        continue;
      }
      const std::uint64_t child = number(f.refs + static_cast<size_t>(f.next) * refSize, refSize);
      ++f.next;
      if (child >= objectCount) return false;
      Memo& m = memo[child];
      if (m.state == Memo::Open) return false;  // a cycle
      if (m.state == Memo::Done) {
        if (!absorb(f.expanded, m)) return false;
        continue;
      }
      Frame next;
      if (!open(child, next)) return false;
      if (next.expanded.height > 0 && static_cast<int>(stack.size()) >= limits.maxDepth) return false;
      if (next.refCount == 0) {
        m = next.expanded;
        m.state = Memo::Done;
        if (!absorb(f.expanded, m)) return false;
        continue;
      }
      m.state = Memo::Open;
      stack.push_back(next);  // f may dangle from here on
    }
    return true;
  }

 private:
  static constexpr size_t kHeader = 8;
  static constexpr size_t kTrailer = 32;

  // What an object expands to once every reference below it is copied out, itself included.
  struct Memo {
    enum State : unsigned char { Unseen, Open, Done };
    State state = Unseen;
    unsigned height = 0;         // containers nested
    std::uint64_t objects = 1;
    std::uint64_t payload = 0;   // bytes of string and data contents
  };

  struct Frame {
    std::uint64_t index = 0;
    size_t refs = 0;             // where its references start
    std::uint64_t refCount = 0;  // a dictionary's keys and values both count
    std::uint64_t next = 0;
    Memo expanded;
  };

  // The objects region ends where the offset table starts.
  size_t end() const noexcept { return static_cast<size_t>(tableStart); }

  std::uint64_t number(size_t at, unsigned size) const noexcept {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  }

  // Reads object index's marker: a container gets its references, data and strings their payload. False
  // when the object, its contents or its references lie outside the objects region, or when a string holds
  // a zero character.
  bool open(std::uint64_t index, Frame& frame) const noexcept {
    const std::uint64_t offset = number(static_cast<size_t>(tableStart + index * offsetSize), offsetSize);
    if (offset < kHeader || offset >= end()) return false;
    const auto marker = static_cast<unsigned char>(bytes[offset]);
    const unsigned kind = marker >> 4;
    frame = Frame{};
    frame.index = index;
    const bool isContainer = kind == 0xA || kind == 0xC || kind == 0xD;
    const bool isString = kind == 0x5 || kind == 0x6 || kind == 0x7;  // ASCII, UTF-16BE, UTF-8
    if (!isContainer && !isString && kind != 0x4) return true;
    std::uint64_t count = marker & 0xF;
    size_t at = static_cast<size_t>(offset) + 1;
    if (count == 0xF) {
      // The count follows as an integer object: marker 0x1n, then 2^n bytes.
      if (at >= end()) return false;
      const auto intMarker = static_cast<unsigned char>(bytes[at]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
      const unsigned size = 1u << (intMarker & 0xF);
      if (end() - at - 1 < size) return false;
      count = number(at + 1, size);
      at += 1 + size;
    }
    if (!isContainer) {
      const unsigned unit = kind == 0x6 ? 2 : 1;
      if (count > (end() - at) / unit) return false;
      frame.expanded.payload = count * unit;
      return !isString || charactersAreNonZero(at, count, unit);
    }
    if (count > end()) return false;
    const std::uint64_t refs = kind == 0xD ? 2 * count : count;
    if (refs > (end() - at) / refSize) return false;
    frame.expanded.height = 1;
    frame.refs = at;
    frame.refCount = refs;
    return true;
  }

  // count characters of unit bytes each from at (inside the objects region): none of them zero.
  bool charactersAreNonZero(size_t at, std::uint64_t count, unsigned unit) const noexcept {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (number(at + static_cast<size_t>(i) * unit, unit) == 0) return false;
    }
    return true;
  }

  // Adds a child's expansion to its parent's; false past a limit.
  bool absorb(Memo& parent, const Memo& child) const noexcept {
    parent.height = std::max(parent.height, child.height + 1);
    if (child.objects > limits.maxObjects - std::min(limits.maxObjects, parent.objects)) return false;
    if (child.payload > limits.maxPayloadBytes - std::min(limits.maxPayloadBytes, parent.payload)) return false;
    parent.objects += child.objects;
    parent.payload += child.payload;
    return true;
  }

  std::string_view bytes;
  const BinaryLimits limits;
  unsigned offsetSize = 0;
  unsigned refSize = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t top = 0;
  std::uint64_t tableStart = 0;
};

}  // namespace

bool binaryShapeWithin(std::string_view bytes, const BinaryLimits& limits) noexcept {
  BinaryWalker walker(bytes, limits);
  if (!walker.readTrailer()) return false;
  try {
    return walker.walk();
  } catch (...) {
    return false;  // no memory for the walk
  }
}

}  // namespace oru::cf
