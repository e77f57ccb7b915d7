/*
 * Looks up the first value of a subject attribute; one listed without values counts as missing.
 */
#include "Platform/sec/SigningInformation.hpp"

namespace platform::sec {

std::optional<std::string> CertificateInfo::subjectValue(const std::string& name) const {
    auto it = subject.find(name);
    if (it == subject.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.front();
}

}  // namespace platform::sec
