// A loopback stand-in of the update service and its download server, for whole runs in the sandbox:
//   update-service --package FILE --port-file FILE [--version V] [--record-checksum none|TEXT]
//                  [--header-checksum none|TEXT] [--package-status CODE] [--base-path PATH]
// GET PATH/api/v1/updater/download/full-installer/macos (PATH empty unless told) gives the version record,
// whose "download" names the package here and whose "checksum" is the package's SHA-256 digest (TEXT instead,
// or no member with "none"). GET /TarnwickDesktop.pkg gives the package with its length and the header
// "x-amz-meta-checksum" (the digest, TEXT instead, or no header with "none"); with --package-status it
// answers with that status, an empty "Location" and no body instead. The port goes into the port file once
// the service listens; it serves until it is stopped.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "Platform/Sha256.hpp"

namespace {

constexpr std::size_t kPiece = 1 << 20;

struct Options {
    std::string package;
    std::string portFile;
    std::string version = "4.2.0";
    std::optional<std::string> recordChecksum;
    std::optional<std::string> headerChecksum;
    std::optional<int> packageStatus;
    std::string basePath;
};

std::optional<std::string> checksumOption(const std::string& value, const std::string& digest) {
    if (value == "none") {
        return std::nullopt;
    }
    return value.empty() ? digest : value;
}

std::optional<Options> parse(int argc, char** argv) {
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        values[argv[i]] = argv[i + 1];
    }
    if (argc % 2 == 0 || !values.count("--package") || !values.count("--port-file")) {
        return std::nullopt;
    }
    Options options;
    options.package = values["--package"];
    options.portFile = values["--port-file"];
    if (values.count("--version")) {
        options.version = values["--version"];
    }
    std::string digest = platform::crypto::hexString(platform::crypto::sha256OfFile(options.package));
    options.recordChecksum = checksumOption(values["--record-checksum"], digest);
    options.headerChecksum = checksumOption(values["--header-checksum"], digest);
    options.basePath = values["--base-path"];
    if (values.count("--package-status")) {
        options.packageStatus = std::stoi(values["--package-status"]);
    }
    return options;
}

void serveRecord(const Options& options, int port, httplib::Response& response) {
    nlohmann::json record = {
        {"version", options.version},
        {"download", "http://127.0.0.1:" + std::to_string(port) + "/TarnwickDesktop.pkg"}};
    if (options.recordChecksum) {
        record["checksum"] = *options.recordChecksum;
    }
    response.set_content(record.dump(), "application/json");
}

void servePackage(const Options& options, httplib::Response& response) {
    if (options.packageStatus) {
        response.status = *options.packageStatus;
        response.set_header("Location", "");
        return;
    }
    if (options.headerChecksum) {
        response.set_header("x-amz-meta-checksum", *options.headerChecksum);
    }
    auto size = static_cast<std::size_t>(std::filesystem::file_size(options.package));
    auto file = std::make_shared<std::ifstream>(options.package, std::ios::binary);
    auto piece = std::make_shared<std::string>(kPiece, '\0');
    response.set_content_provider(
        size, "application/octet-stream",
        [file, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(piece->data(), static_cast<std::streamsize>(std::min(length, kPiece)));
            auto got = static_cast<std::size_t>(file->gcount());
            return got > 0 && sink.write(piece->data(), got);
        });
}

void announcePort(const std::string& portFile, int port) {
    std::string partial = portFile + ".partial";
    std::ofstream(partial) << port << "\n";
    std::filesystem::rename(partial, portFile);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: update-service --package FILE --port-file FILE [--version V] "
                     "[--record-checksum none|TEXT] [--header-checksum none|TEXT] [--package-status CODE] "
                     "[--base-path PATH]\n");
        return 2;
    }
    httplib::Server server;
    int port = server.bind_to_any_port("127.0.0.1");
    server.Get(
        options->basePath + "/api/v1/updater/download/full-installer/macos",
        [&](const httplib::Request&, httplib::Response& response) { serveRecord(*options, port, response); });
    server.Get("/TarnwickDesktop.pkg", [&](const httplib::Request&, httplib::Response& response) {
        servePackage(*options, response);
    });
    announcePort(options->portFile, port);
    return server.listen_after_bind() ? 0 : 1;
}
