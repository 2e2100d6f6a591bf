/*
 * Carries an error code, a message formatted into a fixed buffer, and optional details on the
 * heap; running out of memory costs the details, never the code.
 */
#include "platform/run_error.h"

#include <cstdio>
#include <new>

namespace trackr {

RunError::RunError(int code) noexcept : code_(code) {
  std::snprintf(what_, sizeof what_, "run-time error %d", code);
}

RunError::RunError(int code, std::string_view reason) noexcept : RunError(code) {
  try {
    context_ = std::make_shared<FailureContext>();
    context_->reason = reason;
  } catch (const std::bad_alloc&) {
    context_.reset();
  }
}

void RunError::Describe(std::string_view file, std::string_view operation,
                        std::int64_t line) noexcept {
  try {
    if (!context_) context_ = std::make_shared<FailureContext>();
    // The first description stays: once a file or operation is set, later calls change nothing.
    if (!context_->file.empty() || !context_->operation.empty()) return;
    context_->file = file;
    context_->operation = operation;
    context_->line = line;
  } catch (const std::bad_alloc&) {
    // The failure still carries its code.
  }
}

}  // namespace trackr
