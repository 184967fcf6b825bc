// The pool leaning on the core: the check must refuse it.
#include "effect/failure.h"
