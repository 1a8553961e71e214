// The helper module is shared with the application: see common/helpers.
#pragma once

#include "helpers/ui.h"
