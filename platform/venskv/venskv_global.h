#pragma once

// The library is built with hidden symbols; only the three model classes are
// its public face.
#if defined(VENSKV_BUILDING)
#define VENSKV_EXPORT __attribute__((visibility("default")))
#else
#define VENSKV_EXPORT
#endif
