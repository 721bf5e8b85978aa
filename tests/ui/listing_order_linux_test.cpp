// Every list of host files shows its names sorted ignoring letter case, whatever
// order the directory enumeration gives.
#include <QComboBox>
#include <QTreeWidget>
#include <algorithm>

#include "board_fixture.h"
#include "scripts/ui/scripting.h"
#include "tts/ui/CHostdeckDlg.h"

namespace hostdeck {
namespace {

// Capitals first (byte order) would put "Bravo" before "alpha"; readdir order is arbitrary.
constexpr const char* kNames[] = {"charlie", "Bravo", "alpha", "Delta"};

// Checks every adjacent pair with Qt's case-insensitive compare, so the whole listing is checked,
// including entries the fixture itself puts there; an empty or one-name list passes.
bool SortedIgnoringCase(const std::vector<std::string>& names) {
    return std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    });
}

// Reads the box's entries in display order, index 0 to count() - 1, so the result keeps the order
// the page gave them.
std::vector<std::string> Items(QComboBox* box) {
    std::vector<std::string> names;
    for (int i = 0; i < box->count(); ++i) names.push_back(box->itemText(i).toStdString());
    return names;
}

// The positions of the test's own names in a listing, in listing order.
std::vector<std::string> Ours(const std::vector<std::string>& names, const char* extension) {
    std::vector<std::string> ours;
    // The match is exact and case-sensitive on name plus extension, and the extension is stripped
    // from what is kept; other entries are dropped, so with ".spd" the listing ["Bravo.spd",
    // "x.spd", "alpha.spd"] yields ["Bravo", "alpha"].
    for (const auto& name : names) {
        for (const char* n : kNames)
            if (name == std::string(n) + extension) ours.push_back(n);
    }
    return ours;
}

class ListingOrderTest : public test::BoardFixture {
protected:
    // Each of the four names is written as a script, a sample text under playlist/ and a speaker
    // file, so every listing checked below holds all four.
    void PrepareFiles() override {
        for (const char* n : kNames) {
            test::WriteFile(std::string(n) + ".isc", "8 listed\n");
            test::WriteFile(std::string("playlist/") + n + ".txt", "Hello\n");
            test::WriteFile(std::string(n) + ".spd", "x");
        }
    }
};

TEST_F(ListingOrderTest, ScriptsSampleTextsAndSpeakerFiles) {
    RunEvaluation();
    // The four names in case-insensitive order; comparing Ours with it also proves that all four
    // were listed, which the sortedness check alone does not.
    const std::vector<std::string> expected = {"alpha", "Bravo", "charlie", "Delta"};

    auto* tts = ShowPage<CHostdeckDlg>(1);
    ASSERT_NE(tts, nullptr);
    const auto texts = Items(List(tts, "sampleTexts"));
    EXPECT_TRUE(SortedIgnoringCase(texts)) << ::testing::PrintToString(texts);
    EXPECT_EQ(Ours(texts, ".txt"), expected);
    const auto voices = Items(List(tts, "customVoice"));
    EXPECT_TRUE(SortedIgnoringCase(voices)) << ::testing::PrintToString(voices);
    EXPECT_EQ(Ours(voices, ".spd"), expected);

    auto* scripts = ShowPage<scripting>(3);
    ASSERT_NE(scripts, nullptr);
    Click(scripts, "getListing");
    auto* tree = scripts->findChild<QTreeWidget*>("scriptTree");
    std::vector<std::string> listed;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) listed.push_back(tree->topLevelItem(i)->text(0).toStdString());
    EXPECT_TRUE(SortedIgnoringCase(listed)) << ::testing::PrintToString(listed);
    EXPECT_EQ(Ours(listed, ".isc"), expected);
}

}  // namespace
}  // namespace hostdeck
