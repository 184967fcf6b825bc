// Fetching the suites: all of them are needed, so one refusal refuses the load.
#include "ofx/host_suites.h"

namespace vox::ofx {
namespace {

// Asks the host for version 1 of each suite, gathering them in a local set that is handed over
// only when complete. The chain stops at the first refusal, and a host without fetchSuite is
// refused before any call.
template <typename Suite>
bool Fetch(const OfxHost& host, const char* name, const Suite*& suite) {
  // The cast is unchecked, so name must fit Suite.
  suite = static_cast<const Suite*>(host.fetchSuite(host.host, name, 1));
  return suite != nullptr;
}

}  // namespace

bool FetchSuites(const OfxHost& host, HostSuites& suites) {
  HostSuites fetched;
  const bool all = host.fetchSuite != nullptr && Fetch(host, kOfxPropertySuite, fetched.property) &&
                   Fetch(host, kOfxImageEffectSuite, fetched.effect) &&
                   Fetch(host, kOfxParameterSuite, fetched.param) &&
                   Fetch(host, kOfxMemorySuite, fetched.memory) &&
                   Fetch(host, kOfxMultiThreadSuite, fetched.threads) &&
                   Fetch(host, kOfxMessageSuite, fetched.message);
  suites = all ? fetched : HostSuites{};
  return all;
}

}  // namespace vox::ofx
