// Shows the system's boxes as QMessageBox on the GUI thread. Calls from other
// threads (the serial thread) are queued to the GUI thread and return at once.
// In recording mode (tests, screenshots) boxes are recorded instead of shown.
// Thread safety: Notify may be called from any thread; the other members from
// the GUI thread, except Notices/Texts/Clear which take the lock.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user_notifier.h"

namespace hostdeck {

struct ShownNotice {
    std::string text;
    std::string caption;
    NoticeIcon icon;
};

class QtUserNotifier : public QObject, public UserNotifier {
    Q_OBJECT
public:
    explicit QtUserNotifier(QObject* parent = nullptr);

    void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) override;

    void SetRecording(bool recording);
    bool Recording() const;
    // Window the boxes are shown over; none means the active window.
    void SetOwnerWindow(QWidget* window) { owner_ = window; }

    // The boxes recorded while in recording mode.
    std::vector<ShownNotice> Notices() const;
    std::vector<std::string> Texts() const;
    void Clear();

private:
    void Show(const std::string& text, const std::string& caption, NoticeIcon icon);

    mutable std::mutex mutex_;
    bool recording_ = false;
    std::vector<ShownNotice> notices_;
    QPointer<QWidget> owner_;
};

}  // namespace hostdeck
