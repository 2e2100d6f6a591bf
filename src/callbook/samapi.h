#pragma once

#include <cstdint>
#include <string_view>

namespace trackr {

// The callbook's multiplex number for a value of SAMAPI, read as the callbook protocol reads
// it (callbook_protocol::MultiplexIdFrom). Raises 6 when the number is 256 or more, or its
// hexadecimal or octal reading goes beyond 16 bits.
std::uint8_t MultiplexIdFrom(std::string_view samapi);

}  // namespace trackr
