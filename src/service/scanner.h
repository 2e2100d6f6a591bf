#pragma once

#include "service/service_context.h"

namespace trackr {

// Answers every message of the input file open on the input channel, then closes it.
void ScanMessages(ServiceContext& context);

}  // namespace trackr
