#include "tests/support/RawHandshake.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Handshake.hpp"

namespace tarn::test {
namespace {

std::optional<platform::xpc::Frame> readFrame(int socket) {
    platform::xpc::FrameDecoder decoder;
    char byte = 0;
    // One byte at a time, so that nothing after the frame is taken from the socket.
    while (::read(socket, &byte, 1) == 1) {
        decoder.feed(std::string_view(&byte, 1));
        if (std::optional<platform::xpc::Frame> frame = decoder.next()) {
            return frame;
        }
    }
    return std::nullopt;
}

bool writeAll(int socket, const std::string& bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::string printfCommand(const std::string& bytes) {
    std::string command = "printf '";
    for (unsigned char byte : bytes) {
        command +=
            "\\" + std::to_string(byte >> 6) + std::to_string((byte >> 3) & 7) + std::to_string(byte & 7);
    }
    return command + "'";
}

bool openAsServer(int socket) {
    std::string token = platform::xpc::newHandshakeToken();
    if (!writeAll(socket, platform::xpc::encodeHandshake(token))) {
        return false;
    }
    std::optional<platform::xpc::Frame> answer = readFrame(socket);
    return answer && platform::xpc::handshakeToken(*answer) == token;
}

std::string takeToken(int socket, bool answer) {
    std::optional<platform::xpc::Frame> frame = readFrame(socket);
    std::optional<std::string> token = frame ? platform::xpc::handshakeToken(*frame) : std::nullopt;
    if (!token) {
        return {};
    }
    if (answer) {
        writeAll(socket, platform::xpc::encodeHandshake(*token));
    }
    return *token;
}

}  // namespace tarn::test
