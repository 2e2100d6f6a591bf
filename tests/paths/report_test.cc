// The report command's own failures; the store's and the formats' are tested with them.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "trackr-paths/commands.h"

namespace paths {
namespace {

// Standard error, caught for one test.
class CaughtErrors {
 public:
  CaughtErrors() : saved_(std::cerr.rdbuf(caught_.rdbuf())) {}
  ~CaughtErrors() { std::cerr.rdbuf(saved_); }
  std::string text() const { return caught_.str(); }

 private:
  std::ostringstream caught_;
  std::streambuf* saved_;
};

TEST(RunReport, AStoreThatIsNotThereIsOneLineAndExitOne) {
  ReportOptions options;
  options.db = "/nonexistent/trackr/paths.db";
  options.out = "/nonexistent/report.txt";
  CaughtErrors errors;
  EXPECT_EQ(RunReport(options), 1);
  EXPECT_EQ(errors.text(),
            "trackr-paths: no store at /nonexistent/trackr/paths.db (trackr-paths ingest makes "
            "one)\n");
}

}  // namespace
}  // namespace paths
