// The object model calls: reference counting, type IDs, equality and hashing for every CF type.
#include "CFObject.h"

using oru::cf::object;

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) object(cf)->retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf) return;
  const oru::cf::Object* obj = object(cf);
  if (obj->release()) delete obj;
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? object(cf)->retainCount() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? object(cf)->typeID() : oru::cf::kNotATypeID; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const oru::cf::Object* x = object(a);
  const oru::cf::Object* y = object(b);
  return x->typeID() == y->typeID() && x->equal(*y);
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? object(cf)->hash() : 0; }
