// What the operating system says where tests expect its own words, one file per OS
// (os_texts_posix.cpp, os_texts_win32.cpp).
#pragma once

namespace hostdeck::test {

// The runtime's text for a directory opened as a file: POSIX opens it and refuses to
// read it (EISDIR); the Windows runtime refuses the open itself (EACCES).
const char* DirectoryOpenedAsFileText();

}  // namespace hostdeck::test
