/*
 * Tests kit::HttpRequest end to end against a local TestHttpServer whose routes are set up in the
 * fixture. Each test builds a request, attaches a delegate or a completion, starts it, and serves
 * RunLoop::main() until the expected callbacks are logged. Recorder and PieceReader turn delegate
 * callbacks into Event rows in a shared log that the assertions read. Network results are waited
 * for in real time with a ten-second bound, while timeouts are tested by advancing the loop clock.
 * Requests to /hang, counted by server.hanging() and let go by server.release(), and the Gate hold
 * answers back until a test chooses.
 */
#include "kit/net/HttpRequest.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "kit/net/HttpSession.h"
#include "kit/net/TestHttpServer.h"

using kit::HttpRequest;
using kit::RunLoop;
using testing_net::TestHttpServer;

namespace {

// One recorded callback: status and body are set only for finished events, pieces carry their
// bytes in body, and errorCode is -1 when a failed request had no error object.
struct Event {
    std::string kind;  // "finished" or "failed"
    int tag = 0;
    int status = 0;
    int errorCode = 0;
    std::string body;
};

// A screen stand-in: records every callback it gets.
class Recorder : public kit::HttpRequestDelegate {
public:
    // The log sits behind a shared pointer so a test can still read it after the delegate itself
    // is destroyed.
    explicit Recorder(std::shared_ptr<std::vector<Event>> log = std::make_shared<std::vector<Event>>())
        : log(std::move(log)) {}
    void requestFinished(HttpRequest& r) override {
        log->push_back({"finished", r.tag(), r.responseStatus(), 0, r.responseString()});
    }
    void requestFailed(HttpRequest& r) override {
        log->push_back({"failed", r.tag(), 0, r.error() ? r.error()->code : -1, ""});
    }
    std::shared_ptr<std::vector<Event>> log;
};

// A delegate that reads the body as it arrives (when `wantsPieces`): records each piece as an event
// "piece" with its bytes, then the end.
class PieceReader : public Recorder {
public:
    explicit PieceReader(bool wantsPieces) : wantsPieces(wantsPieces) {}
    // This answer decides whether the request hands the body over in pieces; false checks that no
    // piece events appear.
    bool receivesDataPieces() const override { return wantsPieces; }
    void didReceiveData(HttpRequest& r, const kit::Data& piece) override {
        log->push_back({"piece", r.tag(), 0, 0, std::string(piece.begin(), piece.end())});
    }
    bool wantsPieces;
};

// Holds the second half of an answer back until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // The flag is set under the lock and the notify comes after, so a waiter testing the predicate
    // cannot miss the change.
    void openNow() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    // Bounded, so that a failing test cannot hold the server for ever.
    void waitOpen() {
        std::unique_lock lock(mutex);
        // The predicate guards against spurious wakeups; if ten seconds pass unopened, the call
        // just returns and the second piece goes out anyway.
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
};

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Routes that call record make the request visible to server.received() and server.hits(),
        // so tests can check method, body, content type and parsed fields.
        server.server().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.set_content("posted:" + req.body, "text/plain");
        });
        server.server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.set_content("got", "text/plain");
        });
        server.server().Get("/broken", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
        });
        server.server().Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            // The redirect points at /echo, so a zero hit count on /echo later proves the redirect
            // was not followed.
            res.set_redirect(server.url("/echo"));
        });
        server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'x'), "text/plain");
        });
        // An answer in two pieces: the second leaves once the gate opens.
        server.server().Get("/twopieces", [gate = gate](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [gate](size_t offset, httplib::DataSink& sink) {
                                                 // The provider is called with the running byte
                                                 // offset: at 0 it sends the first piece, at exactly
                                                 // the first piece's size it waits for the gate and
                                                 // sends the second, and at any later offset it ends
                                                 // the stream.
                                                 if (offset == 0) {
                                                     sink.write(kFirstPiece.data(), kFirstPiece.size());
                                                 } else if (offset == kFirstPiece.size()) {
                                                     gate->waitOpen();
                                                     sink.write(kSecondPiece.data(), kSecondPiece.size());
                                                 } else {
                                                     sink.done();
                                                 }
                                                 return true;
                                             });
        });
        server.server().Get("/bigchunked", [](const httplib::Request&, httplib::Response& res) {
            // Each call writes 500 bytes until the offset reaches 5000, so ten chunks and exactly
            // 5000 bytes, the same length as /big.
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 5000) {
                    sink.done();
                } else {
                    std::string chunk(500, 'y');
                    sink.write(chunk.data(), chunk.size());
                }
                return true;
            });
        });
    }

    // Waits (in real time, serving the main loop) until `n` callbacks were recorded.
    bool waitFor(const std::vector<Event>& log, std::size_t n) {
        // runUntil returns false when the predicate is still unmet after ten seconds, which
        // callers turn into a failed ASSERT instead of a hang.
        return RunLoop::main().runUntil([&] { return log.size() >= n; }, 10);
    }

    std::shared_ptr<HttpRequest> start(const std::string& path, std::shared_ptr<Recorder> delegate,
                                       int tag = 0) {
        // The returned handle may be dropped by the caller; one test relies on the request staying
        // alive in flight anyway.
        auto request = HttpRequest::create(server.url(path));
        request->setDelegate(delegate);
        request->setTag(tag);
        request->startAsynchronous();
        return request;
    }

    // The two halves of one answer, compared byte for byte with the pieces and with the final
    // body.
    static inline const std::string kFirstPiece = R"({"state":1,"qrcode":"iVBORw0KGgo)";
    static inline const std::string kSecondPiece = R"(AAAANSUhEUg=="})";
    // Shared with the /twopieces handler so the test thread can open it while a server thread
    // waits.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    TestHttpServer server;
};

}  // namespace

// Only letters, digits, '-', '.' and '_' stay as they are; every other byte, including '~', each
// byte of multibyte UTF-8 and an embedded NUL, becomes %XX in uppercase hex.
TEST(HttpRequestForm, PercentEncodesEveryByteButUnreservedOnes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AZaz09-._", "AZaz09-._"},
        {"a+b/c=d e", "a%2Bb%2Fc%3Dd%20e"},
        {"~*'()!&?#%", "%7E%2A%27%28%29%21%26%3F%23%25"},
        {"张三", "%E5%BC%A0%E4%B8%89"},
        {std::string("\0\n\xff", 3), "%00%0A%FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpRequest::percentEncode(c.in), c.out) << c.in;
}

// Fields keep insertion order, but setting idcard again drops its old slot and appends it, so the
// body ends with idcard=2 and not idcard=1 in second place.
TEST(HttpRequestForm, SettingANameAgainMovesItToTheEnd) {
    auto request = HttpRequest::create("http://127.0.0.1/");
    request->setField("verifyString", "v");
    request->setField("idcard", "1");
    request->setField("sign", "s");
    request->setField("idcard", "2");
    EXPECT_EQ(request->formBody(), "verifyString=v&sign=s&idcard=2");
}

// Codes 1, 2 and 4 each have their own text; code 3 and a request that never failed both get the
// generic fallback text.
TEST(HttpRequestForm, ChineseErrorTexts) {
    EXPECT_EQ(HttpRequest::chineseErrorCodeDescription(1),
              "连接出错,请检查是否已接入网络连接,或者换个接入点再试试");
    EXPECT_EQ(HttpRequest::chineseErrorCodeDescription(2), "连接超时,请稍后重试");
    EXPECT_EQ(HttpRequest::chineseErrorCodeDescription(4), "已取消连接");
    EXPECT_EQ(HttpRequest::chineseErrorCodeDescription(3), "未知错误");
    EXPECT_EQ(HttpRequest::create("http://x/")->chineseErrorCodeDescription(), "未知错误");
}

TEST_F(HttpRequestTest, PostsFieldsInOrderAsTheServerParsesThem) {
    auto recorder = std::make_shared<Recorder>();
    auto request = HttpRequest::create(server.url("/echo"));
    request->setField("verifyString", "Ab+/=");
    request->setField("name", "张 三");
    request->setField("sign", "0f");
    request->setDelegate(recorder);
    request->setTag(300);
    request->startAsynchronous();
    EXPECT_TRUE(recorder->log->empty()) << "answers never arrive inside startAsynchronous";

    ASSERT_TRUE(waitFor(*recorder->log, 1));
    // Spaces become %20 rather than '+', and '+', '/' and '=' are escaped, yet the server's form
    // parser recovers the original values.
    const std::string body = "verifyString=Ab%2B%2F%3D&name=%E5%BC%A0%20%E4%B8%89&sign=0f";
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].contentType, "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(got[0].params.find("verifyString")->second, "Ab+/=");
    EXPECT_EQ(got[0].params.find("name")->second, "张 三");

    ASSERT_EQ(recorder->log->size(), 1u);
    const Event& e = recorder->log->front();
    EXPECT_EQ(e.kind, "finished");
    EXPECT_EQ(e.tag, 300);
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.body, "posted:" + body);
    // Once the answer is delivered the request counts as finished and no longer executing.
    EXPECT_FALSE(request->isExecuting());
    EXPECT_TRUE(request->isFinished());
}

// The launch holds libcurl's loading back until its first frame: what is asked meanwhile waits and
// goes out once the hold is let go. (In a process whose network thread has loaded libcurl already,
// the hold has nothing left to hold back.)
TEST_F(HttpRequestTest, RequestsMadeWhileTheLibraryLoadingIsHeldGoOutOnceReleased) {
    auto recorder = std::make_shared<Recorder>();
    // While the hold is on, runUntilIdle lets queued loop work run; the requests must still go out
    // after release.
    kit::HttpSession::holdLibraryLoading();
    start("/echo", recorder, 1);
    start("/broken", recorder, 2);
    RunLoop::main().runUntilIdle();
    kit::HttpSession::releaseLibraryLoading();
    ASSERT_TRUE(waitFor(*recorder->log, 2));
    // Results are keyed by tag because the two answers may arrive in either order.
    std::map<int, int> statusByTag;
    for (const auto& event : *recorder->log) {
        EXPECT_EQ(event.kind, "finished");
        statusByTag[event.tag] = event.status;
    }
    // The 500 answer counts as finished, not failed.
    EXPECT_EQ(statusByTag, (std::map<int, int>{{1, 200}, {2, 500}}));
}

TEST_F(HttpRequestTest, WithoutFieldsItIsAGetWithoutBody) {
    bool finished = false;
    auto request = HttpRequest::create(server.url("/echo"));
    // A completion block stands in for a delegate here.
    request->setCompletion([&](HttpRequest& r) {
        finished = true;
        EXPECT_EQ(r.responseString(), "got");
    });
    request->startAsynchronous();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished; }));
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    // With no fields set the request is a GET with an empty body.
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].body, "");
}

TEST_F(HttpRequestTest, ServerErrorPageArrivesAsFinishedWithItsBody) {
    auto recorder = std::make_shared<Recorder>();
    start("/broken", recorder, 100);
    ASSERT_TRUE(waitFor(*recorder->log, 1));
    EXPECT_EQ(recorder->log->front().kind, "finished");
    EXPECT_EQ(recorder->log->front().status, 500);
    EXPECT_EQ(recorder->log->front().body, "<html><body>Internal Server Error</body></html>");
}

TEST_F(HttpRequestTest, RedirectsAreHandedOverNotFollowed) {
    auto recorder = std::make_shared<Recorder>();
    start("/moved", recorder);
    ASSERT_TRUE(waitFor(*recorder->log, 1));
    EXPECT_EQ(recorder->log->front().kind, "finished");
    EXPECT_EQ(recorder->log->front().status, 302);
    EXPECT_EQ(server.hits("/echo"), 0u);
}

TEST_F(HttpRequestTest, TimesOutOnTheLoopClock) {
    auto recorder = std::make_shared<Recorder>();
    auto request = start("/hang", recorder, 200);
    // Waiting until the server holds the request ensures it is in flight before the loop clock
    // moves.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));

    // advance moves the loop clock without real waiting: at 9.9 seconds nothing has fired, and at
    // 10.0 the default timeout fails the request with TimedOut.
    RunLoop::main().advance(9.9);
    EXPECT_TRUE(recorder->log->empty());
    RunLoop::main().advance(0.1);
    ASSERT_EQ(recorder->log->size(), 1u);
    EXPECT_EQ(recorder->log->front().kind, "failed");
    EXPECT_EQ(recorder->log->front().errorCode, HttpRequest::TimedOut);
    EXPECT_EQ(recorder->log->front().tag, 200);
    EXPECT_EQ(request->chineseErrorCodeDescription(), "连接超时,请稍后重试");

    // The late answer finds nobody: a request behind it completes, and still only one callback.
    server.release();
    start("/echo", recorder);
    ASSERT_TRUE(waitFor(*recorder->log, 2));
    // An extra idle turn after the second answer gives any stray callback from the timed-out
    // request a chance to appear.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder->log->size(), 2u);
}

TEST_F(HttpRequestTest, CustomTimeOut) {
    auto recorder = std::make_shared<Recorder>();
    auto request = HttpRequest::create(server.url("/hang"));
    request->setDelegate(recorder);
    request->setTimeOutSeconds(3);
    request->startAsynchronous();
    // Three seconds on the loop clock are enough to fail a request whose timeout was set to three.
    RunLoop::main().advance(3);
    ASSERT_EQ(recorder->log->size(), 1u);
    EXPECT_EQ(recorder->log->front().errorCode, HttpRequest::TimedOut);
}

TEST_F(HttpRequestTest, CancelFailsOnceWithCancelledAndNothingFollows) {
    auto recorder = std::make_shared<Recorder>();
    auto request = start("/hang", recorder, 7);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));
    request->cancel();
    EXPECT_TRUE(recorder->log->empty()) << "the cancellation is answered on a later turn";
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(recorder->log->size(), 1u);
    EXPECT_EQ(recorder->log->front().kind, "failed");
    EXPECT_EQ(recorder->log->front().errorCode, HttpRequest::Cancelled);
    request->cancel();  // a second cancel is a no-op

    server.release();
    start("/echo", recorder);
    ASSERT_TRUE(waitFor(*recorder->log, 2));
    // Advancing past the default timeout shows the cancelled request sends no late TimedOut
    // either.
    RunLoop::main().advance(20);
    EXPECT_EQ(recorder->log->size(), 2u);
    EXPECT_EQ(recorder->log->back().kind, "finished");
}

TEST_F(HttpRequestTest, CancelBeforeTheNetworkThreadSawIt) {
    // Started and cancelled in the same turn: curl may never see the transfer at all.
    auto recorder = std::make_shared<Recorder>();
    // Each request is cancelled in the same turn it was started.
    for (int i = 0; i < 20; ++i) start("/echo", recorder, i)->cancel();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder->log->size(), 20u);
    // Twenty Cancelled failures and no finished ones; a fresh request afterwards still completes,
    // so the cancelled transfers leave the client usable.
    for (const auto& e : *recorder->log) EXPECT_EQ(e.errorCode, HttpRequest::Cancelled);
    start("/echo", recorder, 99);
    ASSERT_TRUE(waitFor(*recorder->log, 21));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder->log->size(), 21u);
}

TEST_F(HttpRequestTest, CancelRequestsOfDelegateSilencesOnlyThatDelegate) {
    auto leaving = std::make_shared<Recorder>();
    auto staying = std::make_shared<Recorder>();
    auto a = start("/hang", leaving, 1);
    auto b = start("/hang", leaving, 2);
    auto c = start("/hang", staying, 3);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 3; }));

    // This clears the delegate of a and b and stops them at once, while c, which has another
    // delegate, keeps running.
    HttpRequest::cancelRequestsOfDelegate(leaving.get());
    EXPECT_EQ(a->delegate(), nullptr);
    EXPECT_EQ(b->delegate(), nullptr);
    EXPECT_FALSE(a->isExecuting());
    EXPECT_TRUE(c->isExecuting());

    server.release();
    ASSERT_TRUE(waitFor(*staying->log, 1));
    // Unlike cancel(), this path sends no Cancelled failure: even twenty seconds later the leaving
    // delegate's log stays empty.
    RunLoop::main().advance(20);
    EXPECT_TRUE(leaving->log->empty());
    ASSERT_EQ(staying->log->size(), 1u);
    EXPECT_EQ(staying->log->front().kind, "finished");
    EXPECT_EQ(staying->log->front().body, "late answer");
}

TEST_F(HttpRequestTest, DestroyedDelegateGetsNothing) {
    auto log = std::make_shared<std::vector<Event>>();
    auto delegate = std::make_shared<Recorder>(log);
    bool completed = false;
    auto request = start("/hang", delegate);
    // The completion still runs after the delegate is gone and marks when the answer has been
    // taken in.
    request->setCompletion([&](HttpRequest&) { completed = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.hanging() == 1; }));
    delegate.reset();  // the screen goes away mid-flight
    server.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completed; }));
    EXPECT_TRUE(log->empty());
    // The body is stored on the request even though no delegate received it.
    EXPECT_EQ(request->responseString(), "late answer");
}

TEST_F(HttpRequestTest, TheClientKeepsARequestAliveWhileInFlight) {
    auto recorder = std::make_shared<Recorder>();
    start("/echo", recorder, 5);  // the caller drops its handle at once
    ASSERT_TRUE(waitFor(*recorder->log, 1));
    EXPECT_EQ(recorder->log->front().tag, 5);
    EXPECT_EQ(recorder->log->front().status, 200);
}

TEST_F(HttpRequestTest, OtherSchemesFailAtOnceWithoutTouchingTheNetwork) {
    auto recorder = std::make_shared<Recorder>();
    // file, ftp and gopher URLs, one without a scheme, and an empty string all fail, but only on a
    // later loop turn.
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/echo", ""}) {
        auto request = HttpRequest::create(url);
        request->setDelegate(recorder);
        request->startAsynchronous();
    }
    EXPECT_TRUE(recorder->log->empty());
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(recorder->log->size(), 5u);
    for (const auto& e : *recorder->log) {
        EXPECT_EQ(e.kind, "failed");
        EXPECT_EQ(e.errorCode, HttpRequest::ConnectionFailure);
    }
}

TEST_F(HttpRequestTest, RefusedConnectionFailsWithConnectionError) {
    // A bound socket that does not listen: the kernel refuses connections to its port.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The address had port 0, so getsockname reads back the port the kernel chose.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    auto recorder = std::make_shared<Recorder>();
    auto request = HttpRequest::create("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    request->setDelegate(recorder);
    request->startAsynchronous();
    ASSERT_TRUE(waitFor(*recorder->log, 1));
    ::close(fd);
    // The socket is closed only after the failure arrived, so the port stayed bound and refusing
    // for the whole attempt.
    EXPECT_EQ(recorder->log->front().errorCode, HttpRequest::ConnectionFailure);
    EXPECT_FALSE(request->error()->message.empty());
}

TEST_F(HttpRequestTest, AnswersAboveTheSizeCapFail) {
    for (const char* path : {"/big", "/bigchunked"}) {
        auto recorder = std::make_shared<Recorder>();
        auto request = HttpRequest::create(server.url(path));
        request->setDelegate(recorder);
        // A 4000-byte cap fails a 5000-byte answer with ConnectionFailure, whether it came with a
        // known length (/big) or in chunks (/bigchunked).
        request->setMaxResponseBytes(4000);
        request->startAsynchronous();
        ASSERT_TRUE(waitFor(*recorder->log, 1)) << path;
        EXPECT_EQ(recorder->log->front().kind, "failed") << path;
        EXPECT_EQ(recorder->log->front().errorCode, HttpRequest::ConnectionFailure) << path;

        request->setMaxResponseBytes(5000);  // exactly at the cap is fine
        // The same request object is started again after failing, so a request can be reused.
        request->startAsynchronous();
        ASSERT_TRUE(waitFor(*recorder->log, 2)) << path;
        EXPECT_EQ(recorder->log->back().kind, "finished") << path;
        EXPECT_EQ(recorder->log->back().body.size(), 5000u) << path;
    }
}

TEST_F(HttpRequestTest, ADelegateMayStartAnotherRequestFromItsCallback) {
    int finished = 0;
    std::shared_ptr<HttpRequest> second;
    auto first = HttpRequest::create(server.url("/echo"));
    // The second request is started from inside the first one's completion; reaching finished == 2
    // shows that re-entry works.
    first->setCompletion([&](HttpRequest&) {
        ++finished;
        second = HttpRequest::create(server.url("/echo"));
        second->setCompletion([&](HttpRequest&) { ++finished; });
        second->startAsynchronous();
    });
    first->startAsynchronous();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished == 2; }));
}

// A delegate that asks for the body as it arrives gets each piece on the main loop as it comes, in
// order, before the end (which still carries the whole body); one that does not ask gets none.
TEST_F(HttpRequestTest, PiecesOfTheBodyReachADelegateThatAsksAsTheyArrive) {
    auto reader = std::make_shared<PieceReader>(true);
    start("/twopieces", reader, 7);
    ASSERT_TRUE(waitFor(*reader->log, 1));
    EXPECT_EQ(reader->log->size(), 1u);  // the second piece is still held back, so is the end
    EXPECT_EQ(reader->log->front().kind, "piece");
    EXPECT_EQ(reader->log->front().body, kFirstPiece);
    EXPECT_EQ(reader->log->front().tag, 7);
    gate->openNow();
    // Reading back() is safe here because the log already holds the first piece.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->log->back().kind == "finished"; }, 10));
    std::string pieces;
    // Every event but the last must be a piece, and their joined bytes must equal both halves,
    // which the finished event also carries whole.
    for (std::size_t i = 0; i + 1 < reader->log->size(); ++i) {
        EXPECT_EQ((*reader->log)[i].kind, "piece");
        pieces += (*reader->log)[i].body;
    }
    EXPECT_EQ(pieces, kFirstPiece + kSecondPiece);
    EXPECT_EQ(reader->log->back().body, kFirstPiece + kSecondPiece);

    auto whole = std::make_shared<PieceReader>(false);
    // A delegate that declines pieces gets only the finished event, even for a ten-chunk answer.
    start("/bigchunked", whole);
    ASSERT_TRUE(waitFor(*whole->log, 1));
    ASSERT_EQ(whole->log->size(), 1u);
    EXPECT_EQ(whole->log->front().kind, "finished");
    EXPECT_EQ(whole->log->front().body, std::string(5000, 'y'));
}
