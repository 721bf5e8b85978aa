// Every named field of one message (message_fields.h) as "name: value" text, for
// `hostdeck-cli decode --fields`: the message's name, its length, its identifier,
// then its own fields in offset order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck::analyzer {

struct DecodedField {
    std::string name;
    std::string value;
};

// A field the bytes end before reads "missing"; a length field that disagrees with
// the bytes says how many there are.
std::vector<DecodedField> DecodeFields(const std::uint8_t* message, std::size_t length);

}  // namespace hostdeck::analyzer
