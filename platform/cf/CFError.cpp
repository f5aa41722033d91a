// CFError: a failure's code and description, as the property-list calls report it.
#include "CFErrorObject.h"
#include "CFStringObject.h"

namespace {

using oru::cf::Object;

// Pairs a fixed code with a description string that the object owns. createError makes the string
// first and hands its single reference to the object, whose destructor gives it up; the public
// getters fall back to 0 or null when there is no Error to read.
class Error final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kErrorTypeID;

  // Takes over description's reference.
  Error(CFIndex value, CFStringRef description) noexcept : Object(kTypeID), errorCode(value), text(description) {}
  ~Error() override { CFRelease(text); }

  CFIndex code() const noexcept { return errorCode; }
  CFStringRef description() const noexcept { return text; }

 private:
  const CFIndex errorCode;
  const CFStringRef text;
};

}  // namespace

CFErrorRef oru::cf::createError(CFIndex code, std::string_view description) noexcept {
  CFStringRef text = String::create(description);
  if (!text) return nullptr;
  try {
    return toRef<CFErrorRef>(new Error(code, text));
  } catch (...) {
    // Only the allocation can throw, since the constructor is noexcept, so the string still
    // belongs to this function.
    CFRelease(text);
    return nullptr;
  }
}

CFTypeID CFErrorGetTypeID(void) { return Error::kTypeID; }

CFIndex CFErrorGetCode(CFErrorRef err) {
  const Error* e = oru::cf::as<Error>(err);
  // An error may itself carry code 0, so 0 alone does not prove that err was unusable.
  return e ? e->code() : 0;
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
  const Error* e = oru::cf::as<Error>(err);
  // The added reference is the caller's to release and keeps the string alive after the error is
  // gone.
  return e ? static_cast<CFStringRef>(CFRetain(e->description())) : nullptr;
}
