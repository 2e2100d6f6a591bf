#pragma once

namespace trackr {

// The DOS code for a failed system call's errno, or `fallback` when the cause has no code of its
// own (53 is the usual fallback for opening and removing, 75 for reading and writing).
int CodeForErrno(int error, int fallback);

// Raises the RunError of the system call that just failed: the code of errno (or `fallback`)
// with the system's reason, for the operator.
[[noreturn]] void RaiseErrno(int fallback);

}  // namespace trackr
