// Template body of RunGuarded; included by failure.h only.
#pragma once

#include <new>

namespace vox {

template <typename Handler>
PF_Err RunGuarded(Handler&& handler) noexcept {
  try {
    return handler();
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const RaisedStatus& raised) {
    return raised.status;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace vox
