/*
 * Builds the texts of the error types. Each kind has a short localized description and a longer
 * debug form, and what() exposes the localized one to code that knows only std::exception.
 */
#include "Platform/Error.hpp"

namespace platform {

const char* Error::what() const noexcept {
    try {
        // The text is kept in the object because what() returns a bare pointer; a later what() on
        // the same object may invalidate it. Building it can throw, which must not leave a
        // noexcept function.
        what_ = localizedDescription();
    } catch (...) {
        what_ = "error";
    }
    return what_.c_str();
}

// Type "NetworkError" with index 2 ends in "(NetworkError error 2.)".
std::string genericErrorDescription(std::string_view typeName, int caseIndex) {
    return "The operation couldn\u2019t be completed. (" + std::string(typeName) + " error " +
           std::to_string(caseIndex) + ".)";
}

CaseError::CaseError(int caseIndex, std::vector<std::string> payload)
    : caseIndex_(caseIndex), payload_(std::move(payload)) {}

const std::string& CaseError::text(std::size_t index) const {
    // A static string lets an index past the payload return a reference that stays valid.
    static const std::string empty;
    return index < payload_.size() ? payload_[index] : empty;
}

std::string CaseError::localizedDescription() const { return genericErrorDescription(typeName(), caseIndex_); }

std::string CaseError::description() const {
    std::string out = caseName();
    if (payload_.empty()) {
        return out;
    }
    out += "(";
    for (std::size_t i = 0; i < payload_.size(); ++i) {
        // Payload texts are quoted but not escaped, so a quote inside one appears unchanged.
        out += (i ? ", \"" : "\"") + payload_[i] + "\"";
    }
    return out + ")";
}

NSError::NSError(std::string domain, long code, std::map<std::string, std::string> userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

// The description is stored as a user info entry, so description() shows it twice: in quotes and
// under UserInfo.
NSError::NSError(std::string domain, long code, std::string description)
    : NSError(std::move(domain), code, std::map<std::string, std::string>{{kLocalizedDescriptionKey, std::move(description)}}) {}

std::string NSError::localizedDescription() const {
    auto it = userInfo_.find(kLocalizedDescriptionKey);
    if (it != userInfo_.end()) {
        return it->second;
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::description() const {
    std::string out = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
    if (userInfo_.empty()) {
        return out + " UserInfo={}";
    }
    out += " UserInfo={";
    bool first = true;
    // The map iterates in key order, so the output does not depend on insertion order.
    for (const auto& [key, value] : userInfo_) {
        out += (first ? "" : ", ") + key + "=" + value;
        first = false;
    }
    return out + "}";
}

}  // namespace platform
