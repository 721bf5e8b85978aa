/*
 * Shows notices as modal QMessageBox dialogs, or, while recording is on, keeps them in a list
 * guarded by the mutex for Notices, Texts and Clear to read. Notify first checks the recording
 * flag under the lock. When not recording, it shows the box directly if called on the notifier's
 * own thread; otherwise it queues Show onto that thread and returns without waiting.
 */
#include "ui_kit/qt_user_notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace hostdeck {

QtUserNotifier::QtUserNotifier(QObject* parent) : QObject(parent) {}

void QtUserNotifier::SetRecording(bool recording) {
    std::lock_guard lock(mutex_);
    recording_ = recording;
}

bool QtUserNotifier::Recording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

void QtUserNotifier::Notify(const std::string& text, const std::string& caption, NoticeIcon icon) {
    {
        std::lock_guard lock(mutex_);
        if (recording_) {
            notices_.push_back({text, caption, icon});
            return;
        }
    }
    if (QThread::currentThread() == thread()) {
        Show(text, caption, icon);
        return;
    }
    // Text and caption are captured by value, because the caller's strings may be gone by the time
    // the queued call runs.
    QMetaObject::invokeMethod(
        this, [this, text, caption, icon] { Show(text, caption, icon); }, Qt::QueuedConnection);
}

void QtUserNotifier::Show(const std::string& text, const std::string& caption, NoticeIcon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
        case NoticeIcon::None: boxIcon = QMessageBox::NoIcon; break;
        case NoticeIcon::Information: boxIcon = QMessageBox::Information; break;
        case NoticeIcon::Warning: boxIcon = QMessageBox::Warning; break;
        case NoticeIcon::Error: boxIcon = QMessageBox::Critical; break;
        case NoticeIcon::Question: boxIcon = QMessageBox::Question; break;
    }
    // If the owner window has been destroyed, the QPointer reads null and the box falls back to
    // whichever window is active, or to none.
    QWidget* parent = owner_ ? owner_.data() : QApplication::activeWindow();
    // An empty caption shows kApplicationTitle instead.
    QMessageBox box(boxIcon, QString::fromStdString(caption.empty() ? kApplicationTitle : caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    box.exec();
}

std::vector<ShownNotice> QtUserNotifier::Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::vector<std::string> QtUserNotifier::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& n : notices_) texts.push_back(n.text);
    return texts;
}

void QtUserNotifier::Clear() {
    std::lock_guard lock(mutex_);
    notices_.clear();
}

}  // namespace hostdeck
