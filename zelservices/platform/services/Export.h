// ZEL_EXPORT marks what hosts link against; the library is built with hidden symbols, so
// everything else stays inside it.
#pragma once

#define ZEL_EXPORT __attribute__((visibility("default")))
