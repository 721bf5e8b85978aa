// Whether this test program is built with a sanitizer. Under one, a process's resident
// memory says nothing of its own: the shadow memory and the quarantine of freed blocks
// swamp the figure, so memory bounds are checked only in plain builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOSTDECK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOSTDECK_UNDER_SANITIZER 1
#endif
#endif
#ifndef HOSTDECK_UNDER_SANITIZER
#define HOSTDECK_UNDER_SANITIZER 0
#endif
