#include "ui_kit/page_base.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "link/message_channel.h"
#include "link/trace.h"
#include "protocol/isc_message.h"
#include "ui_kit/windows1252.h"

namespace hostdeck {
PageBase::PageBase(const QString& caption, SharedMessageLog& log, MessageChannel* link, QWidget* parent)
    : QWidget(parent), shared_log_(log), link_(link), receive_owner_(this), caption_(caption) {}

PageBase::~PageBase() {
    // The serial thread must not post to a page that is gone. SetReceiveOwner waits
    // for a notice in progress to this page and lets no later one start, so once it
    // returns nothing reaches this page; a notice already posted is dropped with the
    // object. Pages go together with their sheet, so handing back is never premature.
    if (registered_ && link_) link_->SetReceiveOwner(fallback_owner_);
}

void PageBase::Activate() {
    if (!initialised_) {
        initialised_ = true;
        InitPage();
    }
    // Counted once this page owns the link: later messages are announced to it.
    std::size_t waiting = 0;
    if (link_) {
        link_->SetReceiveOwner(&receive_owner_);
        registered_ = true;
        if (take_waiting_) waiting = link_->WaitingCount();
    }
    log_ = shared_log_.Text();
    RefreshLog();
    if (take_waiting_ && link_) {
        // Messages kept on the link across a Run were announced to owners that are
        // gone: nobody else will take them, and each later notice would otherwise
        // take the oldest one, a message behind. All of them, however many: one left
        // leaves every later message a notice behind for good.
        take_waiting_ = false;
        for (std::size_t i = 0; i < waiting && OnMessageArrived(); ++i) {}
    }
    OnActivate();
}

bool PageBase::event(QEvent* e) {
    MarkEventTaken(e);
    if (e->type() == static_cast<QEvent::Type>(kMessageArrivedEvent)) {
        // A notice posted just before a tab change reaches the page left behind. The
        // page in front owns the link now and may be waiting for an answer, which the
        // page left behind would take out of its exchange: the notice goes on to it.
        if (PageBase* front = FrontPage(); front != nullptr && front != this) {
            QCoreApplication::postEvent(front, new QEvent(e->type()));
            return true;
        }
        // The page in front goes on from the shared text when a page left behind traced
        // a line onto it, instead of storing its own over the line. Lines this page
        // wrote itself and has not stored yet (the stream engine traces straight into
        // the page's text) are kept.
        const std::string& shared = shared_log_.Text();
        if (shared.size() > log_.size() && shared.compare(0, log_.size(), log_) == 0) log_ = shared;
        // One message per notice; a notice may find none when it was taken early.
        OnMessageArrived();
        return true;
    }
    return QWidget::event(e);
}

PageBase* PageBase::FrontPage() const {
    auto* stack = qobject_cast<QStackedWidget*>(parentWidget());
    return stack != nullptr ? qobject_cast<PageBase*>(stack->currentWidget()) : nullptr;
}

QWidget* PageBase::MakeLogGroup() {
    auto* group = new QGroupBox(tr("System Messages"));
    auto* layout = new QVBoxLayout(group);
    log_box_ = new QPlainTextEdit;
    log_box_->setReadOnly(true);
    log_box_->setObjectName("systemMessages");
    log_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(log_box_);
    return group;
}

void PageBase::TraceMessage(const std::uint8_t* message, std::size_t length, bool sending) {
    FormatTraceLine(message, length, log_, sending);
    RefreshLog();
}

void PageBase::SendAndTrace(const std::uint8_t* message) {
    const std::size_t length = MessageLength(message);
    if (link_) link_->Send(message, length);
    TraceMessage(message, length, true);
}

bool PageBase::ReceiveAndTrace(MessageBuffer buffer) {
    std::size_t length = 0;
    if (!link_ || !link_->Receive(buffer, length)) return false;
    TraceMessage(buffer.data(), length, false);
    return true;
}

void PageBase::AppendLine(const std::string& text) {
    AppendLogText(log_, text + "\r\n");
    RefreshLog();
}

void PageBase::RefreshLog() {
    shared_log_.Store(log_);
    if (!log_box_) return;
    // The log keeps CR LF line ends; the box shows plain lines.
    QString shown = FromWindows1252(log_);
    shown.remove(QChar('\r'));
    if (shown.endsWith(QChar('\n'))) shown.chop(1);
    log_box_->setPlainText(shown);
    log_box_->verticalScrollBar()->setValue(log_box_->verticalScrollBar()->maximum());
}

}  // namespace hostdeck
