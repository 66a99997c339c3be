// SPDX-License-Identifier: MIT
// Failed file-system steps as answers: one table, searched top-down.
#include "app/path_failure.h"

#include <initializer_list>

namespace wb {
namespace {

constexpr int kAnyErrno = 0;

struct FailureRow {
  PathStep step;
  int err;  // kAnyErrno matches every errno
  FailureAnswer answer;
};

// A file that passed the probe but cannot be opened (removed meanwhile, or
// unreadable) is a failure of the request, not a missing document: the
// engine's 500 with the error text, and no line of ours.
constexpr FailureRow kRows[] = {
    {PathStep::Probe, kAnyErrno, {404, "404 该文档不存在", false}},
    {PathStep::OpenFile, kAnyErrno, {500, {}, true}},
    {PathStep::ListFolder, kAnyErrno, {403, "403 拒绝存取", false}},
};

}  // namespace

FailureAnswer answerForFailure(PathStep step, int err) {
  for (const FailureRow& row : kRows)
    if (row.step == step && (row.err == kAnyErrno || row.err == err)) return row.answer;
  return {500, {}, true};
}

}  // namespace wb
