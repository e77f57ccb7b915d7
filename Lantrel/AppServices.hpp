#pragma once

#include "SentryClient/SentryClient.hpp"

// The app's process-wide error reporter, made on first use (from any thread, exactly once) with no
// set-up, no user and the environment "development", and never replaced. The window's appear handler
// sets it up; the install sequence reports its failures through it. The process logger, logger(), is the
// other process-wide object (Common/Logger.hpp); the app defines it in ProcessLogger.cpp.
SentryClient& sentryClient();
