#include "platform/signals.h"

#include <signal.h>

#include <initializer_list>

namespace trackr {

void IgnoreNeighbourSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int number : {SIGPIPE, SIGXFSZ, SIGTTOU}) ::sigaction(number, &ignore, nullptr);
}

}  // namespace trackr
