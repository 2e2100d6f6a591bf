/*
 * Looks errno values up in a fixed table of run error codes, and throws the result together with
 * the system's text for the same errno.
 */
#include "platform/errno_codes.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/run_error.h"

namespace trackr {
namespace {

struct ErrnoCode {
  int error;
  int code;
};

// Searched from the top, so the first row for a value wins; rows whose errno values are equal must
// carry the same code.
constexpr std::array kErrnoCodes = {
    ErrnoCode{ENOENT, codes::kFileNotFound},
    ErrnoCode{EEXIST, codes::kFileAlreadyExists},
    ErrnoCode{ENOTDIR, codes::kPathNotFound},
    ErrnoCode{EACCES, codes::kPathFileAccess},
    ErrnoCode{EPERM, codes::kPathFileAccess},
    ErrnoCode{EROFS, codes::kPathFileAccess},
    ErrnoCode{EISDIR, codes::kPathFileAccess},
    ErrnoCode{ETXTBSY, codes::kPermissionDenied},
    ErrnoCode{EBUSY, codes::kPermissionDenied},
    ErrnoCode{EAGAIN, codes::kPermissionDenied},
    ErrnoCode{EWOULDBLOCK, codes::kPermissionDenied},  // the same value as EAGAIN on Linux
    ErrnoCode{EMFILE, codes::kTooManyFiles},
    ErrnoCode{ENFILE, codes::kTooManyFiles},
    ErrnoCode{ENOSPC, codes::kDiskFull},
    ErrnoCode{EFBIG, codes::kDiskFull},
    ErrnoCode{EDQUOT, codes::kDiskFull},
    ErrnoCode{EIO, codes::kDeviceIoError},
    ErrnoCode{ENOMEM, codes::kOutOfStringSpace},  // as running out of memory anywhere in a run
    ErrnoCode{ENAMETOOLONG, codes::kFileNotFound},
    ErrnoCode{ELOOP, codes::kFileNotFound},
};

}  // namespace

int CodeForErrno(int error, int fallback) {
  for (const auto& row : kErrnoCodes) {
    if (row.error == error) return row.code;
  }
  // EINVAL, for one, has no row, so the caller's fallback comes back unchanged.
  return fallback;
}

void RaiseErrno(int fallback) {
  // Copied first, since strerror may itself change errno and the code and the text must describe
  // the same failure.
  const int error = errno;
  throw RunError(CodeForErrno(error, fallback), std::strerror(error));
}

}  // namespace trackr
