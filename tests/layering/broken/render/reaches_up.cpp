// The render reaching up into the shell: the check must refuse it.
#include "shell/main_entry.h"
