// Runs a test as a user of the given locale: the environment, the C
// library's locale (as the screen backend sets it from the desktop) and the
// default format settings, all put back at the end of the scope.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/rtl/rtl_format.h"

namespace platform::rtl::testing {

class TLocaleScope {
 public:
  explicit TLocaleScope(const char* name) : FSettings(DefaultFormatSettings()) {
    if (const char* old = std::getenv("LC_ALL")) FOldEnv = old;
    FOldC = std::setlocale(LC_ALL, nullptr);
    setenv("LC_ALL", name, 1);
    FActive = std::setlocale(LC_ALL, name) != nullptr;
    SetDefaultFormatSettings(TFormatSettings::Create(std::string()));
  }
  ~TLocaleScope() {
    if (FOldEnv)
      setenv("LC_ALL", FOldEnv->c_str(), 1);
    else
      unsetenv("LC_ALL");
    std::setlocale(LC_ALL, FOldC.c_str());
    SetDefaultFormatSettings(FSettings);
  }
  TLocaleScope(const TLocaleScope&) = delete;
  TLocaleScope& operator=(const TLocaleScope&) = delete;

  // False when the system does not have the locale (Debian: locales-all).
  bool Active() const { return FActive; }

 private:
  TFormatSettings FSettings;
  std::optional<std::string> FOldEnv;
  std::string FOldC;
  bool FActive = false;
};

}  // namespace platform::rtl::testing
