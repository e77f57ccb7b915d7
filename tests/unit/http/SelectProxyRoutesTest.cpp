/*
 * Checks how SelectProxyRoutes turns environment variables and system proxy settings into an
 * ordered list of host and port pairs. Variables come first, http before https, followed by the
 * web and then the secure web settings, each for Wi-Fi before Ethernet. The system settings are
 * read as text from a command run through a shell, which ProxyEnvironment replaces with prepared
 * output. A setting that cannot be used gives port 80 or no route, and only a failed query prints
 * something. Duplicates stay in the list.
 */
#include "Common/http/SelectProxyRoutes.hpp"

#include "tests/support/OutputCapture.hpp"
#include "tests/support/ProxyEnvironment.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using tarn::test::OutputCapture;
using tarn::test::ProxyEnvironment;

namespace {

using Routes = std::vector<std::pair<std::string, std::int64_t>>;

// Flattens the routes into pairs, so that one comparison covers hosts, ports, order and number.
Routes discover(const SelectProxyRoutes& select = SelectProxyRoutes()) {
    Routes routes;
    for (const auto& route : select.getProxyRoutes()) {
        routes.emplace_back(route->host(), route->port());
    }
    return routes;
}

// The last line contains the label "Enabled: " a second time, with the value 0. Routes are still
// expected from this text, so the first occurrence has to count.
std::string webProxy(const std::string& enabled, const std::string& server, const std::string& port) {
    return "Enabled: " + enabled + "\nServer: " + server + "\nPort: " + port +
           "\nAuthenticated Proxy Enabled: 0\n";
}

}  // namespace

TEST(SelectProxyRoutesTest, EnvironmentVariablesGiveRoutesInOrder) {
    struct Case {
        const char* name;
        // A variable that is set but empty counts as set: it hides the upper-case one and gives an
        // empty host with port 80.
        std::vector<std::pair<std::string, std::string>> variables;
        Routes expected;
    } cases[] = {
        {"nothing set", {}, {}},
        {"empty lower-case value wins over the upper-case one",
         {{"http_proxy", ""}, {"HTTP_PROXY", "proxy.example:3128"}},
         {{"", 80}}},
        {"upper-case used when lower-case is unset",
         {{"HTTP_PROXY", "proxy.example:3128"}},
         {{"proxy.example", 3128}}},
        {"scheme and user part stay in the host",
         {{"https_proxy", "https://user:pw@proxy.example:3128"}},
         {{"https://user:pw@proxy.example", 3128}}},
        {"http before https",
         {{"HTTPS_PROXY", "secure.example:8443"}, {"http_proxy", "plain.example:8080"}},
         {{"plain.example", 8080}, {"secure.example", 8443}}},
        {"same proxy twice gives two routes",
         {{"http_proxy", "proxy.example:3128"}, {"https_proxy", "proxy.example:3128"}},
         {{"proxy.example", 3128}, {"proxy.example", 3128}}},
        {"port followed by a slash",
         {{"http_proxy", "http://proxy.example:3128/"}},
         {{"http://proxy.example:3128/", 80}}},
        {"no port", {{"http_proxy", "proxy.example"}}, {{"proxy.example", 80}}},
        {"overflowing port", {{"http_proxy", "proxy.example:99999999999999999999"}}, {{"proxy.example", 80}}},
        {"largest port that fits", {{"http_proxy", "p:9223372036854775807"}}, {{"p", 9223372036854775807}}},
        {"Arabic-Indic digits are digits but no port",
         {{"http_proxy", "proxy.example:\xD9\xA3\xD9\xA1\xD9\xA2\xD9\xA8"}},
         {{"proxy.example", 80}}},
        {"the end anchor also matches before a final line break",
         {{"http_proxy", "proxy.example:3128\n"}},
         {{"proxy.example", 3128}}},
        {"colon without digits", {{"http_proxy", "proxy.example:"}}, {{"proxy.example:", 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that variables of one row cannot reach the next.
        ProxyEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
        }
        OutputCapture output;
        EXPECT_EQ(discover(), c.expected);
        // Falling back to port 80 is silent, even for a port that overflows.
        EXPECT_EQ(output.text(), "");
    }
}

TEST(SelectProxyRoutesTest, SystemSettingsGiveRoutesAfterTheEnvironment) {
    struct Case {
        const char* name;
        // Queries that a row does not list give no route and print nothing.
        std::vector<std::pair<std::string, std::string>> outputs;  // query-service file, output
        // Ports are trimmed and may carry a sign, so " +81 " gives 81, and 0 is kept; text that is
        // no number gives 80. A value counts only if its line ends in a line feed, so the final
        // "Port: 8080" without one also gives 80. Without a Server line there is no route at all,
        // while an empty server is a route with an empty host. Trimming covers the no-break space
        // but leaves spaces inside a host alone.
        Routes expected;
    } cases[] = {
        {"Wi-Fi web proxy; Ethernet unknown",
         {{"getwebproxy-Wi-Fi", webProxy("Yes", "wifi.proxy", "8080")}},
         {{"env.proxy", 1}, {"wifi.proxy", 8080}}},
        {"enabled must be exactly Yes",
         {{"getwebproxy-Wi-Fi", webProxy("yes", "a", "1")},
          {"getwebproxy-Ethernet", webProxy("No", "b", "2")}},
         {{"env.proxy", 1}}},
        {"unusable ports give 80, a zero stays",
         {{"getwebproxy-Wi-Fi", webProxy("Yes", "empty", "")},
          {"getwebproxy-Ethernet", webProxy("Yes", "letters", "http")},
          {"getsecurewebproxy-Wi-Fi", webProxy("Yes", "zero", "0")},
          {"getsecurewebproxy-Ethernet", webProxy("Yes", "signed", " +81 ")}},
         {{"env.proxy", 1}, {"empty", 80}, {"letters", 80}, {"zero", 0}, {"signed", 81}}},
        {"no Server line, or a Port line without its line feed",
         {{"getwebproxy-Wi-Fi", "Enabled: Yes\nPort: 8080\n"},
          {"getwebproxy-Ethernet", "Enabled: Yes\nServer: last\nPort: 8080"}},
         {{"env.proxy", 1}, {"last", 80}}},
        {"web and secure web with the same server",
         {{"getwebproxy-Wi-Fi", webProxy("Yes", "same", "3128")},
          {"getsecurewebproxy-Wi-Fi", webProxy("Yes", "same", "3128")}},
         {{"env.proxy", 1}, {"same", 3128}, {"same", 3128}}},
        {"labels are found anywhere and values trimmed",
         {{"getwebproxy-Wi-Fi", "noise Enabled:  Yes \t\nXServer: \xC2\xA0spaced host \n"}},
         {{"env.proxy", 1}, {"spaced host", 80}}},
        {"an empty server is used as it is",
         {{"getwebproxy-Wi-Fi", webProxy("Yes", "", "8080")}},
         {{"env.proxy", 1}, {"", 8080}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment;
        // Present in every row, to show that system routes are added behind the environment and do
        // not replace it.
        environment.set("http_proxy", "env.proxy:1");
        for (const auto& [file, output] : c.outputs) {
            // Splits at the first dash, because the service name can hold one itself:
            // "getwebproxy-Wi-Fi" becomes "getwebproxy" and "Wi-Fi".
            auto dash = file.find('-');
            environment.systemOutput(file.substr(0, dash), file.substr(dash + 1), output);
        }
        OutputCapture output;
        EXPECT_EQ(discover(), c.expected);
        EXPECT_EQ(output.text(), "");
    }
}

TEST(SelectProxyRoutesTest, FailedQueriesPrintTheirErrorAndGiveNoRoute) {
    ProxyEnvironment environment;
    environment.set("https_proxy", "env.proxy:3128");
    {
        OutputCapture output;
        // With a shell that does not exist, none of the queries can start. The route from the
        // environment must survive that.
        EXPECT_EQ(discover(SelectProxyRoutes("/nonexistent/bash")), (Routes{{"env.proxy", 3128}}));
        std::string line =
            "Error Domain=NSCocoaErrorDomain Code=4 \"The file \u201C"
            "bash"
            "\u201D doesn\u2019t exist.\" "
            "UserInfo={NSFilePath=/nonexistent/bash, NSLocalizedDescription=The file \u201C"
            "bash"
            "\u201D doesn\u2019t "
            "exist.}\n";
        // One line for each of the four queries, two settings times two services: a failure does
        // not stop the ones after it.
        EXPECT_EQ(output.text(), line + line + line + line);
    }
    // Output that is not UTF-8, and no output at all, fail the query.
    environment.systemOutput("getwebproxy", "Wi-Fi", "Enabled: Yes\nServer: \xFF\xFE\nPort: 1\n");
    // An existing but empty output is an error, unlike a service without prepared output, which
    // the test above expects to be silent.
    environment.systemOutput("getsecurewebproxy", "Ethernet", "");
    OutputCapture output;
    // The Wi-Fi text has an enabled proxy and a valid port, but the invalid bytes in its server
    // line discard the whole output.
    EXPECT_EQ(discover(), (Routes{{"env.proxy", 3128}}));
    // The message appears twice in the line, once as the description and once inside UserInfo.
    auto failed = [](const std::string& command) {
        return "Error Domain=RunCommand Code=1 \"Failed to run command: " + command +
               "\" UserInfo={NSLocalizedDescription=Failed to run command: " + command + "}\n";
    };
    // The lines follow the order of the queries, web before secure web. The two queries in between
    // have no prepared output and add nothing.
    EXPECT_EQ(output.text(),
              failed("networksetup -getwebproxy Wi-Fi") + failed("networksetup -getsecurewebproxy Ethernet"));
}
