#include "Lantrel/WindowAppearHandler.hpp"

#include "SentryClient/SentryClientError.hpp"

void onWindowAppear(SettingsHelper& settings, SentryClient& reporter, const Logger& log,
                    const std::string& userName) {
    try {
        settings.load();
        auto baseUrl = settings.getBaseUrl();
        reporter.setup(settings.getSentryDsn(),
                       baseUrl ? std::optional<std::string>(baseUrl->absoluteString()) : std::nullopt);
        reporter.setUser(userName);
    } catch (const SentryClientError& error) {
        log.info("Skipping initializing sentry");
        log.error("Sentry Error: " + error.message());
    } catch (...) {
        log.error("Unable to initialize sentry client");
    }
}
