#pragma once

#include "Extensions/IdSet.h"

// The message ids a stream has already delivered, for dropping repeats: a
// long program brings hundreds of thousands, each looked up once as it
// arrives in the wire's UTF-8. The ids are longer than a slot could hold, so
// a slot stays small (16 bytes) and only a matching hash reaches the bytes.
using MessageIdSet = IdSet<char, 4>;
