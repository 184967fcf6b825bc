// The raise half of the failure convention, and its words.
#include "effect/failure.h"

namespace vox {

// RaisedStatus does not derive from std::exception, so a handler for that type lets it pass;
// RunGuarded catches it by its own type and returns the status it carries.
void RaiseBadCallbackParam() {
  throw RaisedStatus{PF_Err_BAD_CALLBACK_PARAM};
}

// The default case gives words to every status not listed, so `words` is never null when the
// string is built. The number is appended in each case, which keeps statuses that share the
// default words apart.
std::string StatusText(PF_Err status) {
  const char* words = nullptr;
  switch (status) {
    case PF_Err_NONE:
      words = "no failure";
      break;
    case PF_Err_OUT_OF_MEMORY:
      words = "out of memory";
      break;
    case PF_Err_INTERNAL_STRUCT_DAMAGED:
      words = "the host reported damaged internal data";
      break;
    case PF_Err_INVALID_INDEX:
      words = "a parameter index the host does not know";
      break;
    case PF_Err_UNRECOGNIZED_PARAM_TYPE:
      words = "a parameter type the host does not know";
      break;
    case PF_Err_INVALID_CALLBACK:
      words = "a host callback is missing";
      break;
    case PF_Err_BAD_CALLBACK_PARAM:
      words =
          "the host handed the effect something it cannot use (a missing suite, or images "
          "that do not match)";
      break;
    case PF_Interrupt_CANCEL:
      words = "interrupted";
      break;
    default:
      words = "a failure the host reported";
      break;
  }
  return std::string(words) + " (status " + std::to_string(status) + ")";
}

}  // namespace vox
