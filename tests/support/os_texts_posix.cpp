/*
 * Gives the POSIX runtime's words for reading a directory opened as a file.
 */
#include "support/os_texts.h"

namespace hostdeck::test {

const char* DirectoryOpenedAsFileText() { return "Is a directory"; }

}  // namespace hostdeck::test
