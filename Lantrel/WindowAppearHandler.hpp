#pragma once

#include <string>

#include "Common/Logger.hpp"
#include "Common/SettingsHelper.hpp"
#include "SentryClient/SentryClient.hpp"

// What the app does each time its window's content is shown: reads the settings and sets up error
// reporting from the Sentry DSN and the API base URL, with the person's login name as the reported
// user. No error leaves it: a failure is logged, nothing is shown, and the reporter keeps what it had.
void onWindowAppear(SettingsHelper& settings, SentryClient& reporter, const Logger& log,
                    const std::string& userName);
