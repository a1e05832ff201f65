#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"

TOVAN_CACHED_FLAG_QUERY(Cap_ChsCharger, "handset_charger")
