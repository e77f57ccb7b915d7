#pragma once

#include "Common/xpc/CodableError.hpp"
#include "Common/xpc/Route.hpp"
#include "Platform/Error.hpp"

#include <string>
#include <vector>

enum class XPCActionErrorCase {
    MissingChecksum,
    MissingLocation,
    InstallPKGError,
    FileNotFoundError,
    InvalidChecksum
};

// The errors that the helper's route handlers throw and that travel back to the app inside a reply. The
// texts are the throwers' own; the type has no description of its own beyond the platform's generic one.
class XPCActionError : public platform::CaseErrorOf<XPCActionError, XPCActionErrorCase>,
                       public transport::CodableErrorOf<XPCActionError> {
  public:
    static XPCActionError MissingChecksum(std::string text) {
        return {Case::MissingChecksum, {std::move(text)}};
    }
    static XPCActionError MissingLocation(std::string text) {
        return {Case::MissingLocation, {std::move(text)}};
    }
    static XPCActionError InstallPKGError(std::string message, std::string output) {
        return {Case::InstallPKGError, {std::move(message), std::move(output)}};
    }
    static XPCActionError FileNotFoundError(std::string text) {
        return {Case::FileNotFoundError, {std::move(text)}};
    }
    static XPCActionError InvalidChecksum(std::string text) {
        return {Case::InvalidChecksum, {std::move(text)}};
    }

    std::string typeName() const override { return "XPCActionError"; }

  protected:
    std::string caseName() const override;

  private:
    friend struct transport::Coding<XPCActionError>;
    XPCActionError(Case errorCase, std::vector<std::string> payload)
        : CaseErrorOf(errorCase, std::move(payload)) {}
};

// One key, the case name; its value holds the texts under "_0" and, for InstallPKGError, "_1".
template <>
struct transport::Coding<XPCActionError> {
    static std::string typeName() { return "XPCActionError"; }
    static void encode(const XPCActionError& error, Encoder& encoder);
    static XPCActionError decode(const Decoder& decoder);
};

// The routes between the app and the helper, each built once on first use.
namespace XPCRoutes {

// Removes the helper, which ends its process while handling it: never answered.
const transport::Route<>& uninstall();
// Installs the package set before, verified against the checksum set before; replies true.
const transport::Route<void, bool>& installPKG();
// The expected SHA-256 digest of the package.
const transport::Route<std::string>& setChecksum();
// The file-system path of the package.
const transport::Route<std::string>& setPKGLocation();

}  // namespace XPCRoutes
