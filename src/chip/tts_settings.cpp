/*
 * Setters for the shared TTS record that do more than store: one maps a sample-rate list position
 * to a rate code, the other checks the word rate and reports a rejection through the notifier.
 */
#include "chip/tts_settings.h"

#include "platform/user_notifier.h"

namespace hostdeck {

void TtsSettings::SetSampleRateSelection(int position) {
    if (position == 0)
        sample_rate_code_ = 1;
    else if (position == 1 || position == 2)
        sample_rate_code_ = 0;
}

bool TtsSettings::SetWordRate(int wordsPerMinute, UserNotifier& notifier) {
    if (wordsPerMinute <= 0) {
        notifier.Notify(kWordRateErrorText, kWordRateErrorCaption, NoticeIcon::Error);
        return false;
    }
    word_rate_ = wordsPerMinute;
    return true;
}

}  // namespace hostdeck
