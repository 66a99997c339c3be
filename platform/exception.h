// SPDX-License-Identifier: MIT
// The failure base class of the engine and platform layers: every failure
// carries its class name as text, because log lines print it.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// Base of every named failure class (EHtSocketError, EHtConnClosedGracefully,
// ...). The message is the English text the failure is known by.
class EHtException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The class name as written in the source, e.g. "EHtConnClosedGracefully".
  virtual const char* className() const noexcept { return "EHtException"; }
};

// Declares a failure class `Name` deriving from `Base` whose className() is
// its own name. Used as: WB_DECLARE_EXCEPTION(EHtNotConnected, EHtException);
#define WB_DECLARE_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* className() const noexcept override { return #Name; } \
  }

namespace wb {

// The type name of any failure, for log lines: the class name of an
// EHtException, the demangled C++ type name of anything else.
std::string exceptionClassName(const std::exception& e);

}  // namespace wb
