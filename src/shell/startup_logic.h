// What the startup dialog shows and decides, without widgets: its lists and texts, the
// ports it lists, and what a press of Run builds (which link, which pages, which mode).
//
// Threading: UI thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/user_notifier.h"
#include "shell/init_file.h"
#include "shell/port_discovery.h"

namespace hostdeck {

// Caption of the startup dialog and of the main sheet.
inline constexpr const char* kStartupCaption = "QZ47 Series Evaluation Kit";

struct RateItem {
    const char* text;
    int baud;
};
// The rate list, in list order.
inline constexpr std::array<RateItem, 6> kRateItems{{{"9600 baud", 9600},
                                                     {"115200 baud", 115200},
                                                     {"250000 baud", 250000},
                                                     {"461000 baud", 461000},
                                                     {"500000 baud", 500000},
                                                     {"922000 baud", 922000}}};
inline constexpr int kDefaultRatePosition = 3;  // "461000 baud"
// Baud rate of a rate-list position; 0 for no selection (-1) or a position out of range.
int BaudForRatePosition(int position);

// The mode list; a position is the mode number (0 Evaluation, 1 Demo, 2 Reflash).
inline constexpr std::array<const char*, 3> kModeItems{"Evaluation", "Demo", "Reflash"};
inline constexpr int kModeEvaluation = 0;
inline constexpr int kModeDemo = 1;
inline constexpr int kModeReflash = 2;

// The target list (shown disabled); the target is always QZ4702.
inline constexpr std::array<const char*, 7> kTargetItems{
    "QZ4701 (Audio)", "QZ4701 (Multilingual)", "QZ4703", "QZ4704", "QZ4702", "QZ4705", "QZ4706"};
inline constexpr int kTargetPosition = 4;
inline constexpr int kTargetNumber = 4;  // the RequestBuilder target

// Line rate at which a found port is probed.
inline constexpr int kProbeBaud = 115200;

// "Version 2.0.8".
std::string VersionText();

// Page classes, in the order Run creates them.
enum class PageKind { Streamed, StreamedDemo, HostdeckDlg, HostdeckDlgDemo, Config, Scripting };
inline constexpr std::array<PageKind, 6> kPageCreationOrder{PageKind::Streamed,    PageKind::StreamedDemo,
                                                            PageKind::HostdeckDlg, PageKind::HostdeckDlgDemo,
                                                            PageKind::Config,      PageKind::Scripting};
// Pages added to the sheet for a mode, in tab order: Evaluation CConfig, CHostdeckDlg,
// Streamed, scripting; Demo and Reflash CHostdeckDlg_demo, Streamed_demo.
std::vector<PageKind> PagesForMode(int mode);
// Class name ("CConfig", "scripting", ...) and tab caption ("Configuration", " TTS", ...).
const char* PageClassName(PageKind page);
const char* PageCaption(PageKind page);

// Boxes of port discovery (caption kPortBoxCaption, OK).
inline constexpr const char* kNoPortInformationText = "***** ERROR ***** NO COM information registry!\r\n";
inline constexpr const char* kNoPortText = "No COM port.";
inline constexpr const char* kPortBoxCaption = kApplicationTitle;  // an untitled box shows the program's title

struct StartupPortList {
    std::vector<std::string> ports;  // items of the port list
    int selected = -1;               // item to select; -1 when the list is empty
};

// Box of the adapter the user may not open (caption kPortBoxCaption): names the port and
// says how to be allowed in.
std::string PortPermissionText(const std::string& port, int error);

// Fills the port list: extraPorts first (the virtual board's port under --simulate, not
// probed), then the last FTDI port found, the only one probed (through options.probe) so
// that devices on the other adapters are left undisturbed. When the list would stay empty
// because discovery failed, shows kNoPortInformationText or kNoPortText through notifier
// (may be null). A found port the probe cannot open is left out: silently when it is in
// use, with PortPermissionText when the user may not open it.
StartupPortList ListStartupPorts(const std::vector<std::string>& extraPorts, const PortDiscoveryOptions& options,
                                 UserNotifier* notifier);

// The port Run opens. A network port typed into the port box (rfc2217://HOST:PORT or
// socket://HOST:PORT, blanks around it ignored) is taken as typed; any other typed text
// is not used and the selected list item names the port (empty when none is selected).
// A malformed network port is no choice at all: refusal holds the box's text and Run
// does not go ahead.
struct PortChoice {
    std::string portName;
    std::string refusal;
};
PortChoice ChoosePort(const std::string& typedText, const std::string& selectedItem);
// Caption of that box.
inline constexpr const char* kPortRefusalCaption = "Port";

// What the dialog's widgets say when Run is pressed.
struct RunRequest {
    std::string portName;       // text of the selected port item; empty when none is selected
    int ratePosition = -1;      // selected rate position; -1 when none
    int mode = 0;               // selected mode position; anything but 1 or 2 counts as Evaluation
    bool linkLostPort = false;  // the running link has lost its port (adapter unplugged)
};

// What Run must do, in this order: tear down the previous Run's pages, sheet and log
// (teardownPrevious); stop and destroy the running link (stopLink); create a new
// SharedMessageLog and sheet; set the RequestBuilder target and mode; create every page in
// kPageCreationOrder; create a link on portName at baud (createLink), otherwise keep the
// running one with its queued messages; hand the pages their shared objects; set the DAC
// gain range; add `pages` to the sheet; set the evaluation flag; show the sheet modeless.
struct RunPlan {
    bool teardownPrevious = false;
    bool stopLink = false;
    bool createLink = false;
    std::string portName;
    int baud = 0;
    int mode = 0;
    int target = kTargetNumber;
    bool evaluation = true;
    std::vector<PageKind> pages;
};

class StartupLogic {
public:
    // Selections at start: the init file's mode, rate "461000 baud", target QZ4702.
    explicit StartupLogic(const InitFileSettings& settings) : initial_mode_(settings.target_mode) {}

    int InitialMode() const { return initial_mode_; }
    int InitialRatePosition() const { return kDefaultRatePosition; }

    // Selection changes of the port and rate lists: the next Run builds a new link.
    void PortSelectionChanged() { link_needed_ = true; }
    void RateSelectionChanged() { link_needed_ = true; }
    // The mode list: the link is kept.
    void ModeSelectionChanged() {}

    RunPlan Run(const RunRequest& request);

    bool HasRun() const { return has_run_; }
    bool LinkNeeded() const { return link_needed_; }

private:
    int initial_mode_;
    bool has_run_ = false;
    bool link_needed_ = true;
};

}  // namespace hostdeck
