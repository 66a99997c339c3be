// SPDX-License-Identifier: MIT
// Type names of failures for log lines.
#include "platform/exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace wb {

std::string exceptionClassName(const std::exception& e) {
  if (const auto* ht = dynamic_cast<const EHtException*>(&e)) return ht->className();
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

}  // namespace wb
