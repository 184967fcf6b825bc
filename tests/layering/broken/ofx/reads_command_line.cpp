// The plug-in leaning on the command line's front end.
#include "cli/render_job.h"
