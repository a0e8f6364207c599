/*
 * Demangles the dynamic type name of an exception and cuts everything through the last "::",
 * leaving the bare class name.
 */
#include "platform/rtl/rtl_classname.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace platform::rtl {

String ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                        &std::free);
  // If demangling fails, the mangled name goes on through the same cut.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return Utf8ToString(name);
}

}  // namespace platform::rtl
