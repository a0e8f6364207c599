/*
 * Holds an exception's text and turns errno values into raised EOSError objects; the UTF-8 form of
 * a message is made when what() first asks for it.
 */
#include "platform/rtl/rtl_exception.h"

#include <cerrno>
#include <cstring>

namespace platform::rtl {

void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  // Without this, what() would go on returning the UTF-8 copy of the old message.
  FWhat.clear();
}

const char* Exception::what() const noexcept {
  // The conversion may throw, and a throw out of a noexcept function ends the program.
  try {
    if (FWhat.empty()) FWhat = StringToUtf8(FMessage);
  } catch (...) {
    return "Exception";
  }
  return FWhat.c_str();
}

int GetLastError() { return errno; }

String SysErrorMessage(int errorCode) {
  char buf[256];
  // The GNU strerror_r returns the message, which may not be in buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return Utf8ToString(text ? text : "");
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int errorCode) {
  if (errorCode == 0) throw EOSError(u"A call to an OS function failed", 0);
  throw EOSError(u"System Error.  Code: " + IntToStr(errorCode) + u".\n" + SysErrorMessage(errorCode), errorCode);
}

void AssertionFailure(const String& where) { throw EAssertionFailed(where); }

}  // namespace platform::rtl
