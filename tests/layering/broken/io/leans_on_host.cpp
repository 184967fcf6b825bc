// Image files reaching into a host adapter.
#include "host/software_host.h"
