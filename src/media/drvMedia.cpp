#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"

TOVAN_CACHED_FLAG_QUERY(Cap_Audio, "css")
TOVAN_CACHED_FLAG_QUERY(Cap_HandsetAmp, "handset_amp")
TOVAN_CACHED_FLAG_QUERY(Cap_Headset, "headset")
TOVAN_CACHED_FLAG_QUERY(Cap_Hookswitch, "hookswitch")
