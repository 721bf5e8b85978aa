/*
 * Posts one kMessageArrivedEvent to the target per notice; Qt's event queue takes ownership of the
 * event.
 */
#include "shell/ui/event_receive_owner.h"

#include <QCoreApplication>

namespace hostdeck {

void EventReceiveOwner::MessageArrived() {
    QCoreApplication::postEvent(target_, new QEvent(static_cast<QEvent::Type>(kMessageArrivedEvent)));
}

}  // namespace hostdeck
