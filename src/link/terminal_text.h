// Text from a board or a file on its way to a terminal: control characters would
// drive the terminal (an ID3 title holding ESC ] 2 ; ... BEL sets the window title,
// ESC [ 2 J clears the screen), so human output shows them as \xHH instead.
#pragma once

#include <string>
#include <string_view>

namespace hostdeck {

// `text` read as UTF-8, with every byte of a C0 control (U+0000 to U+001F, tab and
// line breaks included), of DEL (U+007F), of a C1 control (U+0080 to U+009F, two
// bytes each) and every byte that is not part of well-formed UTF-8 (a stray
// continuation, an overlong form, a surrogate, a cut-off sequence) written as "\x"
// and two lower-case hex digits. Everything else, backslashes included, is kept as
// it is.
std::string EscapeControls(std::string_view text);

}  // namespace hostdeck
