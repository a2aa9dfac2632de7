#include "kit/foundation/Config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"

using kit::Config;
using kit::Log;

namespace fs = std::filesystem;

namespace {
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovidra-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        if (const char* env = std::getenv("OVIDRA_CONFIG")) savedEnv_ = env;
        ::unsetenv("OVIDRA_CONFIG");
        Log::startCapture();
    }
    void TearDown() override {
        // Leave the shared configuration as the next test expects it.
        Log::stopCapture();
        if (savedEnv_) {
            ::setenv("OVIDRA_CONFIG", savedEnv_->c_str(), 1);
        } else {
            ::unsetenv("OVIDRA_CONFIG");
        }
        kit::Bundle::main().setResourceDir("");
        Config::shared().loadFromArgs(0, nullptr);
        fs::remove_all(dir_);
    }

    std::string file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // No value of the default file may appear in the log.
    static void expectNoSecretLogged() {
        for (const auto& line : Log::captured()) {
            for (const char* secret :
                 {"sandbox1234567", "0f1e2d3c4b5a", "Sandbox-Cipher-Key", "operator-key"}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }

    std::string dir_;
    std::optional<std::string> savedEnv_;
};
}  // namespace

TEST_F(ConfigTest, DefaultFileGivesTheSandboxValues) {
    Config& config = Config::shared();
    ASSERT_TRUE(config.loadFromArgs(0, nullptr));
    EXPECT_EQ(config.path(), Config::defaultPath());
    EXPECT_EQ(config.webApiBase(), "http://127.0.0.1:18080/");
    EXPECT_EQ(config.text("verifyKeyString").value_or("").size(), 14u);
    EXPECT_EQ(config.text("wechatPartnerId").value_or("").size(), 10u);
    EXPECT_EQ(config.text("no such key"), std::nullopt);
    EXPECT_TRUE(config.value("no such key").isNone());
    EXPECT_TRUE(Log::captured().empty());
}

TEST_F(ConfigTest, CommandLineOverridesEnvironmentOverridesDefault) {
    const std::string fromEnv =
        file("env.json", R"({"webApiHost":"env.example:80","verifyKeyString":"operator-key"})");
    const std::string fromArgs = file("args.json", R"({"webApiHost":"args.example"})");
    const std::string joined = "--config=" + fromArgs;
    ::setenv("OVIDRA_CONFIG", fromEnv.c_str(), 1);

    struct Case {
        std::vector<const char*> argv;
        const char* expectedBase;
    } cases[] = {
        {{"ovidra"}, "http://env.example:80/"},
        {{"ovidra", "--headless", "--config", fromArgs.c_str(), "--shots", "x"}, "http://args.example/"},
        {{"ovidra", joined.c_str()}, "http://args.example/"},
    };
    for (const auto& c : cases) {
        Config& config = Config::shared();
        EXPECT_TRUE(config.loadFromArgs(static_cast<int>(c.argv.size()), c.argv.data()));
        EXPECT_EQ(config.webApiBase(), c.expectedBase);
    }
    // A chosen file replaces the defaults as a whole rather than mixing with them.
    EXPECT_EQ(Config::shared().text("verifyKeyString"), std::nullopt);
    expectNoSecretLogged();
}

TEST_F(ConfigTest, MissingOrBrokenFileIsReportedAndTheDefaultsStay) {
    const std::string cases[] = {
        dir_ + "/missing.json",
        file("broken.json", "{\"webApiHost\": \"operator-key\""),
        file("array.json", "[\"operator-key\"]"),
        file("html.json", "<html>operator-key</html>"),
        dir_,  // a folder opens as a stream; its first read throws
    };
    for (const std::string& path : cases) {
        Log::startCapture();
        const char* argv[] = {"ovidra", "--config", path.c_str()};
        Config& config = Config::shared();
        EXPECT_FALSE(config.loadFromArgs(3, argv)) << path;
        EXPECT_EQ(config.webApiBase(), "http://127.0.0.1:18080/") << path;
        EXPECT_EQ(config.loadError().rfind(path + " ", 0), 0u) << config.loadError();
        EXPECT_FALSE(config.load(path)) << path;
        EXPECT_EQ(config.webApiBase(), "http://127.0.0.1:18080/") << path;
        EXPECT_TRUE(Log::capturedContains("Config: " + path)) << path;
        EXPECT_TRUE(Log::capturedContains("using the defaults")) << path;
        expectNoSecretLogged();
    }
}

// A start line or service file whose variable came out empty ("--config $FILE",
// OVIDRA_CONFIG=$FILE) names no file: refused as a file that cannot be loaded is, never read as
// "the default file" (nor as $OVIDRA_CONFIG's).
TEST_F(ConfigTest, ConfigWithoutAFileNameIsRefused) {
    const std::string fromEnv = file("env.json", R"({"webApiHost":"env.example"})");
    const std::string chosen = file("chosen.json", R"({"webApiHost":"chosen.example"})");
    struct Case {
        std::string env;
        std::vector<const char*> argv;
        const char* refusal;  // nothing: the chosen file is loaded
    };
    const std::vector<Case> cases = {
        {fromEnv, {"ovidra", "--config"}, "--config needs a file name"},
        {fromEnv, {"ovidra", "--config", ""}, "--config needs a file name"},
        {fromEnv, {"ovidra", "--config", "", "--headless"}, "--config needs a file name"},
        {fromEnv, {"ovidra", "--config="}, "--config needs a file name"},
        {"", {"ovidra"}, "$OVIDRA_CONFIG is set but names no file"},
        {"", {"ovidra", "--headless"}, "$OVIDRA_CONFIG is set but names no file"},
        {"", {"ovidra", "--config"}, "--config needs a file name"},
        {"", {"ovidra", "--config", chosen.c_str()}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            "OVIDRA_CONFIG=" + c.env + " " +
            (c.argv.size() > 2 ? "--config " + std::string(c.argv[2]) + "|" : std::string(c.argv.back())));
        ::setenv("OVIDRA_CONFIG", c.env.c_str(), 1);
        Log::startCapture();
        Config& config = Config::shared();
        const bool loaded = config.loadFromArgs(static_cast<int>(c.argv.size()), c.argv.data());
        if (!c.refusal) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(config.webApiBase(), "http://chosen.example/");
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(config.loadError(), c.refusal);
        EXPECT_TRUE(Log::capturedContains(c.refusal));
        EXPECT_EQ(config.webApiBase(), "http://127.0.0.1:18080/");  // the defaults, not the variable's
    }
}

TEST_F(ConfigTest, WithoutAnyFileThereAreNoValuesButNoCrash) {
    kit::Bundle::main().setResourceDir(dir_);  // no config/default.json here
    Config& config = Config::shared();
    EXPECT_FALSE(config.loadFromArgs(0, nullptr));
    EXPECT_EQ(config.text("webApiHost"), std::nullopt);
    EXPECT_EQ(config.webApiBase(), "http:///");
    EXPECT_EQ(config.path(), "");
    EXPECT_TRUE(Log::capturedContains("Config: " + dir_ + "/config/default.json"));

    const char* argv[] = {"ovidra", "--config"};  // option without its file
    EXPECT_FALSE(config.loadFromArgs(2, argv));
    EXPECT_TRUE(Log::capturedContains("--config needs a file name"));
}

TEST_F(ConfigTest, FailedLoadKeepsTheValuesItHad) {
    Config& config = Config::shared();
    EXPECT_TRUE(config.load(file("good.json", R"({"webApiHost":"good.example","port":8080})")));
    EXPECT_EQ(config.value("port"), kit::Value(8080));
    EXPECT_EQ(config.text("port"), std::nullopt);  // not a text

    EXPECT_FALSE(config.load(file("bad.json", "not json")));
    EXPECT_EQ(config.webApiBase(), "http://good.example/");
    EXPECT_TRUE(Log::capturedContains("bad.json is not valid JSON"));

    config.set("webApiHost", "127.0.0.1:4321");
    EXPECT_EQ(config.webApiBase(), "http://127.0.0.1:4321/");
}

TEST_F(ConfigTest, WholeNumbersPastTheSignedRangeKeepEveryDigit) {
    Config& config = Config::shared();
    ASSERT_TRUE(
        config.load(file("numbers.json", R"({"low":18364758544493064720,"top":18446744073709551615,)"
                                         R"("signed":9223372036854775807,"negative":-1,"half":0.5})")));
    EXPECT_EQ(config.loadError(), "");
    EXPECT_EQ(config.value("low"), kit::Value("18364758544493064720"));
    EXPECT_EQ(config.value("top"), kit::Value("18446744073709551615"));
    EXPECT_EQ(config.value("signed"), kit::Value(9223372036854775807LL));
    EXPECT_EQ(config.value("negative"), kit::Value(-1));
    EXPECT_EQ(config.value("half"), kit::Value(0.5));
}

TEST_F(ConfigTest, HostsAndTextsAreReadOnlyInAUsableForm) {
    Config& config = Config::shared();
    ASSERT_TRUE(config.load(file("values.json", R"({"blank":"","number":7,"nothing":null,"key":"k"})")));
    EXPECT_EQ(config.nonEmptyText("key"), "k");
    for (const char* key : {"blank", "number", "nothing", "absent"}) {
        EXPECT_EQ(config.nonEmptyText(key), std::nullopt) << key;
        EXPECT_EQ(config.host(key), std::nullopt) << key;
    }
    struct Case {
        const char* value;
        bool usable;
    };
    const Case cases[] = {
        {"api.example.test", true}, {"127.0.0.1:18080", true},      {"example.test/app", true},
        {"[::1]:8080", true},       {"http://example.test", false}, {"/example.test", false},
        {"example .test", false},   {"example.test\n", false},
    };
    for (const auto& c : cases) {
        config.set("webApiHost", c.value);
        EXPECT_EQ(config.host("webApiHost").has_value(), c.usable) << c.value;
        EXPECT_EQ(config.webApiBase(), c.usable ? "http://" + std::string(c.value) + "/" : "http:///")
            << c.value;
    }
}
