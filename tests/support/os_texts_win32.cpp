/*
 * Gives the Windows runtime's words for opening a directory as a file.
 */
#include "support/os_texts.h"

namespace hostdeck::test {

const char* DirectoryOpenedAsFileText() { return "Permission denied"; }

}  // namespace hostdeck::test
