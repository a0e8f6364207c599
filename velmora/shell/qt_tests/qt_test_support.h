// What the tests on Qt and a real X server (Xvfb when there is no display)
// share: the run in fresh folders, the main window, signing in, and the
// screenshots saved under build/screens/.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <functional>

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/page_base.h"

namespace shellqt {

using namespace platform::vcl;
using namespace platform::win;

// Runs the tests on the Qt backend with settings in fresh folders named
// after `Name`, so a run never reads or writes the user's own; returns the
// exit code (0 with nothing run when there is no X display).
int RunTestsOnQt(int argc, char** argv, const char* Name);

// Runs the loop for a while (timers keep it turning).
void RunFor(DWORD ms);

// Runs the loop until Done holds, at most TimeoutMs; whether it holds.
bool RunUntil(const std::function<bool()>& Done, DWORD TimeoutMs = 20000);

// Runs the loop for at least MinMs and on until the input the X server has
// sent so far is taken and dispatched (at most TimeoutMs): a check after it
// sees what the keys did also on a slow or loaded machine, where they may
// come later than a fixed wait allows.
void RunUntilInputTaken(DWORD MinMs, DWORD TimeoutMs = 20000);

// Runs the loop until the screen shows the window as it was last painted,
// with nothing left to paint: a picture taken then is the one the user
// sees. False when it did not within TimeoutMs (another window over it).
bool WaitUntilOnScreen(HWND Window, DWORD TimeoutMs = 20000);

// The window's part of a picture of the whole screen, saved under the name.
// At twice the density it must be twice the 1x picture's size, within two
// pixels (and WidthSlack percent across, for a window fitted to its text).
QImage SavePhotograph(const QImage& Screen, HWND Window, const char* Name, int WidthSlack = 0);

// The window as it is on the screen once it shows what it painted
// (WaitUntilOnScreen), saved under the name.
QImage Photograph(HWND Window, const char* Name, int WidthSlack = 0);

// Photograph() and, beside the picture, the layout of the window's visible
// leaf controls: each one's class, rectangle in the window and the height of
// the ink in it (its text, for a label). The 1x run writes name.layout; at
// twice the density every rectangle and ink height must be twice the 1x one
// within Tolerance pixels, and the picture and its layout are returned.
QImage PhotographLayout(HWND Window, const char* Name, int Tolerance = 2);

// Runs the modal dialog through Execute and, once it is the active form
// with its controls painted, Shot (which photographs it) and a Cancel.
// Returns whether Shot ran.
bool ShootModal(TCustomForm& Dialog, const std::function<void()>& Execute, const std::function<void()>& Shot);

// Makes the test server's data service the program's own.
void UseTestServer(const qov::TTestServerProcess& Server);

// Signs the administrator in on the program's data service.
bool SignInAsAdministrator();

// A form standing in for the main window, with the shared image lists built
// at its font's size; not shown yet.
TForm* NewMainForm(int Width = 1000, int Height = 640);

// A main window, signed in on a test server, that opens pages as the main
// view does.
class PagesOnQtTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds a page on the form and populates it, as the main view does.
  template <class T>
  T* Open() {
    return static_cast<T*>(OpenPage(T::Class()));
  }
  velmora::TBasePage* OpenPage(velmora::TPageClass PageClass);
  // Builds the page of one entity (a group, a part's images, a route) on
  // the form and populates it, as the entity's node would.
  template <class T>
  T* OpenEntity(int32_t Id) {
    struct TOf : T {
      explicit TOf(int32_t AId) { this->FEntityId = AId; }
    };
    T* page = new TOf(Id);
    page->Build();
    Place(page);
    return page;
  }
  // Puts a built page on the form, shown and painted, and populates it.
  void Place(velmora::TBasePage* Page);

  qov::TTestServerProcess FServer;
  TForm* Form = nullptr;
};

}  // namespace shellqt
