#include "platform/signals.h"

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace trackr {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the handler needs, set before it is installed; only async-signal-safe calls read it.
int g_tty = -1;
termios g_modes;
struct sigaction g_previous[std::size(kEndingSignals)];
bool g_caught[std::size(kEndingSignals)];

// The terminal's answer to a query may be waiting already: left there, it would land in the
// shell's next line once the modes are back.
void RestoreAndEnd(int number) {
  ::tcflush(g_tty, TCIFLUSH);
  ::tcsetattr(g_tty, TCSANOW, &g_modes);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, nullptr);
  // Blocked until the handler returns; then the default action ends the process.
  ::raise(number);
}

}  // namespace

void IgnoreNeighbourSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int number : {SIGPIPE, SIGXFSZ, SIGTTOU}) ::sigaction(number, &ignore, nullptr);
}

RestoreTerminalOnSignal::RestoreTerminalOnSignal(int tty, const termios& modes) {
  g_tty = tty;
  g_modes = modes;
  struct sigaction restore {};
  restore.sa_handler = RestoreAndEnd;
  sigemptyset(&restore.sa_mask);
  for (int number : kEndingSignals) sigaddset(&restore.sa_mask, number);  // one restore at a time
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    // Under nohup, or a shell that starts jobs with SIGINT ignored, the run must not start
    // dying of it.
    g_caught[i] = ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]) == 0 &&
                  g_previous[i].sa_handler != SIG_IGN &&
                  ::sigaction(kEndingSignals[i], &restore, nullptr) == 0;
  }
}

RestoreTerminalOnSignal::~RestoreTerminalOnSignal() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (g_caught[i]) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
  g_tty = -1;
}

}  // namespace trackr
