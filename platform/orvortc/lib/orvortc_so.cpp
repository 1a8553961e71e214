// The shared engine library carries the whole static component; this unit only gives it a source.
#include "orvortc/rtc_engine.h"
