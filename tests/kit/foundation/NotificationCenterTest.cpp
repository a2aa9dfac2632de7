/*
 * Checks the notification centre. Handlers run synchronously, in the order they were registered,
 * and can be limited to one posting object. An observation lasts only while its Observation token
 * does. The tests also fix the re-entrant cases: a handler may end observations, observers it adds
 * wait for the next post, and nested posts are delivered at once. Tests on the shared default
 * centre use a fixture that fails if they leave an observer behind.
 */
#include "kit/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kit::Notification;
using kit::NotificationCenter;
using kit::Value;

namespace {
// Tests that use the app's default centre must leave it as they found it.
class DefaultCenterTest : public ::testing::Test {
protected:
    // Runs after each test's tokens have gone out of scope, so any count above zero is an
    // observation that outlived its token on the shared centre.
    void TearDown() override { EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), 0u); }
};
}  // namespace

TEST_F(DefaultCenterTest, DeliversSynchronouslyInRegistrationOrder) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<std::string> calls;
    int poster = 0;
    auto first = center.observe("NOTIFICATION_PHOTO", [&](const Notification& n) {
        calls.push_back("first:" + n.userInfo["state"].description());
        EXPECT_EQ(n.name, "NOTIFICATION_PHOTO");
        // The poster's address goes in as the object, and objectAs<int> gives back that same
        // pointer.
        EXPECT_EQ(n.objectAs<int>(), &poster);
    });
    auto second =
        center.observe("NOTIFICATION_PHOTO", [&](const Notification&) { calls.push_back("second"); });
    auto other = center.observe("NOTIFICATION_FAIL", [&](const Notification&) { calls.push_back("fail"); });

    Value info;
    info.set("state", 1);
    center.post("NOTIFICATION_PHOTO", &poster, info);
    // Both photo handlers ran before post returned, in registration order, and the observer of the
    // other name heard nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:1", "second"}));
    EXPECT_EQ(center.observerCount("NOTIFICATION_PHOTO"), 2u);
    // A name with no observers is posted without effect.
    center.post("nobody listens");
}

TEST(NotificationCenter, ObserverForAnObjectHearsOnlyThatPoster) {
    NotificationCenter center;
    int monitorA = 0, monitorB = 0;
    int forA = 0, forAny = 0;
    auto a = center.observe("changed", &monitorA, [&](const Notification&) { ++forA; });
    auto any = center.observe("changed", [&](const Notification&) { ++forAny; });
    center.post("changed", &monitorA);
    center.post("changed", &monitorB);
    center.post("changed");
    // a is bound to monitorA, so of the three posts it heard only the first, while the unbound
    // observer heard all three.
    EXPECT_EQ(forA, 1);
    EXPECT_EQ(forAny, 3);
}

TEST(NotificationCenter, TokenEndsTheObservationWhenDestroyedResetOrReplaced) {
    NotificationCenter center;
    int calls = 0;
    auto count = [&](const Notification&) { ++calls; };
    {
        auto scoped = center.observe("n", count);
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);

    auto token = center.observe("n", count);
    EXPECT_TRUE(token.isActive());
    token.reset();
    EXPECT_FALSE(token.isActive());
    token.reset();  // twice is harmless
    center.post("n");
    EXPECT_EQ(calls, 1);

    token = center.observe("n", count);
    NotificationCenter::Observation moved = std::move(token);
    EXPECT_FALSE(token.isActive());
    EXPECT_TRUE(moved.isActive());
    // Move-assigning over an active token ends the observation it held. That leaves one observer,
    // and one post adds one call.
    moved = center.observe("n", count);  // replacing ends the one held before
    center.post("n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(DefaultCenterTest, HandlerMayEndItsOwnAndOthersObservationsDuringDelivery) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<std::string> calls;
    NotificationCenter::Observation self, later;
    // The handler's captures must stay valid while it runs even though it ends its own observation.
    auto witness = std::make_shared<std::string>("self");
    // witness is reset before posting, so the handler's captured copy is the string's only owner.
    // Ending self inside the handler must not destroy the handler while it still reads *witness.
    self = center.observe("verdict", [&, witness](const Notification&) {
        self.reset();
        later.reset();
        calls.push_back(*witness);
    });
    later = center.observe("verdict", [&](const Notification&) { calls.push_back("later"); });
    witness.reset();
    center.post("verdict");
    center.post("verdict");
    // later was reset during the first delivery before its turn came, so it never ran, and the
    // second post found no observers.
    EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
}

TEST_F(DefaultCenterTest, ObserversAddedDuringDeliveryWaitForTheNextPost) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::Observation> added;
    int addedCalls = 0;
    auto adder = center.observe("tick", [&](const Notification&) {
        added.push_back(center.observe("tick", [&](const Notification&) { ++addedCalls; }));
    });
    center.post("tick");
    // The observer added during the first post does not hear that post.
    EXPECT_EQ(addedCalls, 0);
    center.post("tick");
    EXPECT_EQ(addedCalls, 1);
    // Clearing ends the added observations so the fixture's check finds none.
    added.clear();
}

TEST(NotificationCenter, NestedPostsAreDeliveredAtOnce) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto outer = center.observe("outer", [&](const Notification&) {
        calls.push_back("outer begins");
        center.post("inner");
        calls.push_back("outer ends");
    });
    auto inner = center.observe("inner", [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

TEST(NotificationCenter, RemovingAnOwnerEndsAllItsObservations) {
    NotificationCenter center;
    int owner = 0, other = 0;
    int calls = 0;
    auto count = [&](const Notification&) { ++calls; };
    // This overload ties the observation to an owner; the null object means any poster is heard.
    auto a = center.observe(&owner, "a", nullptr, count);
    auto b = center.observe(&owner, "b", nullptr, count);
    auto c = center.observe(&other, "a", nullptr, count);
    center.removeObservers(&owner);
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
    EXPECT_TRUE(c.isActive());
    center.post("a");
    center.post("b");
    // Only c survived removeObservers, and it observes "a" only, so two posts gave one call.
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokenMayOutliveItsCenter) {
    NotificationCenter::Observation token;
    {
        NotificationCenter center;
        token = center.observe("n", [](const Notification&) {});
    }
    // Once its centre is destroyed a token reports inactive, and resetting it does nothing.
    EXPECT_FALSE(token.isActive());
    token.reset();
}
