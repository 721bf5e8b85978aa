// Every drop-down list is wide enough for its longest item, with the window at the
// smallest size its layout allows, and no layout may squeeze it below that, also
// for lists filled after they were first shown.
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "board_fixture.h"

namespace hostdeck {
namespace {

// The width a list needs to show its widest item whole.
int NeededWidth(const QComboBox* box) {
    int text = 0;
    for (int i = 0; i < box->count(); ++i)
        text = std::max(text, box->fontMetrics().boundingRect(box->itemText(i)).width());
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    return box->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, box->fontMetrics().height()), box)
        .width();
}

// The narrowest the page's layout may make the list (what it takes as its minimum).
int LayoutMinimum(const QComboBox* box) {
    if (box->minimumWidth() > 0) return box->minimumWidth();
    const bool mayShrink = (box->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag) != 0;
    return mayShrink ? box->minimumSizeHint().width() : box->sizeHint().width();
}

// The lists in widget that are, or may be made, narrower than their longest item.
std::vector<std::string> CutLists(QWidget* widget) {
    std::vector<std::string> cut;
    for (QComboBox* box : widget->findChildren<QComboBox*>()) {
        const int needed = NeededWidth(box);
        if (box->count() > 0 && std::min(box->width(), LayoutMinimum(box)) < needed)
            cut.push_back(box->objectName().toStdString() + ": " + std::to_string(box->width()) + " wide, " +
                          std::to_string(LayoutMinimum(box)) + " at least, " + std::to_string(needed) + " needed");
    }
    return cut;
}

void ShrinkToMinimum(QWidget* window) {
    window->resize(window->minimumSizeHint());
    test::WaitUntil([] { return false; }, 50);
}

class ComboWidthTest : public test::BoardFixture {};

TEST_F(ComboWidthTest, EveryListShowsItsLongestItemAtTheSmallestWindowSize) {
    dialog_->show();
    ShrinkToMinimum(dialog_.get());
    EXPECT_EQ(CutLists(dialog_.get()), std::vector<std::string>{}) << "startup dialog";

    RunEvaluation();
    for (int index = 0; index < Sheet().PageCount(); ++index) {
        Sheet().TabCtrl().SelectTab(index);  // lists filled on first show are filled now
        ShrinkToMinimum(&Sheet());
        EXPECT_EQ(CutLists(Sheet().Page(index)), std::vector<std::string>{}) << Sheet().tabText(index).toStdString();
    }
}

}  // namespace
}  // namespace hostdeck
