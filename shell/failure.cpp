// The raise half of the failure convention.
#include "shell/failure.h"

namespace vox {

void RaiseBadCallbackParam() {
  throw RaisedStatus{PF_Err_BAD_CALLBACK_PARAM};
}

}  // namespace vox
