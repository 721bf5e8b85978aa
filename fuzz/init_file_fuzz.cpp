// "init_file.inf" text: every value lands in its range and at most one box is shown.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shell/init_file.h"

namespace {

// Counts the boxes the parser shows, failing the run at once if any box carries a caption or text
// other than the single parse warning.
struct CountingNotifier : hostdeck::UserNotifier {
    int boxes = 0;
    void Notify(const std::string& text, const std::string& caption, hostdeck::NoticeIcon) override {
        FUZZ_CHECK(caption == "Error Message");
        FUZZ_CHECK(text == "Warning: error while parsing init_file.inf ");
        ++boxes;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hostdeck;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    InitFileSettings settings;
    CountingNotifier notifier;
    const InitFileStatus status = ParseInitFile(text, settings, &notifier);
    // Whatever the text holds, the parsed settings must lie in their ranges.
    FUZZ_CHECK(settings.target_device >= 0 && settings.target_device <= 6);
    FUZZ_CHECK(settings.target_mode >= 0 && settings.target_mode <= 2);
    FUZZ_CHECK(status == InitFileStatus::Read || status == InitFileStatus::Warnings);
    // A Warnings result shows exactly one box and a Read result none, so several bad lines still
    // give one box.
    FUZZ_CHECK(notifier.boxes == (status == InitFileStatus::Warnings ? 1 : 0));
    return 0;
}
