// The board picture of the startup dialog: our own drawing of the evaluation
// board, painted scaled into the widget.
#pragma once

#include <QWidget>

namespace hostdeck {

class BoardPicture : public QWidget {
    Q_OBJECT
public:
    explicit BoardPicture(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {369, 263}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace hostdeck
