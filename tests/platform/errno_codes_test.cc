/*
 * Checks the mapping from errno values to the program's error codes, where several causes may
 * share one code and an unlisted value yields the caller's fallback.
 */
#include "platform/errno_codes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace trackr {
namespace {

TEST(CodeForErrno, MapsEachCauseAndFallsBackForOthers) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76},      {EACCES, 75}, {EPERM, 75},  {EROFS, 75},
      {EISDIR, 75}, {ETXTBSY, 70},      {EBUSY, 70},  {EAGAIN, 70}, {EMFILE, 67},
      {ENFILE, 67}, {ENOSPC, 61},       {EFBIG, 61},  {EDQUOT, 61}, {EIO, 57},
      {ELOOP, 53},  {ENAMETOOLONG, 53}, {ENOMEM, 14}, {EEXIST, 58},
  };
  for (const auto& c : cases) {
    // Two different fallbacks prove the code comes from the mapping: ENOENT missing from it would
    // still pass with 53, but not with 75.
    EXPECT_EQ(CodeForErrno(c.error, 53), c.code) << "errno " << c.error;
    EXPECT_EQ(CodeForErrno(c.error, 75), c.code) << "errno " << c.error;
  }
  EXPECT_EQ(CodeForErrno(EINVAL, 53), 53);
  EXPECT_EQ(CodeForErrno(EINVAL, 75), 75);
  EXPECT_EQ(CodeForErrno(0, 75), 75);
}

}  // namespace
}  // namespace trackr
