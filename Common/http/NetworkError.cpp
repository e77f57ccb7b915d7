/*
 * Spells out each case name in a switch, so the names do not depend on the order of the enum.
 */
#include "Common/http/NetworkError.hpp"

std::string NetworkError::caseName() const {
    switch (errorCase()) {
        case Case::requestFailed:
            return "requestFailed";
        case Case::invalidData:
            return "invalidData";
        case Case::invalidURL:
            return "invalidURL";
        case Case::InvalidBuffer:
            return "InvalidBuffer";
        case Case::BufferWrite:
            return "BufferWrite";
    }
    // Reached only by a value outside the enum.
    return "unknown";
}
