# Windows part of the AppKit stand-in: sources and libraries of oru_platform.
# Views, windows and the floating panel on Xlib, drawn through a cairo-xlib back buffer; the main run
# loop with its timers; the pop-up menu; opening URLs; the main screen.
target_sources(oru_platform PRIVATE
  appkit/windows/X11Connection.cpp
  appkit/windows/WindowProperties.cpp
  appkit/windows/BackBuffer.cpp
  appkit/windows/View.cpp
  appkit/windows/Window.cpp
  appkit/windows/Panel.cpp
  appkit/windows/Timer.cpp
  appkit/windows/RunLoop.cpp
  appkit/windows/Menu.cpp
  appkit/windows/Workspace.cpp
  appkit/windows/Screen.cpp
)

find_package(X11 REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORU_CAIRO_XLIB REQUIRED IMPORTED_TARGET cairo-xlib)
target_link_libraries(oru_platform PRIVATE X11::X11 PkgConfig::ORU_CAIRO_XLIB Threads::Threads)
