// The connection's failures as the client reports them: a server that cannot be trusted is not a
// refused log-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/crypto/Random.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatClient.h"
#include "support/ChatSandbox.h"

namespace fs = std::filesystem;

namespace {

std::string uniqueAccount() {
    const auto bytes = kit::Random::bytes(6);
    std::string name = "IOS-";
    for (auto b : *bytes) name += "0123456789ABCDEF"[b % 16];
    return name;
}

bool waitFor(const std::function<bool()>& done) {
    return kit::RunLoop::main().runUntil(done, 60);
}

// A folder under the temporary folder, removed with the object.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("chat-connection-" + uniqueAccount());
    ~Folder() { fs::remove_all(path); }
};

TEST(ChatTls, AServerThatCannotBeTrustedIsReportedAsSuchAndNoAccountIsRegistered) {
    auto ours = testsupport::startChatServer();
    auto options = testsupport::testServerOptions();
    options.certificateName = "elsewhere.test";
    auto misnamed = testsupport::startChatServer(options);
    options = testsupport::testServerOptions();
    options.tls = sandbox::ChatServerOptions::Tls::Off;
    auto plain = testsupport::startChatServer(options);
    ASSERT_TRUE(ours && misnamed && plain);
    const struct {
        const char* what;
        const sandbox::ChatServer& server;
        std::string trusted;  // the authority the client trusts besides the system's
    } cases[] = {
        {"an authority nobody trusts", *ours, ""},
        {"a certificate for another name", *misnamed, misnamed->caFile()},
        {"no TLS offered", *plain, ours->caFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        auto options = testsupport::chatOptions(c.server, folder.path.string());
        options.tlsCaFile = c.trusted;
        auto client = kit::ChatClient::create(options);
        kit::Log::startCapture();
        std::optional<std::optional<kit::ChatError>> answer;
        client->asyncLogin(uniqueAccount(), "tremolk",
                           [&](const kit::Value&, const std::optional<kit::ChatError>& e) { answer = e; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->code, kit::ChatError::kTls) << (*answer)->description;
        EXPECT_EQ(client->registrationsAsked(), 0);
        EXPECT_TRUE(kit::Log::capturedContains("消息服务器的安全连接失败"));
        EXPECT_FALSE(kit::Log::capturedContains("拒绝登录"));
        kit::Log::stopCapture();
        EXPECT_FALSE(client->isLoggedIn());
        // A registration meets the same server the same way.
        auto registration = testsupport::registerAccount(*client, uniqueAccount(), "tremolk");
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->code, kit::ChatError::kTls) << registration->description;
    }
}

}  // namespace
