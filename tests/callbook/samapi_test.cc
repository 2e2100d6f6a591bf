#include "callbook/samapi.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"

namespace trackr {
namespace {

// The reading itself is the callbook protocol's (tests/callbook_protocol/multiplex_test.cc);
// the run turns a number out of range into its overflow.
TEST(MultiplexIdFrom, OverflowBeforeAnyServiceCall) {
  for (const char* samapi : {"256", "255.5", "8388607", "1E30", "&H7FFF0"}) {
    try {
      MultiplexIdFrom(samapi);
      ADD_FAILURE() << samapi;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), 6) << samapi;
    }
  }
  EXPECT_EQ(MultiplexIdFrom("255.4"), 0xFF);
  EXPECT_EQ(MultiplexIdFrom(""), 0x99);
}

}  // namespace
}  // namespace trackr
