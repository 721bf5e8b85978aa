/*
 * Posts a message-arrived event from the serial thread to the target. Under ThreadSanitizer each
 * event is marked released before posting and acquired by the receiver, so the tool sees the
 * hand-over through Qt's queue.
 */
#include "ui_kit/event_receive_owner.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace hostdeck {

void MarkEventHandedOver([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

void MarkEventTaken([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

void EventReceiveOwner::MessageArrived() {
    auto* event = new QEvent(static_cast<QEvent::Type>(kMessageArrivedEvent));
    MarkEventHandedOver(event);
    QCoreApplication::postEvent(target_, event);
}

}  // namespace hostdeck
