// What the user must see goes through this interface: the GUI shows a modal box,
// the CLI prints to stderr, tests record the boxes. May be called from the serial
// thread; implementations that touch a GUI must queue the call to their own thread.
#pragma once

#include <string>

namespace hostdeck {

enum class NoticeIcon { None, Information, Warning, Error, Question };

class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    virtual void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) = 0;
};

// Caption of the boxes the serial thread and Stop show.
inline constexpr const char* kApplicationTitle = "Hostdeck";

}  // namespace hostdeck
