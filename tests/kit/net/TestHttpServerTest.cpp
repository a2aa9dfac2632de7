#include "kit/net/TestHttpServer.h"

#include <gtest/gtest.h>

#include "support/ListenQueue.h"

namespace {

// The tests' server queues as many connections as the app's peers do: a burst of requests (a
// screenful of pictures) is not turned away and retried a second later.
TEST(TestHttpServer, ListensWithTheBuildsQueueLength) {
    testing_net::TestHttpServer server;
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(testsupport::listenQueueOf(server.port()), testsupport::buildsQueueLength());
}

}  // namespace
