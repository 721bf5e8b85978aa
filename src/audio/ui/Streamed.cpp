/*
 * Builds the Evaluation stream page: the base page with its layout, plus a "Digital Volume" button
 * and two line edits that start hidden and are hidden again after every base InitPage, so they are
 * never shown.
 */
#include "audio/ui/Streamed.h"

#include <QHBoxLayout>
#include <QLayout>

#include "shell/startup_logic.h"

namespace hostdeck {

Streamed::Streamed(const PageShared& shared, QWidget* parent)
    : Streamed_Base(QString::fromLatin1(PageCaption(PageKind::Streamed)), shared, parent) {
    setObjectName("Streamed");
    digital_volume_ = new QPushButton(QStringLiteral("Digital Volume"), this);
    digital_volume_->setObjectName("digitalVolume");
    edit1139_ = new QLineEdit(this);
    edit1120_ = new QLineEdit(this);
    digital_volume_->hide();
    edit1139_->hide();
    edit1120_->hide();
}

void Streamed::InitPage() {
    Streamed_Base::InitPage();
    edit1139_->hide();
    edit1120_->hide();
    digital_volume_->hide();
}

}  // namespace hostdeck
