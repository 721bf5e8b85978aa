// The "Scripting" page: lists the *.isc scripts of the current directory and
// plays the selected one, showing every line the player prints as it comes and a
// progress bar of the Transmit commands done. While a script runs the page keeps
// the receive ownership: the user is asked to stop it before leaving.
#pragma once

#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "scripts/script_player.h"
#include "shell/page_shared.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

class scripting : public PageBase, private ScriptView {
    Q_OBJECT
public:
    explicit scripting(const PageShared& shared, QWidget* parent = nullptr);
    ~scripting() override;

    bool MayLeave() override;
    const ScriptPlayer& Player() const { return player_; }

protected:
    bool OnMessageArrived() override;

private:
    // ScriptView: lines are shown at once, the progress bar follows the Transmits.
    void PrintLine(const std::string& text) override;
    void ProgressChanged(int done, int total) override;
    void ScriptEnded(ScriptEnd how) override;

    void OnGetListing();
    void OnRunScript();
    void ShowProgress(const QString& state);

    PageShared shared_;
    ScriptPlayer player_;
    QTreeWidgetItem* selected_ = nullptr;

    QTreeWidget* tree_;
    QProgressBar* progress_;
};

}  // namespace hostdeck
