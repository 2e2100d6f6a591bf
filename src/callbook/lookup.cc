#include "callbook/lookup.h"

namespace trackr {

// No callbook service can be reached yet: it is absent for every call.
void LookupFirstName(System&, Text&, Text&) {}

}  // namespace trackr
