// SPDX-License-Identifier: MIT
// The one table that turns a failed open, stat or folder read into the
// client's answer and its log text.
#pragma once

#include <string_view>

namespace wb {

// The step of answering a request that touched the file system.
enum class PathStep {
  Probe,       // the existence test of the request path or a default document
  OpenFile,    // opening a file that the probe found, to send it
  ListFolder,  // reading a folder for its listing page
};

// What the client gets when a step fails.
struct FailureAnswer {
  int status = 0;
  std::string_view logText;  // after the request's log prefix; empty: no line
  bool errorBody = false;    // the failure's message is the body (the engine's 500)
};

// The answer for `step` failing with errno `err`. Any thread.
//   Probe       any errno  404  "404 该文档不存在" (always shown)
//   OpenFile    any errno  500  no line; the body is the failure's message
//   ListFolder  any errno  403  "403 拒绝存取" (always shown)
FailureAnswer answerForFailure(PathStep step, int err);

}  // namespace wb
