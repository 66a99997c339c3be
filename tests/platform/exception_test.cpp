// SPDX-License-Identifier: MIT
#include "platform/exception.h"

#include <gtest/gtest.h>

namespace {
// ETestFailure derives from EHtException, and ETestDerived derives from ETestFailure.
WB_DECLARE_EXCEPTION(ETestFailure, EHtException);
WB_DECLARE_EXCEPTION(ETestDerived, ETestFailure);
}  // namespace

TEST(ExceptionClassName, NamedFailuresReportTheirOwnClass) {
  EXPECT_EQ(wb::exceptionClassName(ETestFailure("x")), "ETestFailure");
  EXPECT_EQ(wb::exceptionClassName(ETestDerived("x")), "ETestDerived");
  const EHtException& base = ETestDerived("msg");
  // className reports the most derived class even when called through a base reference.
  EXPECT_STREQ(base.className(), "ETestDerived");
  EXPECT_STREQ(base.what(), "msg");
}

// Exceptions outside that family are named by their demangled C++ type.
TEST(ExceptionClassName, OtherFailuresReportTheirDemangledType) {
  EXPECT_EQ(wb::exceptionClassName(std::out_of_range("x")), "std::out_of_range");
}
