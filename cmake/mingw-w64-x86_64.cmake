# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads flavour,
# which gives std::thread and std::mutex). The runtime is linked statically so the
# programs run on a bare Windows without the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Qt for Windows, where scripts/build.sh found it (scripts/build-qt-windows.sh): its
# prefix joins the find root, so find_package(Qt6) looks there and only there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HOSTDECK_QT_WINDOWS_PREFIX)
if(HOSTDECK_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${HOSTDECK_QT_WINDOWS_PREFIX})
endif()
