// libOrvoMeet.so carries the whole static component; this unit only gives it a source.
#include "orvortc/orvo_meet.h"
