/*
 * Makes identifiers from the platform's generator or from checked text.
 */
#include "Common/xpc/Uuid.hpp"

#include "Platform/Uuid.hpp"

#include <cctype>

namespace transport {

Uuid Uuid::random() {
    return Uuid(platform::uuid::newUuidString());
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (!platform::uuid::isUuidText(text)) {
        return std::nullopt;
    }
    // Upper-cased so that equality, which compares the stored text, ignores the letter case
    // received.
    std::string canonical(text);
    for (char& c : canonical) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Uuid(std::move(canonical));
}

}  // namespace transport
