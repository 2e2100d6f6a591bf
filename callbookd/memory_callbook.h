#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "callbookd/name_source.h"
#include "callbookd/name_table.h"
#include "callbookd/store.h"

namespace callbookd {

// The callbook answered from memory: a copy of the store's table in a NameTable, made by a
// thread of its own from a connection of its own, while the lookups ask the store. A copy
// larger than `max_bytes` is given up, and the store keeps answering every lookup.
//
// An import that commits while the service runs reaches the lookups that come `check_interval`
// after it at the latest: the database is checked for changes (PRAGMA data_version) at most
// that often, on a lookup; a change drops the copy at once, so the lookups ask the store again
// until a fresh copy is complete. Memory never holds two copies.
//
// A database renamed over the store's (`mv new.db callbook.db`) is seen at the same checks: the
// store opens the new file, which then answers until a copy of it is complete. While the path
// names nothing, the open database goes on answering. Recheck makes both checks at once; the
// service calls it for each new client.
class MemoryCallbook : public NameSource {
 public:
  // Some eight million call signs, at about 30 bytes each.
  static constexpr std::size_t kMaxBytes = 256 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kCheckInterval = std::chrono::seconds(1);

  // Starts the first copy. `store` answers while there is none, and is checked for changes.
  explicit MemoryCallbook(Store& store, std::size_t max_bytes = kMaxBytes,
                          std::chrono::milliseconds check_interval = kCheckInterval);
  // Stops a copy under way and waits for its thread.
  ~MemoryCallbook() override;
  MemoryCallbook(const MemoryCallbook&) = delete;
  MemoryCallbook& operator=(const MemoryCallbook&) = delete;

  std::optional<std::string> FirstName(std::string_view call) override;
  // Checks for a change and a replacement now, whenever the last check was.
  void Recheck() override;

  // Waits for a copy under way to end and takes it; whether the lookups are answered from
  // memory now.
  bool FinishCopy();

 private:
  using Clock = std::chrono::steady_clock;

  void StartCopy();
  void StopCopy();
  void TakeCopy();
  void CheckForChanges();
  void Check();
  void FollowReplacement();

  Store& store_;
  const std::size_t max_bytes_;
  const std::chrono::milliseconds check_interval_;
  std::optional<NameTable> table_;
  std::future<std::optional<NameTable>> copy_;
  std::atomic<bool> stop_copy_{false};
  bool copy_again_ = false;  // the database changed while the copy was under way
  bool told_too_large_ = false;
  std::int64_t data_version_;
  Clock::time_point last_check_;
};

}  // namespace callbookd
