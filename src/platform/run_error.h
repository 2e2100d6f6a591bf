#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace trackr {

// What a failure was about, for the operator: filled in on the failure's way up, each part by
// the first layer that knows it. Any part may be empty.
struct FailureContext {
  std::string file;       // the file ("ECHO.OUT"), or what else the failure is about
  std::int64_t line = 0;  // the line of `file` it happened at, counted from 1; 0 when unknown
  std::string operation;  // what failed: "cannot open for appending"
  std::string reason;     // the system's reason, when a system call failed
};

// The one kind of failure in a run: a numeric code, raised where the failure happens and caught
// only where a phase of the run arms its trap. The codes are those of the error message table.
// The context is made only when a failure is raised, never on the way of a run that goes well;
// copying a RunError never fails.
class RunError : public std::exception {
 public:
  explicit RunError(int code) noexcept;
  // A failed system call: `reason` is the system's text for its error.
  RunError(int code, std::string_view reason) noexcept;

  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return what_; }
  // Null until a layer has said what the failure was about.
  const FailureContext* context() const noexcept { return context_.get(); }

  // Fills in the file, the operation and the line where no layer below has. Never fails: short
  // of memory, the failure goes on as it is, with its code.
  void Describe(std::string_view file, std::string_view operation, std::int64_t line = 0) noexcept;

 private:
  int code_;
  char what_[32];  // "run-time error N", made without allocating
  std::shared_ptr<FailureContext> context_;
};

// Codes raised by the lower layers, named where the code would otherwise be a bare number.
namespace codes {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace codes

}  // namespace trackr
