// What the system waits on: a file descriptor on POSIX, a HANDLE on Windows.
// Only the type differs between the two; the backend files give it meaning.
#pragma once

namespace hostdeck {

#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

}  // namespace hostdeck
