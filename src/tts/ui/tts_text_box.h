// The text box of both TTS pages. It shows the bytes the page will send and hands
// every edit of the user back as the whole text in the bytes it would send:
// Windows-1252, typed line breaks CR LF, no-break spaces kept.
#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <string>

namespace hostdeck {

class TtsTextBox : public QPlainTextEdit {
public:
    explicit TtsTextBox(std::function<void(const std::string&)> typed, QWidget* parent = nullptr);

    // Shows bytes (CR LF as one line break) without reporting it as an edit.
    void ShowBytes(const std::string& bytes);
    std::string TypedBytes() const;

private:
    std::function<void(const std::string&)> typed_;
    bool showing_ = false;
};

}  // namespace hostdeck
