/*
 * Looks up run-time error codes in the message table: known codes give their text, numbers without
 * one an empty string.
 */
#include "errors/error_messages.h"

#include <gtest/gtest.h>

namespace trackr {
namespace {

TEST(ErrorMessageTable, KnownAndUnknownCodes) {
  EXPECT_EQ(ErrorMessage(62), "Input past end of file");
  EXPECT_EQ(ErrorMessage(75), "Path/File access error");
  EXPECT_EQ(ErrorMessage(88), "Database needs repair");
  for (int code : {0, 20, 28, 60, 89, 255}) EXPECT_EQ(ErrorMessage(code), "") << code;
}

}  // namespace
}  // namespace trackr
