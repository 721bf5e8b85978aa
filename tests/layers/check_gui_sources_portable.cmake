# Fails when a source of the GUI (any ui/ folder under src/, src/ui_kit or src/app) includes a
# header only POSIX systems have, or names a POSIX-only path: the GUI builds on Windows
# too, and such calls belong in the core's one-file-per-OS helpers.
# Usage: cmake -DROOT=<source tree> -P check_gui_sources_portable.cmake
if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "no src folder under '${ROOT}'")
endif()
file(GLOB_RECURSE sources RELATIVE "${ROOT}" LIST_DIRECTORIES false
  "${ROOT}/src/*.h" "${ROOT}/src/*.hpp" "${ROOT}/src/*.cpp" "${ROOT}/src/*.cc")
list(FILTER sources INCLUDE REGEX "^src/(app|ui_kit|(.+/)?ui)/")
if(NOT sources)
  # Finding nothing would pass whatever the sources hold.
  message(FATAL_ERROR "no GUI sources under '${ROOT}/src'")
endif()

set(posix_headers "unistd|termios|termio|fcntl|poll|dirent|pty|utmp|pwd|grp|dlfcn|pthread|semaphore|sched|spawn|libgen|glob|fnmatch|wordexp|strings|syslog|netdb|mqueue|aio|err|getopt|ucontext|libutil")
set(posix_folders "sys|linux|asm|arpa|netinet|net|alsa")
set(offences)
foreach(source IN LISTS sources)
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS includes)
    if(line MATCHES "<((${posix_headers})\\.h|(${posix_folders})/[^>]+)>")
      list(APPEND offences "${source}: includes ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(STRINGS "${ROOT}/${source}" paths REGEX "\"/(dev|tmp|proc|sys)(/|\")")
  foreach(line IN LISTS paths)
    if(line MATCHES "\"(/(dev|tmp|proc|sys)[^\"]*)\"")
      list(APPEND offences "${source}: names ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "POSIX-only code in the GUI's sources (use the core's per-OS helpers, "
    "std::filesystem or Qt):\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} GUI sources use portable headers and paths only")
