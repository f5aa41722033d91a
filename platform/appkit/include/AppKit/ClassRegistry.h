// The process-wide registry of view-factory classes, by name, standing in for the class lookup a host
// makes with the class name an Audio Unit gives in its Cocoa view information. A plug-in's executable
// registers its factory class from a static ClassRegistration when it is loaded; a host makes a factory by
// that name and asks it for a view.
//
// The first registration of a name stays: a later one with the same name is refused (two bundles that
// ship the same class name must not take over each other's views). Unregistration removes only the
// registration that made the entry. Any thread; the registry's lock is not held while a maker runs.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>
#include <AudioToolbox/AudioToolbox.h>

#include <memory>
#include <string>
#include <string_view>

namespace appkit {

class View;

// A view factory, as the Cocoa view protocol of Audio Units has it. Main thread.
class APPKIT_EXPORT ViewFactory {
 public:
  virtual ~ViewFactory() = default;
  // The version of this interface the factory implements (0).
  virtual unsigned interfaceVersion() const = 0;
  // A short name of the factory's maker and product.
  virtual std::string description() const = 0;
  // A new view of the instance, held by the caller alone (a host gives it to its window, which keeps
  // views by shared_ptr). preferredSize is in points; a factory may ignore it. Null when no view can be
  // made.
  virtual std::shared_ptr<View> uiViewForAudioUnit(AudioUnit unit, Size preferredSize) = 0;

 protected:
  ViewFactory() = default;
  ViewFactory(const ViewFactory&) = default;
  ViewFactory& operator=(const ViewFactory&) = default;
};

// Makes a new factory object, owned by the caller; may return null.
using ViewFactoryMaker = std::unique_ptr<ViewFactory> (*)();

// Adds name → maker. False (and nothing changes) when the name is taken, empty, or maker is null.
APPKIT_EXPORT bool registerViewFactoryClass(std::string_view name, ViewFactoryMaker maker);
// Removes name when maker is the one registered under it; otherwise nothing happens.
APPKIT_EXPORT void unregisterViewFactoryClass(std::string_view name, ViewFactoryMaker maker);
// The maker registered under name, or null.
APPKIT_EXPORT ViewFactoryMaker viewFactoryClass(std::string_view name);
// A new factory of the class registered under name; null when there is none, or its maker returns null
// or throws.
APPKIT_EXPORT std::unique_ptr<ViewFactory> makeViewFactory(std::string_view name);

// Registers name → maker for its lifetime: a static of a plug-in's executable registers when the
// executable is loaded and unregisters when it is unloaded (or the process ends).
class APPKIT_EXPORT ClassRegistration {
 public:
  ClassRegistration(std::string_view name, ViewFactoryMaker maker);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

  // False when the name was taken already, so this registration has no effect.
  bool registered() const noexcept { return isRegistered; }

 private:
  std::string name;
  ViewFactoryMaker maker;
  bool isRegistered;
};

}  // namespace appkit
