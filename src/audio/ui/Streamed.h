// The "Playback - Stream" page of Evaluation mode: the stream page as it is, one
// tree that both lists the host files and selects what plays.
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include "audio/ui/Streamed_Base.h"

namespace hostdeck {

class Streamed : public Streamed_Base {
    Q_OBJECT
public:
    explicit Streamed(const PageShared& shared, QWidget* parent = nullptr);

protected:
    void InitPage() override;

private:
    // "Digital Volume" and its two edits exist on the page but are never offered.
    QPushButton* digital_volume_;  // 1121
    QLineEdit* edit1139_;
    QLineEdit* edit1120_;
};

}  // namespace hostdeck
