#include "Lantrel/AppServices.hpp"

SentryClient& sentryClient() {
    // Never destroyed: report tasks on the global queue and the window may use it until the process
    // has gone.
    static SentryClient* instance = new SentryClient();
    return *instance;
}
