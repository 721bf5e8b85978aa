#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <initializer_list>

namespace hostdeck {

// Small makers for the widgets the pages build by the dozen; each names the widget so
// tests and the screenshot list can find it.

// A push button that never becomes the default button (Enter in an edit must not press it).
QPushButton* MakeButton(const char* text, const char* name);

// A 32x32 picture button with its text under the icon.
QToolButton* MakePictureButton(const char* text, const char* name, QStyle::StandardPixmap pixmap, QStyle* style);

// A drop-down list holding `items` in order.
QComboBox* MakeList(const char* name, std::initializer_list<const char*> items = {});

// A read-only text line the user can select from; `minimum_width` 0 leaves the width free.
QLabel* MakeLine(const char* name, int minimum_width = 0);

}  // namespace hostdeck
