// What every page of the sheet shares: the "System Messages" box that follows
// the SharedMessageLog, receive ownership on activation, the message-arrived
// event, and the question whether the page may be left.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/isc_message.h"
#include "ui_kit/event_receive_owner.h"

namespace hostdeck {

class MessageChannel;
class SharedMessageLog;

class PageBase : public QWidget {
    Q_OBJECT
public:
    PageBase(const QString& caption, SharedMessageLog& log, MessageChannel* link, QWidget* parent = nullptr);
    ~PageBase() override;

    const QString& Caption() const { return caption_; }

    // Called by the sheet each time the page becomes the active tab. The first
    // call runs the page's one-time initialisation before the activation steps.
    void Activate();
    // Asked before the sheet switches away from this page; false keeps it.
    virtual bool MayLeave() { return true; }

    // Before a page is destroyed while the link lives on, the link gets this owner.
    void SetFallbackOwner(ReceiveOwner* owner) { fallback_owner_ = owner; }
    // The first page of a Run that kept its link takes, on activation, the
    // messages left waiting from before.
    void TakeWaitingMessagesOnActivation() { take_waiting_ = true; }

    const std::string& LogText() const { return log_; }
    QPlainTextEdit* LogBox() const { return log_box_; }

protected:
    bool event(QEvent* e) override;
    virtual void InitPage() {}
    virtual void OnActivate() {}
    // Takes and handles the next message; false when none was waiting.
    virtual bool OnMessageArrived() = 0;

    // "System Messages" group box with the read-only text.
    QWidget* MakeLogGroup();

    void TraceMessage(const std::uint8_t* message, std::size_t length, bool sending);
    // Sends one whole message (its length from its length field) and traces it.
    void SendAndTrace(const std::uint8_t* message);
    // Takes the next received message into buffer and traces it; false when none.
    bool ReceiveAndTrace(MessageBuffer buffer);
    void AppendLine(const std::string& text);  // adds CR LF
    // Stores the text into the shared log, shows it, scrolls to the last line.
    void RefreshLog();

    SharedMessageLog& shared_log_;
    MessageChannel* link_;
    EventReceiveOwner receive_owner_;
    std::string log_;

private:
    // The page shown in the same sheet (the link's receive owner), or null outside a sheet.
    PageBase* FrontPage() const;

    QString caption_;
    QPlainTextEdit* log_box_ = nullptr;
    ReceiveOwner* fallback_owner_ = nullptr;
    bool initialised_ = false;
    bool registered_ = false;
    bool take_waiting_ = false;
};

}  // namespace hostdeck
