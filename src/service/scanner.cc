#include "service/scanner.h"

namespace trackr {

// Messages are not cut yet: the input is closed unread.
void ScanMessages(ServiceContext& context) { context.channels.CloseChannel(kInputChannel); }

}  // namespace trackr
