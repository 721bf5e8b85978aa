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

// A drop-down list holding `items` in order, as wide as its longest item (FitToLongestItem).
QComboBox* MakeList(const char* name, std::initializer_list<const char*> items = {});

// Keeps a list at least as wide as its longest item, whatever the layout and
// whenever items are added.
void FitToLongestItem(QComboBox* box);

// A read-only text line the user can select from; `minimum_width` 0 leaves the width free.
QLabel* MakeLine(const char* name, int minimum_width = 0);

}  // namespace hostdeck
