/*
 * Paints a drawn evaluation board: the rounded green board, four mounting holes, traces, a USB
 * connector and adapter chip, the labelled QZ4702 with its pins, two audio jacks and a board
 * label. Everything is drawn in fixed coordinates on a 349 by 263 canvas that is scaled by one
 * factor and centred, so the picture keeps its shape at any widget size.
 */
#include "ui_kit/board_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace hostdeck {

BoardPicture::BoardPicture(QWidget* parent) : QWidget(parent) {
    setMinimumSize(280, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BoardPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 349 x 263 canvas and stretched onto the widget, aspect ratio kept.
    const double sx = width() / 349.0;
    const double sy = height() / 263.0;
    // For example, a 698 by 263 widget gives sx 2 and sy 1, so s is 1 and the canvas is shifted
    // 174.5 right and 0 down.
    const double s = std::min(sx, sy);
    p.translate((width() - 349.0 * s) / 2, (height() - 263.0 * s) / 2);
    p.scale(s, s);

    // Board
    QPainterPath board;
    // The board spans x 10 to 339 and y 20 to 243 of the canvas.
    board.addRoundedRect(QRectF(10, 20, 329, 223), 10, 10);
    p.fillPath(board, QColor(22, 110, 62));
    p.setPen(QPen(QColor(12, 70, 38), 2));
    p.drawPath(board);
    // Mounting holes
    p.setBrush(QColor(230, 230, 220));
    p.setPen(QPen(QColor(180, 160, 60), 3));
    // Each hole sits 16 in from a board corner, e.g. 26 = 10 + 16 and 227 = 243 - 16.
    for (QPointF c : {QPointF(26, 36), QPointF(323, 36), QPointF(26, 227), QPointF(323, 227)}) p.drawEllipse(c, 6, 6);
    // Traces
    p.setPen(QPen(QColor(60, 160, 95), 2));
    for (int i = 0; i < 8; ++i) {
        // Eight traces 9 apart, y 95 to 158, on each side of the chip body.
        p.drawLine(QPointF(175, 95 + i * 9), QPointF(250, 95 + i * 9));
        p.drawLine(QPointF(75, 95 + i * 9), QPointF(125, 95 + i * 9));
    }
    // USB connector and the USB-serial adapter chip
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 190, 200));
    // Starting at x 0, the connector overhangs the board edge at 10.
    p.drawRect(QRectF(0, 110, 34, 40));
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(50, 112, 26, 36));
    // The QZ4702
    p.setBrush(QColor(25, 25, 28));
    p.drawRoundedRect(QRectF(125, 80, 60, 80), 3, 3);
    p.setPen(QPen(QColor(200, 200, 200), 1));
    for (int i = 0; i < 9; ++i) {
        // Nine pins 8.5 apart on each side (y 86 to 154), 5 long, outside the body from x 125 to
        // 185.
        p.drawLine(QPointF(120, 86 + i * 8.5), QPointF(125, 86 + i * 8.5));
        p.drawLine(QPointF(185, 86 + i * 8.5), QPointF(190, 86 + i * 8.5));
    }
    p.setPen(QColor(235, 235, 235));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(125, 80, 60, 80), Qt::AlignCenter, QStringLiteral("QZ4702"));
    // Audio jacks and a speaker header
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        p.setBrush(QColor(20, 20, 20));
        // Jacks at y 90 and 140, flush with the board's right edge at 339; the first has a green
        // ring, the second pink.
        p.drawRect(QRectF(300, 90 + i * 50, 39, 30));
        p.setBrush(i == 0 ? QColor(120, 200, 90) : QColor(240, 140, 170));
        p.drawEllipse(QPointF(320, 105 + i * 50), 8, 8);
    }
    // Board label
    p.setPen(QColor(240, 240, 230));
    // The font keeps its bold setting and only grows for the label.
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRectF(30, 190, 290, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QZ47 Series Evaluation Board"));
}

}  // namespace hostdeck
