// Suite hand-out by name and version, counted per suite, with refusals.
#include "host/basic_suite.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vox::host {
namespace {

// A null entry is a free slot. The pointers are atomic because AcquireIn and ReleaseIn read them
// without the mutex, which only guards claiming and freeing.
std::array<std::atomic<BasicSuite*>, BasicSuite::kMaxInstances> g_slots{};
std::mutex g_slot_mutex;

template <int N>
SPErr AcquireIn(const char* name, std::int32_t version, const void** suite) {
  // The slot number is part of the function itself, which is how a call finds its host. A table
  // copied from a host that is gone meets an empty slot and gets kSuiteNotFound.
  BasicSuite* owner = g_slots[N].load();
  return owner ? owner->Acquire(name, version, suite) : kSuiteNotFound;
}

template <int N>
SPErr ReleaseIn(const char* name, std::int32_t version) {
  BasicSuite* owner = g_slots[N].load();
  return owner ? owner->Release(name, version) : kSuiteNotFound;
}

template <std::size_t... N>
constexpr std::array<SPBasicSuite, sizeof...(N)> MakeTables(std::index_sequence<N...>) {
  // Expands to one table per slot, so entry 5 holds the functions made for slot 5.
  return {SPBasicSuite{&AcquireIn<static_cast<int>(N)>, &ReleaseIn<static_cast<int>(N)>}...};
}

constexpr auto kTables = MakeTables(std::make_index_sequence<BasicSuite::kMaxInstances>{});

const SuiteFault* FaultFor(const Faults& faults, const char* name, std::int32_t version) {
  for (const SuiteFault& fault : faults.suites) {
    // The first match wins, and a fault with version -1 applies to every version of the suite.
    if (fault.name == name && (fault.version == -1 || fault.version == version)) return &fault;
  }
  return nullptr;
}

}  // namespace

BasicSuite::BasicSuite(const Faults& faults) : faults_(faults), slot_(-1) {
  // Keeps the search and the store together, so two hosts built at the same time can't claim the
  // same slot.
  std::lock_guard lock(g_slot_mutex);
  for (int i = 0; i < kMaxInstances; ++i) {
    if (g_slots[static_cast<std::size_t>(i)].load() == nullptr) {
      g_slots[static_cast<std::size_t>(i)].store(this);
      slot_ = i;
      break;
    }
  }
  // No slot has been claimed in this case, and as the constructor throws, the destructor never
  // runs with slot_ at -1.
  if (slot_ < 0) throw std::runtime_error("BasicSuite: too many hosts alive at once");
  table_ = kTables[static_cast<std::size_t>(slot_)];
}

BasicSuite::~BasicSuite() {
  std::lock_guard lock(g_slot_mutex);
  g_slots[static_cast<std::size_t>(slot_)].store(nullptr);
}

// Stores the pointer only, so the table must outlive this object. Publishing the same name and
// version again replaces the earlier table.
void BasicSuite::Publish(const char* name, std::int32_t version, const void* suite) {
  published_[{name, version}] = suite;
}

SPErr BasicSuite::Acquire(const char* name, std::int32_t version, const void** suite) {
  if (name == nullptr || suite == nullptr) return kSuiteNotFound;
  *suite = nullptr;
  // Creates the entry on first use, so counts() also lists suites that were asked for but never
  // published.
  SuiteCount& count = counts_[{name, version}];
  const auto found = published_.find({name, version});
  if (found == published_.end()) {
    ++count.refused;
    return kSuiteNotFound;
  }
  if (const SuiteFault* fault = FaultFor(faults_, name, version)) {
    ++count.refused;
    // In the other mode the answer is 0 while *suite is still null. It counts as refused, so no
    // release is expected for it.
    return fault->mode == SuiteFault::Mode::kRefuse ? fault->status : SPErr{0};
  }
  *suite = found->second;
  ++count.acquired;
  return 0;
}

SPErr BasicSuite::Release(const char* name, std::int32_t version) {
  if (name == nullptr) return kSuiteNotFound;
  SuiteCount& count = counts_[{name, version}];
  // Keeps the balance of each suite from going below 0. Otherwise a surplus release of one suite
  // would cancel a missing release of another in outstanding().
  if (count.outstanding() <= 0) {
    ++unbalanced_releases_;
    return kSuiteNotFound;
  }
  ++count.released;
  return 0;
}

SuiteCount BasicSuite::count(const std::string& name, std::int32_t version) const {
  // Uses find so that asking for a count adds no entry.
  const auto found = counts_.find({name, version});
  return found == counts_.end() ? SuiteCount{} : found->second;
}

int BasicSuite::outstanding() const {
  int total = 0;
  for (const auto& [key, count] : counts_) total += count.outstanding();
  return total;
}

}  // namespace vox::host
