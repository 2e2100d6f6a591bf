#include "e2e/e2e_support.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace trackr::testing {

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CommandResult RunTrackrIn(const std::string& directory, const std::string& arguments,
                          const std::string& shell_prefix) {
  return RunShell("cd " + Quoted(directory) + " && " + shell_prefix + " " + Quoted(TRACKR_BINARY) +
                  " " + arguments + " </dev/null");
}

void CopyExampleBoard(const std::string& directory) {
  for (const char* name : {"PARMS.QX", "ECHO.IN"}) {
    std::filesystem::copy_file(std::string(TRACKR_SOURCE_DIR) + "/examples/board/" + name,
                               directory + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TmuxPane::TmuxPane(const std::string& directory)
    : socket_("trackr-test-" + std::to_string(::getpid())), directory_(directory) {
  // The pane runs each script when its start file appears, so the size is settled first.
  Tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + Quoted(directory) +
       " \"sh -c 'while :; do while [ ! -f .go ]; do sleep 0.05; done; rm -f .go; sh ./.script; "
       "touch .done; done'\"");
  Tmux("set-option -g status off");
  Tmux("resize-window -x 80 -y 25");
}

TmuxPane::~TmuxPane() { Tmux("kill-server"); }

std::string TmuxPane::Tmux(const std::string& arguments) {
  return RunShell("tmux -L " + socket_ + " " + arguments).output;
}

bool TmuxPane::RunAndWait(const std::string& command, int timeout_seconds) {
  std::filesystem::remove(directory_ + "/.done");
  WriteFileBytes(directory_ + "/.script", command + "\n");
  WriteFileBytes(directory_ + "/.go", "");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FileExists(directory_ + "/.done")) {
      std::filesystem::remove(directory_ + "/.done");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TmuxPane::Capture() { return Tmux("capture-pane -p"); }

std::pair<int, int> TmuxPane::Cursor() {
  std::string text = Tmux("display-message -p '#{cursor_y} #{cursor_x}'");
  int y = -1, x = -1;
  std::sscanf(text.c_str(), "%d %d", &y, &x);
  return {y + 1, x + 1};
}

}  // namespace trackr::testing
