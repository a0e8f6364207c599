// The root of every exception the program raises, and the run-time
// library's standard classes that the rest of the code names.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

class Exception : public std::exception {
 public:
  explicit Exception(String message) : FMessage(std::move(message)) {}
  ~Exception() override = default;

  const String& Message() const { return FMessage; }
  void SetMessage(String message);
  const char* what() const noexcept override;
  // What lies behind the message for the event log (a library's own
  // wording, a server's whole answer); never shown as the message.
  const String& Details() const { return FDetails; }
  void SetDetails(String details) { FDetails = std::move(details); }

 private:
  String FMessage;
  String FDetails;
  mutable std::string FWhat;  // UTF-8 copy for what()
};

#define VELMORA_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  };

VELMORA_DECLARE_EXCEPTION(EConvertError, Exception)
VELMORA_DECLARE_EXCEPTION(EArgumentException, Exception)
VELMORA_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
VELMORA_DECLARE_EXCEPTION(EStreamError, Exception)
VELMORA_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EReadError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EWriteError, EStreamError)
VELMORA_DECLARE_EXCEPTION(EJSONException, Exception)
VELMORA_DECLARE_EXCEPTION(EJSONParseException, EJSONException)
VELMORA_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VELMORA_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// A failed operating-system call: the message is the system's text for the
// error, `ErrorCode` its errno value.
class EOSError : public Exception {
 public:
  EOSError(String message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// errno of the calling thread, as GetLastError.
int GetLastError();
// The system's message for an errno value.
String SysErrorMessage(int errorCode);
// Raises EOSError for the calling thread's errno ("System Error.  Code: N.
// <message>"), as the run-time library's RaiseLastOSError.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode);

// A programmer error: raises EAssertionFailed with the text that names the
// class and method (or, in the graphics and layout code, the unit and line).
[[noreturn]] void AssertionFailure(const String& where);

}  // namespace platform::rtl

#define VELMORA_ASSERT(cond, where)                                                   \
  do {                                                                                \
    if (!(cond)) ::platform::rtl::AssertionFailure(::platform::rtl::Str(where));      \
  } while (0)
