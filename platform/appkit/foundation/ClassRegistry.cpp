/*
 * Keeps one process-wide table from class names to the functions that make their view factories,
 * guarded by a mutex. A ClassRegistration enters its name when constructed and takes it out when
 * destroyed, and makeViewFactory looks a name up and calls the maker found. The first registration
 * of a name wins until it is removed.
 */
#include <AppKit/ClassRegistry.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace appkit {

namespace {

struct Registry {
  std::mutex lock;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, ViewFactoryMaker, std::less<>> classes;
};

// Never destroyed: plug-in executables unregister from their static destructors, which may run after
// this library's.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

bool registerViewFactoryClass(std::string_view name, ViewFactoryMaker maker) {
  if (name.empty() || !maker) return false;
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  return r.classes.emplace(std::string(name), maker).second;
}

void unregisterViewFactoryClass(std::string_view name, ViewFactoryMaker maker) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  const auto found = r.classes.find(name);
  // The maker must match too, so a loser of the race for a name cannot remove the winner's entry.
  if (found != r.classes.end() && found->second == maker) r.classes.erase(found);
}

ViewFactoryMaker viewFactoryClass(std::string_view name) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  const auto found = r.classes.find(name);
  return found == r.classes.end() ? nullptr : found->second;
}

std::unique_ptr<ViewFactory> makeViewFactory(std::string_view name) {
  const ViewFactoryMaker maker = viewFactoryClass(name);
  if (!maker) return nullptr;
  try {
    // Runs after the lock is released, so a maker may use the registry itself without deadlock. An
    // exception becomes null.
    return maker();
  } catch (...) {
    return nullptr;
  }
}

ClassRegistration::ClassRegistration(std::string_view className, ViewFactoryMaker factoryMaker)
    : name(className), maker(factoryMaker), isRegistered(registerViewFactoryClass(name, maker)) {}

ClassRegistration::~ClassRegistration() {
  if (isRegistered) unregisterViewFactoryClass(name, maker);
}

}  // namespace appkit
