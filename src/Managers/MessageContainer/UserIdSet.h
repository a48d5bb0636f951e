#pragma once

#include "Extensions/IdSet.h"

// The user ids of a program's authors, numbered so that per-author marks and
// counts can live in plain vectors indexed by number. Registered users'
// numeric ids fit in the slot (two slots to a cache line), so looking up a
// repeat author touches that slot alone.
using UserIdSet = IdSet<char16_t, 10>;
