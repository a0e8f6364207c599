// The Qt 6 backend: one Qt window per top-level window, showing its surface
// and feeding mouse, keyboard, input-method text, activation and expose
// events into the window manager. Plain C++: Qt stays inside win_qt.cpp.
#pragma once

namespace platform::win {

// Starts Qt's GUI application on the calling thread, which becomes the
// user-interface thread, and installs the Qt backend. Call before the first
// window is made. The arguments are Qt's (-platform, -display...). False
// when Qt cannot start (no display).
bool InstallQtBackend(int& argc, char** argv);

}  // namespace platform::win
