#include "audio/late_answer_filter.h"

#include <algorithm>

#include "protocol/message_ids.h"

namespace hostdeck {

void LateAnswerFilter::Expect(std::uint16_t id) { late_.push_back(Late{id, now_()}); }

const char* LateAnswerFilter::DropNote(std::uint16_t id, std::optional<std::uint16_t> awaited) {
    if (late_.empty()) return nullptr;
    const auto now = now_();
    std::erase_if(late_, [&](const Late& l) { return now - l.since >= kLateAnswerWindow; });
    const auto late =
        std::find_if(late_.begin(), late_.end(), [&](const Late& l) { return l.id == id || id == ISC_MSG_BLOCK_RESP; });
    if (late != late_.end()) {
        late_.erase(late);
        return kLateAnswerNote;
    }
    // The answer to a request sent after the give-up: what was older will not come.
    if (awaited && *awaited == id) late_.clear();
    return nullptr;
}

}  // namespace hostdeck
