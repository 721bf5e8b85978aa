#include "tts/ui/tts_text_box.h"

#include <QTextDocument>

#include "ui_kit/windows1252.h"

namespace hostdeck {

TtsTextBox::TtsTextBox(std::function<void(const std::string&)> typed, QWidget* parent)
    : QPlainTextEdit(parent), typed_(std::move(typed)) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_ && typed_) typed_(TypedBytes());
    });
}

void TtsTextBox::ShowBytes(const std::string& bytes) {
    QString shown = FromWindows1252(bytes);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    showing_ = true;
    setPlainText(shown);
    showing_ = false;
    moveCursor(QTextCursor::End);
}

std::string TtsTextBox::TypedBytes() const {
    // The raw text keeps no-break spaces (toPlainText makes them plain spaces);
    // its blocks are separated by paragraph separators.
    QString text = document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return ToWindows1252(text);
}

}  // namespace hostdeck
