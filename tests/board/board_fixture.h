#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/wrapper.h"
#include "core_support.h"
#include "fakes/fake_callbook.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_host.h"
#include "fakes/fake_system.h"

namespace trackr::testing {

// Whole wrapper runs on the in-memory platform. The fake file system is the view from inside
// the board directory (shown in messages as /board): the board's files by their names, the
// board's export and import under fbb/. The clock stands at 15 March 1996 14:25:59, and the
// steady check's second passes at once.
class BoardFixture : public ::testing::Test {
 protected:
  static constexpr char kRoute[] = "960315/1420Z @:N0BBS.#LOC.NJ.USA.NOAM #:104 $:104_N0BBS";
  static constexpr char kStamp[] = "19960315-142559";

  BoardFixture() {
    files_.AddDirectory("fbb");
    files_.AddFile("PARMS.QX", "QX_SIGN=N0BBS\r\n");
    host_.write_output = [this](const std::string& path, const std::string& bytes) {
      files_.AddFile(path, bytes);
    };
  }

  // A wrapper run with the board directory and the import given; the status it ends with.
  int Wrap(std::vector<std::string> words) {
    words.insert(words.begin(), {"--dir", "/board", "--import", "fbb/mail.in"});
    system_.diagnostics.clear();
    return RunBoard(platform_, words);
  }
  int WrapExport(std::vector<std::string> more = {}, const std::string& service = "echo") {
    more.insert(more.begin(), {"--export", "fbb/" + service + ".out"});
    return Wrap(more);
  }

  // A message as the board exports it, and its reply.
  static std::string Exported(const std::string& from, const std::string& body = "hello") {
    return DosLines({"SP ECHO @ SVCOUT < " + from + " $104_N0BBS", "t", std::string("R:") + kRoute,
                     "", body, "/EX"});
  }
  static std::string Answer(const std::string& from, const std::string& service = "ECHO") {
    return ReplyText({.call = from + "@N0BBS.#LOC.NJ.USA.NOAM",
                      .routes = {kRoute},
                      .service = service,
                      .stamp = "960315/1425",
                      .sign = "N0BBS"});
  }
  // Messages from N0U<first> to N0U<end - 1>, and their replies.
  static std::string ExportedRange(int first, int end) {
    std::string text;
    for (int i = first; i < end; ++i) text += Exported("N0U" + std::to_string(i));
    return text;
  }
  static std::string Answers(int first, int end) {
    std::string text;
    for (int i = first; i < end; ++i) text += Answer("N0U" + std::to_string(i));
    return text;
  }

  std::string File(const std::string& path) const {
    return files_.Contents(path).value_or("<none>");
  }
  // The names of a directory of the fake ("" for the board directory), sorted.
  std::vector<std::string> Names(const std::string& directory = "") {
    std::vector<std::string> names = files_.List(directory);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> NamesStartingWith(const std::string& start,
                                             const std::string& directory = "") {
    std::vector<std::string> names = Names(directory);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(start); });
    return names;
  }
  // Whether a line on standard error holds `text`.
  bool Said(const std::string& text) const {
    return std::any_of(system_.diagnostics.begin(), system_.diagnostics.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
  }
  std::string Diagnostics() const {
    std::string text;
    for (const std::string& line : system_.diagnostics) text += line + "\n";
    return text;
  }

  FakeFileSystem files_;
  FakeSystem system_;
  FakeCallbook callbook_;
  MemoryConsole console_{{10, 1}};
  FakeHost host_;
  Platform run_{files_, console_, system_, callbook_};
  BoardPlatform platform_{run_, host_, "trackr-paths"};
};

}  // namespace trackr::testing
