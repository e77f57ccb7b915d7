#include "Lantrel/Helpers/PrintHelper.hpp"

#include <optional>

#include "Common/JsonError.hpp"
#include "Common/SettingsError.hpp"
#include "Common/XPCHelper.hpp"
#include "Common/http/NetworkError.hpp"
#include "Lantrel/Helpers/AuthError.hpp"
#include "Lantrel/PhaseError.hpp"

namespace {

template <class E>
const E* as(const platform::Error& error) {
    return dynamic_cast<const E*>(&error);
}

// The text of the first type the error is, in the order of the app's table; nothing when no row gives one.
std::optional<std::string> knownText(const platform::Error& error) {
    if (const auto* network = as<NetworkError>(error)) {
        // The cases without a text of their own go on down the table, and end with the description.
        auto errorCase = network->errorCase();
        if (errorCase == NetworkError::Case::requestFailed || errorCase == NetworkError::Case::invalidData) {
            return network->text();
        }
    }
    if (const auto* action = as<XPCActionError>(error)) {
        if (action->errorCase() == XPCActionError::Case::InstallPKGError) {
            return action->text(0) + "\n" + action->text(1);
        }
        return action->text();
    }
    if (const auto* auth = as<AuthError>(error)) {
        return auth->text();
    }
    if (const auto* settings = as<SettingsError>(error)) {
        switch (settings->errorCase()) {
            case SettingsError::Case::UnableToFindSettings:
                return "Unable to find settings file";
            case SettingsError::Case::MissingBaseURL:
                return "Missing base url in settings";
            case SettingsError::Case::MultipleInstallers:
                return "Multiple installers are running";
        }
    }
    if (const auto* json = as<JsonError>(error)) {
        return json->text();
    }
    if (as<PhaseError>(error)) {
        return "Checksum of file is invalid";
    }
    return std::nullopt;
}

}  // namespace

namespace PrintHelper {

std::string fromError(const platform::Error& error) {
    return knownText(error).value_or(error.localizedDescription());
}

std::string fromError(const std::exception_ptr& error) {
    constexpr const char* kUnknown = "The operation couldn\u2019t be completed.";
    if (!error) {
        return kUnknown;
    }
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& systemError) {
        return fromError(systemError);
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return kUnknown;
    }
}

}  // namespace PrintHelper
