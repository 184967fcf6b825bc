// The basic suite: hands out the host's suites by name and version and counts
// every acquire and release.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "host/faults.h"
#include "host_api/suites.h"

namespace vox::host {

// Status for a suite the host does not publish in the version asked for.
inline constexpr SPErr kSuiteNotFound = 1;

struct SuiteCount {
  int acquired = 0;  // successful acquisitions that handed out a table
  int released = 0;
  int refused = 0;  // refusals and null answers
  int outstanding() const { return acquired - released; }
};

// The basic suite's functions take no host reference, so each instance claims
// one of a fixed number of slots with its own pair of functions; that lets
// several hosts live at once. Construction throws std::runtime_error when
// every slot is taken.
class BasicSuite {
 public:
  static constexpr int kMaxInstances = 64;
  using Key = std::pair<std::string, std::int32_t>;

  explicit BasicSuite(const Faults& faults);
  ~BasicSuite();
  BasicSuite(const BasicSuite&) = delete;
  BasicSuite& operator=(const BasicSuite&) = delete;

  SPBasicSuite* table() { return &table_; }
  void Publish(const char* name, std::int32_t version, const void* suite);

  SPErr Acquire(const char* name, std::int32_t version, const void** suite);
  // Releasing more often than acquired answers kSuiteNotFound and counts as unbalanced.
  SPErr Release(const char* name, std::int32_t version);

  SuiteCount count(const std::string& name, std::int32_t version) const;
  const std::map<Key, SuiteCount>& counts() const { return counts_; }
  int outstanding() const;  // over every suite
  int unbalanced_releases() const { return unbalanced_releases_; }

 private:
  const Faults& faults_;
  int slot_;
  SPBasicSuite table_{};
  std::map<Key, const void*> published_;
  std::map<Key, SuiteCount> counts_;
  int unbalanced_releases_ = 0;
};

}  // namespace vox::host
