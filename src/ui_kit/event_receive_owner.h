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

// The event crosses from the serial thread to the GUI thread through Qt's posted-event
// queue, whose lock ThreadSanitizer cannot see (Qt is not built with it). The poster
// marks the event as handed over and the receiver, before it reads the event, as taken;
// outside ThreadSanitizer builds both do nothing.
void MarkEventHandedOver(QEvent* event);
void MarkEventTaken(QEvent* event);

class EventReceiveOwner : public ReceiveOwner {
public:
    explicit EventReceiveOwner(QObject* target) : target_(target) {}
    void MessageArrived() override;
    QObject* Target() const { return target_; }

private:
    QObject* target_;
};

}  // namespace hostdeck
