/*
 * Sends one encoded frame over a real Unix socket and has a Link on the accepted end read it back.
 * One thread plays server and client in turn, and the client has finished writing before the Link
 * exists, so the frame has to wait in the socket meanwhile.
 */
#include "Platform/xpc/Link.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

using platform::FileDescriptor;
using platform::xpc::Frame;
using platform::xpc::FrameKind;
using platform::xpc::Link;
using platform::xpc::Object;
using platform::xpc::PeerProcess;

namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is never written, so the path stays
    // terminated; a path too long for the field is cut off silently.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

TEST(LinkTest, BytesAClientSendsBeforeTheLinkIsMadeAreTakenAsThePeers) {
    // A client may write as soon as its connection is accepted, before the server has made its link.
    tarn::test::TempDir folder;
    sockaddr_un address = addressOf((folder / "service").string());
    FileDescriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening.get(), 1), 0);
    // This acts on the listening socket before the client connects, since the accepted descriptor
    // does not exist yet.
    Link::nameWritersOfAccepted(listening.get());

    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    FileDescriptor accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted);
    const Object body = Object::dictionary({{"value", Object::int64(7)}});
    std::string frame = platform::xpc::encodeFrame(FrameKind::message, 0, body);
    ASSERT_EQ(::send(client.get(), frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    ::shutdown(client.get(), SHUT_WR);

    // The peer has to be taken from the descriptor before the next line moves it into the link.
    PeerProcess peer = PeerProcess::ofSocket(accepted.get());
    Link link(std::move(accepted), peer);
    std::vector<Object> received;
    // The frame is already queued and the client's write side is shut, so reading meets data or
    // end of stream and does not wait.
    link.readFrames([&](Frame&& frame) { received.push_back(std::move(frame.body)); });
    EXPECT_EQ(received, std::vector<Object>{body});
}
