#include "shared/common/client_app.h"
