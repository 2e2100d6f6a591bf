#include "callbookd/memory_callbook.h"

#include <exception>
#include <iostream>

#include "base/ascii.h"

namespace callbookd {

namespace {

// Nothing when the table outgrows `max_bytes`, or `stop` is set.
std::optional<NameTable> CopyOf(const std::string& path, std::size_t max_bytes,
                                const std::atomic<bool>& stop) {
  Store store(path, Store::OpenMode::kExisting);
  NameTable table;
  bool whole = store.ForEachEntry([&](std::string_view call, std::string_view name) {
    table.Add(call, name);
    return table.bytes() <= max_bytes && !stop.load(std::memory_order_relaxed);
  });
  if (!whole) return std::nullopt;
  table.ShrinkToFit();
  return table;
}

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

MemoryCallbook::MemoryCallbook(Store& store, std::size_t max_bytes,
                               std::chrono::milliseconds check_interval)
    : store_(store),
      max_bytes_(max_bytes),
      check_interval_(check_interval),
      data_version_(store.DataVersion()),
      last_check_(Clock::now()) {
  StartCopy();
}

MemoryCallbook::~MemoryCallbook() {
  stop_copy_ = true;
  if (copy_.valid()) copy_.wait();
}

void MemoryCallbook::StartCopy() {
  copy_ = std::async(std::launch::async, CopyOf, store_.path(), max_bytes_, std::cref(stop_copy_));
}

// Whatever the copy had read is dropped with it.
void MemoryCallbook::StopCopy() {
  if (!copy_.valid()) return;
  stop_copy_ = true;
  copy_.wait();
  copy_ = {};
  stop_copy_ = false;
  copy_again_ = false;
}

void MemoryCallbook::TakeCopy() {
  try {
    std::optional<NameTable> copy = copy_.get();
    if (copy_again_) {
      copy_again_ = false;
      StartCopy();
      return;
    }
    if (copy) {
      table_ = std::move(copy);
    } else if (!told_too_large_) {
      told_too_large_ = true;
      std::cerr << "callbookd: the callbook needs more than " << SizeText(max_bytes_)
                << " of memory; answering from " << store_.path() << "\n";
    }
  } catch (const std::exception& error) {
    // The store answers instead, as it would for a callbook too large to copy.
    std::cerr << "callbookd: copying the callbook into memory failed: " << error.what() << "\n";
  }
}

void MemoryCallbook::CheckForChanges() {
  Clock::time_point now = Clock::now();
  if (now - last_check_ < check_interval_) return;
  last_check_ = now;
  Check();
}

void MemoryCallbook::Recheck() {
  last_check_ = Clock::now();
  Check();
}

void MemoryCallbook::Check() {
  if (store_.Replaced()) {
    FollowReplacement();
    return;
  }
  std::int64_t version = store_.DataVersion();
  if (version == data_version_) return;
  data_version_ = version;
  table_.reset();
  if (copy_.valid()) {
    copy_again_ = true;
  } else {
    StartCopy();
  }
}

void MemoryCallbook::FollowReplacement() {
  // A copy under way reads the old file on a connection of its own, which would keep the store
  // from emptying the old file's log; and it is a copy of the wrong file now.
  StopCopy();
  bool reopened = false;
  try {
    reopened = store_.Reopen();
  } catch (const std::exception&) {
    table_.reset();  // the old file's names: lookups fail as the store does instead
    throw;
  }
  if (!reopened) return;  // the old file still answers, and is followed at a later check
  table_.reset();
  data_version_ = store_.DataVersion();
  StartCopy();
  std::cerr << "callbookd: " << store_.path() << " was replaced; answering from the new file\n";
}

bool MemoryCallbook::FinishCopy() {
  if (copy_.valid()) TakeCopy();
  // A change seen while the copy was under way started another.
  if (copy_.valid()) TakeCopy();
  return table_.has_value();
}

std::optional<std::string> MemoryCallbook::FirstName(std::string_view call) {
  if (copy_.valid() && copy_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    TakeCopy();
  }
  CheckForChanges();
  if (!table_) return store_.FirstName(call);
  std::optional<std::string_view> name = table_->Find(trackr::AsciiUpperCase(call));
  if (!name) return std::nullopt;
  return std::string(*name);
}

}  // namespace callbookd
