// The error-reporting server for whole runs in the sandbox: the loopback store endpoint of the tests
// (LoopbackSentryServer, over TLS with a throwaway authority) in a process of its own.
//
//   sentry-service --port-file FILE --ca-file FILE --requests FILE [--lifetime SECONDS]
//
// The authority's root certificate goes to the CA file (readable by every account: the app trusts it
// through TARN_EXTRA_CA_FILE), then the port to the port file once the server listens. Every request that
// arrives is appended to the requests file as one JSON line with its "method", "path", "auth" and
// "body", as it arrives. It serves for the lifetime (ten minutes unless told), then ends.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/LoopbackSentryServer.hpp"
#include "tests/support/TestCertificateAuthority.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Options {
    std::string portFile;
    std::string caFile;
    std::string requests;
    std::chrono::seconds lifetime{600};
};

std::optional<Options> parse(int argc, char** argv) {
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        values[argv[i]] = argv[i + 1];
    }
    if (argc % 2 == 0 || !values.count("--port-file") || !values.count("--ca-file") ||
        !values.count("--requests")) {
        return std::nullopt;
    }
    Options options{values["--port-file"], values["--ca-file"], values["--requests"]};
    if (values.count("--lifetime")) {
        options.lifetime = std::chrono::seconds(std::stoi(values["--lifetime"]));
    }
    return options;
}

// Written beside and renamed, so that a reader never finds half a file.
void publish(const std::string& path, const std::string& text) {
    std::string partial = path + ".partial";
    std::ofstream(partial) << text;
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
    fs::rename(partial, path);
}

std::string lineOf(const tarn::test::LoopbackSentryServer::Request& request) {
    return nlohmann::json{
        {"method", request.method}, {"path", request.path}, {"auth", request.auth}, {"body", request.body}}
        .dump();
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: sentry-service --port-file FILE --ca-file FILE --requests FILE [--lifetime SECONDS]\n");
        return 2;
    }
    const auto& authority = tarn::test::TestCertificateAuthority::trustedBySessions();
    std::ifstream root(authority.rootFile());
    publish(options->caFile, std::string(std::istreambuf_iterator<char>(root), {}));
    tarn::test::LoopbackSentryServer server;
    publish(options->portFile, std::to_string(server.port()) + "\n");

    std::ofstream requests(options->requests, std::ios::app);
    std::size_t written = 0;
    auto end = std::chrono::steady_clock::now() + options->lifetime;
    while (std::chrono::steady_clock::now() < end) {
        auto arrived = server.waitForRequests(written + 1, 200ms);
        for (; written < arrived.size(); ++written) {
            requests << lineOf(arrived[written]) << std::endl;
        }
    }
    return 0;
}
