#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Base of every error the system throws. An error has a localized description (what a log line or a
// page shows), a plain type name ("NetworkError") and a textual description (the debug form that a
// diagnostic line prints).
class Error : public std::exception {
public:
    virtual std::string localizedDescription() const = 0;
    virtual std::string typeName() const = 0;
    virtual std::string description() const { return localizedDescription(); }
    // A heap copy that keeps the dynamic type, for errors carried across threads and layers.
    virtual std::shared_ptr<const Error> clone() const = 0;

    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// The text the platform gives an error value that has no description of its own.
std::string genericErrorDescription(std::string_view typeName, int caseIndex);

// An error enumeration whose cases carry nothing or a few texts. Derived classes name the type and the
// cases; the description is the platform's generic one, and the payload is read only by those who know
// the type (the app's error texts).
class CaseError : public Error {
public:
    int caseIndex() const { return caseIndex_; }
    const std::vector<std::string>& payload() const { return payload_; }
    const std::string& text(std::size_t index = 0) const;

    std::string localizedDescription() const override;
    // The case name with its payload, as "invalidData(\"No length\")".
    std::string description() const override;

protected:
    CaseError(int caseIndex, std::vector<std::string> payload);
    virtual std::string caseName() const = 0;

private:
    int caseIndex_;
    std::vector<std::string> payload_;
};

template <class Derived, class CaseEnum>
class CaseErrorOf : public CaseError {
public:
    using Case = CaseEnum;
    Case errorCase() const { return static_cast<Case>(caseIndex()); }
    std::shared_ptr<const Error> clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
    bool operator==(const CaseErrorOf& other) const {
        return caseIndex() == other.caseIndex() && payload() == other.payload();
    }

protected:
    explicit CaseErrorOf(Case errorCase, std::vector<std::string> payload = {})
        : CaseError(static_cast<int>(errorCase), std::move(payload)) {}
};

// An error in the domain / code / description form.
class NSError : public Error {
public:
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    NSError(std::string domain, long code, std::map<std::string, std::string> userInfo = {});
    NSError(std::string domain, long code, std::string description);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }

    std::string localizedDescription() const override;
    std::string typeName() const override { return "NSError"; }
    // The platform's full text: Error Domain=D Code=C "description" UserInfo={...}
    std::string description() const override;
    std::shared_ptr<const Error> clone() const override { return std::make_shared<NSError>(*this); }

private:
    std::string domain_;
    long code_;
    std::map<std::string, std::string> userInfo_;
};

}  // namespace platform
