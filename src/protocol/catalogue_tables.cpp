// The message catalogue and the chip's error table, made from the message list and
// the status list, in their documented order.
#include "protocol/catalogue_tables.h"

#include <cstddef>
#include <iterator>

#include "protocol/message_list.h"
#include "protocol/status_list.h"

namespace hostdeck {
namespace {
// Codes rise from row to row, so no code has two rows (the lookup would hide the second).
constexpr int kStatusCodes[] = {
#define HOSTDECK_STATUS_CODE(code, name, text) code,
    HOSTDECK_STATUS_CODES(HOSTDECK_STATUS_CODE)
#undef HOSTDECK_STATUS_CODE
};
static_assert([] {
    for (std::size_t row = 1; row < std::size(kStatusCodes); ++row) {
        if (kStatusCodes[row - 1] >= kStatusCodes[row]) return false;
    }
    return true;
}());
}  // namespace

const CatalogueRow kMessageCatalogue[] = {
#define HOSTDECK_CATALOGUE_ROW(id, name, sent, status, recorded) {id, #name},
    HOSTDECK_ISC_MESSAGES(HOSTDECK_CATALOGUE_ROW)
#undef HOSTDECK_CATALOGUE_ROW
        {-1, "*** UNKNOWN ID ISC***"},
};

const ErrorRow kErrorTable[] = {
#define HOSTDECK_ERROR_ROW(code, name, text) {code, text},
    HOSTDECK_STATUS_CODES(HOSTDECK_ERROR_ROW)
#undef HOSTDECK_ERROR_ROW
        {-1, "*** UNKNOWN ID ***"},
};

}  // namespace hostdeck
