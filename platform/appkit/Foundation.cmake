# Foundation part of the AppKit stand-in: sources and libraries of oru_platform.
# User defaults (one instance per process), bundle information from the component loader, and the
# registry of view-factory classes.
target_sources(oru_platform PRIVATE
  appkit/foundation/PropertyListFile.cpp
  appkit/foundation/UserDefaults.cpp
  appkit/foundation/Bundle.cpp
  appkit/foundation/ClassRegistry.cpp
)
