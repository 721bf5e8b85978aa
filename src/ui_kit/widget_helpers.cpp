/*
 * Builds the widgets the pages use, each with its Latin-1 object name set so it can be found by
 * name. The shared defaults are: push buttons that never turn default, picture buttons with a
 * 32x32 standard icon above the text, drop-down lists and labels sized to their content, and
 * labels whose text can be selected with the mouse.
 */
#include "ui_kit/widget_helpers.h"

namespace hostdeck {

QPushButton* MakeButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QToolButton* MakePictureButton(const char* text, const char* name, QStyle::StandardPixmap pixmap, QStyle* style) {
    auto* button = new QToolButton;
    button->setText(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    // The icon is looked up through the given style, so style must not be null.
    button->setIcon(style->standardIcon(pixmap));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(64);
    return button;
}

void FitToLongestItem(QComboBox* box) {
    // The size hint follows the items, also those added after the list was shown,
    // and the layout may widen the list but never make it narrower than that.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QSizePolicy policy = box->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Minimum);
    box->setSizePolicy(policy);
}

QComboBox* MakeList(const char* name, std::initializer_list<const char*> items) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    // Fitting is set before the items are added; with AdjustToContents the size hint also follows
    // items added later.
    FitToLongestItem(box);
    for (const char* item : items) box->addItem(QString::fromLatin1(item));
    return box;
}

QLabel* MakeLine(const char* name, int minimum_width) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A width of zero or less leaves Qt's own minimum width in place.
    if (minimum_width > 0) label->setMinimumWidth(minimum_width);
    return label;
}

}  // namespace hostdeck
