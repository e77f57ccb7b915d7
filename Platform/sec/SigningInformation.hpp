#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::sec {

// The facts of one certificate of a signature's chain that code requirements can test.
struct CertificateInfo {
    // Subject attributes by their short name ("CN", "O", "OU"), each with its values in order.
    std::map<std::string, std::vector<std::string>> subject;
    // The extensions present, by dotted OID ("1.2.840.113635.100.6.1.13").
    std::set<std::string> extensionOids;

    // The first value of a subject attribute, or nothing.
    std::optional<std::string> subjectValue(const std::string& name) const;
};

// What a valid signature states about its code.
struct SigningInformation {
    std::string identifier;
    std::optional<std::string> teamIdentifier;
    // The chain from the leaf (index 0) upwards. When the chain reaches the configured anchor it holds the
    // whole verified path, anchor last; otherwise it holds the leaf alone, as nothing above it is vouched
    // for.
    std::vector<CertificateInfo> certificates;
    // The chain ends at the configured anchor ("anchor apple generic").
    bool anchored = false;
    // The SHA-256 (lowercase hexadecimal) of the Info.plist of the bundle the program was signed in;
    // nothing for a program signed outside a bundle.
    std::optional<std::string> infoPlistHash;
};

}  // namespace platform::sec
