#pragma once

// Other clients of a visitor's account on the sandbox chat server, as a test needs them: a client
// that adds a stamp of its own choosing, and a session that takes what the app's would have.

#include <gtest/gtest.h>
#include <strophe.h>

#include <chrono>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/services/chat/ChatMessage.h"
#include "sandbox/chat/ChatServer.h"
#include "sandbox/chat/DeskAgent.h"
#include "support/ChatSandbox.h"

namespace testsupport {

// Sends `text` to `to` as `account` (password "tremolk") with a <delay> stamp of the sender's
// choosing, as any client may; true once the server has taken it (it answered a ping sent after it).
inline bool sendStamped(const sandbox::ChatServer& server, const std::string& account, const std::string& to,
                        const std::string& text, const std::string& stamp) {
    struct State {
        bool connected = false, ended = false, taken = false;
    } state;
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_cafile(conn, server.caFile().c_str());
    xmpp_conn_set_jid(conn, (account + "@" + server.domain() + "/stamped").c_str());
    xmpp_conn_set_pass(conn, "tremolk");
    xmpp_connect_client(
        conn, server.host().c_str(), static_cast<unsigned short>(server.c2sPort()),
        [](xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
            auto* s = static_cast<State*>(data);
            (status == XMPP_CONN_CONNECT ? s->connected : s->ended) = true;
        },
        &state);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto runUntil = [&](const bool& done) {
        while (!done && !state.ended && std::chrono::steady_clock::now() < deadline) xmpp_run_once(ctx, 20);
    };
    runUntil(state.connected);
    if (state.connected) {
        const std::string peer = to + "@" + server.domain();
        xmpp_send_raw_string(conn,
                             "<message to='%s' id='%s' type='chat'><body>%s</body>"
                             "<delay xmlns='urn:xmpp:delay' stamp='%s'/></message>",
                             peer.c_str(), kit::ChatMessage::makeId().c_str(), text.c_str(), stamp.c_str());
        xmpp_id_handler_add(
            conn,
            [](xmpp_conn_t*, xmpp_stanza_t*, void* data) {
                static_cast<State*>(data)->taken = true;
                return 0;
            },
            "stamped-ping", &state);
        xmpp_send_raw_string(conn,
                             "<iq type='get' id='stamped-ping' to='%s'><ping xmlns='urn:xmpp:ping'/></iq>",
                             server.domain().c_str());
        runUntil(state.taken);
        xmpp_disconnect(conn);
        runUntil(state.ended);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
    return state.taken;
}

// The desk sends `texts` to `account` (password "tremolk") while another session of the account
// takes them: they reach no offline store, only the archive.
inline void takenElsewhere(const sandbox::ChatServer& server, sandbox::DeskAgent& desk,
                           const std::string& account, const std::vector<std::string>& texts) {
    sandbox::DeskAgentOptions elsewhere;
    elsewhere.host = server.host();
    elsewhere.port = server.c2sPort();
    elsewhere.domain = server.domain();
    elsewhere.caFile = server.caFile();
    elsewhere.account = account;
    elsewhere.password = "tremolk";
    elsewhere.mode = sandbox::DeskAgentOptions::Mode::Listen;
    sandbox::DeskAgent other(elsewhere);
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    for (const auto& text : texts) desk.sendText(account, text);
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return other.received().size() == texts.size(); },
                                              kPatienceSeconds));
}

}  // namespace testsupport
