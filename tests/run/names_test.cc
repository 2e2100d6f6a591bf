/*
 * Checks how a command line becomes a service name and the two file names built from it, and which
 * command lines are refused. Ordinary inputs run through one table, while a slash with nothing
 * behind it must raise RunError.
 */
#include "run/names.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"

namespace trackr {
namespace {

TEST(NamesFromCommandLine, Table) {
  // The first "/" counts, and the character after it is dropped whatever it is: "/:TEST" gives
  // TEST but "/TEST" gives EST. Without a slash the service is ECHO. Blanks after the name stay in
  // it.
  const struct {
    const char* command_line;
    const char* service;
    const char* input;
    const char* reply;
  } cases[] = {
      {"", "ECHO", "ECHO.IN", "ECHO.OUT"},
      {"anything at all", "ECHO", "ECHO.IN", "ECHO.OUT"},
      {"/:TEST", "TEST", "TEST.IN", "TEST.OUT"},
      {"/TEST", "EST", "EST.IN", "EST.OUT"},
      {"-x /=sysop", "SYSOP", "SYSOP.IN", "SYSOP.OUT"},
      {"/X", "", ".IN", ".OUT"},
      {"   /:echo ", "ECHO ", "ECHO .IN", "ECHO .OUT"},
      {"/:bbs/mail", "BBS/MAIL", "BBS/MAIL.IN", "BBS/MAIL.OUT"},
      {"/:a/:b", "A/:B", "A/:B.IN", "A/:B.OUT"},
  };
  for (const auto& c : cases) {
    ServiceNames names = NamesFromCommandLine(c.command_line);
    EXPECT_EQ(names.service_name, c.service) << '"' << c.command_line << '"';
    EXPECT_EQ(names.input_file, c.input) << '"' << c.command_line << '"';
    EXPECT_EQ(names.reply_file, c.reply) << '"' << c.command_line << '"';
  }
}

TEST(NamesFromCommandLine, ASlashAtTheEndIsRefused) {
  for (const char* command_line : {"/", "  /", "-x /"}) {
    try {
      NamesFromCommandLine(command_line);
      // Reached only when nothing was thrown; the loop still goes on to the next command line.
      ADD_FAILURE() << command_line;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), 5);
    }
  }
  // A blank after the "/" is a character like any other.
  EXPECT_EQ(NamesFromCommandLine("/ ").service_name, "");
}

}  // namespace
}  // namespace trackr
