// The raise half of the failure convention.
#include "effect/failure.h"

namespace vox {

void RaiseBadCallbackParam() {
  throw RaisedStatus{PF_Err_BAD_CALLBACK_PARAM};
}

}  // namespace vox
