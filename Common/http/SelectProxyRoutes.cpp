/*
 * Collects proxy routes from environment variables and from the output of four networksetup
 * queries run through a shell. getProxyRoutes appends them in a fixed order, which is the order of
 * preference, and does not remove duplicates. Each source is split into host and port text, and
 * parseInteger decides whether the port is usable or the default applies.
 */
#include "Common/http/SelectProxyRoutes.hpp"

#include <cerrno>
#include <cstdlib>

#include "Common/http/CaptureGroup.hpp"
#include "Platform/Console.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"

namespace {

constexpr std::int64_t kDefaultPort = 80;

const char* const kSystemQueries[] = {
    "networksetup -getwebproxy Wi-Fi",
    "networksetup -getwebproxy Ethernet",
    "networksetup -getsecurewebproxy Wi-Fi",
    "networksetup -getsecurewebproxy Ethernet",
};

// A decimal integer as the platform's integer parsing reads it: an optional sign, then ASCII digits
// only, within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Checked before strtoll, which would skip leading spaces and stop quietly at the first other
    // character. "+80" gives 80, while " 80", "80a" and a lone "-" give nothing.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string copy(text);
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a valid
    // number look out of range.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno == ERANGE || end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

// The port part is optional, so the pattern also matches at the end of a text without a port,
// leaving group 1 unset.
SelectProxyRoutes::SelectProxyRoutes(std::string shellPath)
    : portRegex("(?::(\\d+))?$"), shellPath_(std::move(shellPath)) {}

ProxyRoutes SelectProxyRoutes::getProxyRoutes() const {
    ProxyRoutes proxies;
    addProxyIfExists(proxies, "http_proxy", "HTTP_PROXY");
    addProxyIfExists(proxies, "https_proxy", "HTTPS_PROXY");
    for (auto& route : getMacOSSystemProxies()) {
        proxies.push_back(std::move(route));
    }
    return proxies;
}

void SelectProxyRoutes::addProxyIfExists(ProxyRoutes& proxies, const char* envVarLower,
                                         const char* envVarUpper) const {
    // The lower-case name wins whenever it is set, even to an empty text; the upper-case one is
    // read only when it is missing.
    const char* value = std::getenv(envVarLower);
    if (!value) {
        value = std::getenv(envVarUpper);
    }
    if (!value) {
        return;
    }
    auto [host, port] = extractHostAndPort(value);
    proxies.push_back(std::make_shared<const ProxyRoute>(std::move(host), port.value_or(kDefaultPort)));
}

std::pair<std::string, std::optional<std::int64_t>> SelectProxyRoutes::extractHostAndPort(
    std::string_view from) const {
    auto match = portRegex.firstMatch(from);
    if (!match || !match->groups[1]) {
        return {std::string(from), std::nullopt};
    }
    // The match ends the text (or comes just before a final line break) and holds no line break, so its
    // last occurrence is the match itself.
    std::size_t colon = from.rfind(*match->groups[0]);
    if (colon == std::string_view::npos) {
        return {std::string(from), std::nullopt};
    }
    // Digits beyond the 64-bit range are still cut from the host, but the port is then absent and
    // the caller uses 80.
    return {std::string(from.substr(0, colon)), parseInteger(*match->groups[1])};
}

std::string SelectProxyRoutes::runCommand(const std::string& command) const {
    auto process =
        platform::Subprocess::launch(shellPath_, {"-c", command}, platform::ChildOutput::combinedPipe);
    // The output is read before waiting: a child that fills the pipe blocks until someone reads,
    // and would never exit if the wait came first.
    std::string output = process->readOutputToEnd();
    process->waitUntilExit();
    // Failure is judged by the output alone, not by the exit status. An error text printed by the
    // command therefore passes here and is dropped later, when no "Enabled: " line is found in it.
    if (output.empty() || !platform::text::isValidUTF8(output)) {
        throw platform::NSError("RunCommand", 1, "Failed to run command: " + command);
    }
    return output;
}

ProxyRoutes SelectProxyRoutes::getMacOSSystemProxies() const {
    ProxyRoutes proxies;
    for (const char* command : kSystemQueries) {
        std::string output;
        try {
            output = runCommand(command);
        } catch (const platform::Error& error) {
            // A failed query costs only its own route; the remaining ones still run.
            platform::console::printLine(error.description());
            continue;
        }
        // Each pattern takes the rest of its line from the first match, so when several lines
        // contain "Enabled: ", the earliest one counts.
        auto server = captureGroup(output, "Server: (.*)\n");
        auto port = captureGroup(output, "Port: (.*)\n");
        auto enabled = captureGroup(output, "Enabled: (.*)\n");
        if (!enabled || platform::text::trimmingWhitespaceAndNewlines(*enabled) != "Yes" || !server) {
            continue;
        }
        std::string host = platform::text::trimmingWhitespaceAndNewlines(*server);
        std::string portText = port ? platform::text::trimmingWhitespaceAndNewlines(*port) : std::string();
        // A missing port becomes an empty text, which parseInteger refuses, so it ends up as 80
        // just like an unreadable one.
        std::int64_t portNumber = parseInteger(portText).value_or(kDefaultPort);
        proxies.push_back(std::make_shared<const ProxyRoute>(std::move(host), portNumber));
    }
    return proxies;
}
