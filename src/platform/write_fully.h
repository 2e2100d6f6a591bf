#pragma once

#include <string_view>

namespace trackr {

// Writes every byte to a file descriptor, resuming after short writes and signals; false when the
// descriptor refuses the rest.
bool WriteFully(int fd, std::string_view bytes);

}  // namespace trackr
