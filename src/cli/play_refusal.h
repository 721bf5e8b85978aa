// Why the stream pages would not play a file, in words a user can act on.
#pragma once

#include <string>

namespace hostdeck::cli {

// "extension .m4a is not one of .mp3 .MP3 ..." (or "no extension; ..."); empty when
// the file's name is one the stream pages play.
std::string PlayRefusal(const std::string& fileName);

}  // namespace hostdeck::cli
