#pragma once

#include <exception>
#include <string>

namespace trackr {

// The one kind of failure in a run: a numeric code, raised where the failure happens and caught
// only where a phase of the run arms its trap. The codes are those of the error message table.
class RunError : public std::exception {
 public:
  explicit RunError(int code) : code_(code), what_("run-time error " + std::to_string(code)) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  std::string what_;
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
