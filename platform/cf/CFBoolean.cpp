// CFBoolean: the two immortal objects kCFBooleanTrue and kCFBooleanFalse. They are constant-initialized and
// never destroyed, so they are valid in every static constructor and destructor of the process.
#include "CFObject.h"

namespace {

class BooleanObject final : public oru::cf::Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kBooleanTypeID;

  explicit constexpr BooleanObject(bool v) noexcept : Object(kTypeID, Lifetime::Immortal), value(v) {}

  bool get() const noexcept { return value; }

  // Identity (the base's equal and hash) is value equality: there is one object per value.

 private:
  const bool value;
};

}  // namespace

// The opaque type behind CFBooleanRef holds the object itself, so that a reference to it is an address
// constant (no cast): kCFBooleanTrue and kCFBooleanFalse are then constant-initialized too. The object sits
// in a union member so that it is never destroyed.
struct CFBooleanOpaque {
  explicit constexpr CFBooleanOpaque(bool v) noexcept : object(v) {}
  ~CFBooleanOpaque() {}
  union {
    BooleanObject object;
  };
};

namespace {

constinit CFBooleanOpaque gTrue(true);
constinit CFBooleanOpaque gFalse(false);

}  // namespace

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

CFTypeID CFBooleanGetTypeID(void) { return BooleanObject::kTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const BooleanObject* b = oru::cf::as<BooleanObject>(boolean);
  return b && b->get();
}
