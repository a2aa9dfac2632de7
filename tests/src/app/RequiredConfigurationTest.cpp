#include <gtest/gtest.h>

#include "app/RequiredConfiguration.h"
#include "kit/foundation/Config.h"

namespace {

class RequiredConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kit::Config::shared().load(kit::Config::defaultPath())); }
    void TearDown() override { kit::Config::shared().load(kit::Config::defaultPath()); }
};

TEST_F(RequiredConfigurationTest, TheDefaultFileHasEveryKeyTheAppNeeds) {
    EXPECT_EQ(configurationProblem(kit::Config::shared()), std::nullopt);
}

TEST_F(RequiredConfigurationTest, AMissingOrEmptyKeyIsNamedAndNoValueIsShown) {
    auto& config = kit::Config::shared();
    const std::string seed = *config.text("venueKeySeed");
    config.set("messagingAppKey", kit::Value());
    config.set("messagingVisitorPassword", kit::Value(""));
    config.set("venueKeySeed", kit::Value(42));  // not a text
    config.set("wechatApiKey", kit::Value());
    auto problem = configurationProblem(config);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("lacks messagingAppKey, messagingVisitorPassword, venueKeySeed, wechatApiKey"),
              std::string::npos)
        << *problem;
    EXPECT_NE(problem->find("default.json"), std::string::npos) << *problem;
    EXPECT_EQ(problem->find(seed), std::string::npos);
}

}  // namespace
