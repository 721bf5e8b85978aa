// Turns "a message has arrived" (serial thread) into a QEvent of type
// kMessageArrivedEvent posted to a widget, which handles it on the GUI thread.
// Thread safety: MessageArrived runs on the serial thread and only posts. The
// target must outlive the adapter's registration with the link: whoever
// destroys the target hands the link another owner first.
#pragma once

#include <QEvent>
#include <QObject>

#include "link/receive_owner.h"

namespace hostdeck {

// 1124, the number of the message-arrived notice (WM_USER + 100); it lies in
// Qt's user event range.
inline constexpr int kMessageArrivedEvent = 1124;
static_assert(kMessageArrivedEvent >= QEvent::User && kMessageArrivedEvent <= QEvent::MaxUser);

class EventReceiveOwner : public ReceiveOwner {
public:
    explicit EventReceiveOwner(QObject* target) : target_(target) {}
    void MessageArrived() override;
    QObject* Target() const { return target_; }

private:
    QObject* target_;
};

}  // namespace hostdeck
