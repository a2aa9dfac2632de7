#pragma once

// Screen tests keep what the screen's views look like as text beside them:
// tests/<folder>/expected/<name>.<device>.txt holds the key window's view tree (class, frame,
// visible text, hidden) after the test brought the screen up. A change of layout, text or what is
// shown fails the test with the first line that moved; scripts/rewrite-expected rewrites the files
// when the change is meant (review them with git diff).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <source_location>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Device.h"
#include "kit/testing/Driver.h"
#include "kit/testing/ExpectedText.h"

namespace testsupport {

// The expected/ folder beside the test source `file` (which may be given relative to the build
// folder): the repository is the one whose resources/ the run uses.
inline std::filesystem::path expectedFolder(const std::string& file) {
    std::filesystem::path resources;
    if (const char* env = std::getenv("OVIDRA_RESOURCES"); env && *env)
        resources = env;
    else
        resources = kit::Bundle::main().resourceDir();
    const auto repository = resources.lexically_normal().parent_path();
    auto at = file.rfind("/tests/");
    std::string inside = at == std::string::npos ? file : file.substr(at + 1);
    if (at == std::string::npos && inside.rfind("tests/", 0) != 0) return {};
    return repository / std::filesystem::path(inside).parent_path() / "expected";
}

// The file for `name` on the current device: a trailing "-375x667" or "_375x667" already naming
// the device is folded into the ".375x667" suffix.
inline std::string expectedFileName(std::string name) {
    const std::string device = kit::Device::current().profile;
    if (name.size() > device.size() + 1 &&
        name.compare(name.size() - device.size(), device.size(), device) == 0) {
        const char separator = name[name.size() - device.size() - 1];
        if (separator == '-' || separator == '_') name.resize(name.size() - device.size() - 1);
    }
    return name + "." + device + ".txt";
}

// The tree with what differs from run to run written as placeholders: the free loopback ports of
// the test's own servers ("127.0.0.1:<port>") and each of `varying` (a generated password, say)
// as "<varies>".
inline std::string steadyViewTree(std::string tree, const std::vector<std::string>& varying) {
    static const std::regex loopbackPort(R"(127\.0\.0\.1:[0-9]+)");
    tree = std::regex_replace(tree, loopbackPort, "127.0.0.1:<port>");
    for (const auto& text : varying) {
        if (text.empty()) continue;
        for (auto at = tree.find(text); at != std::string::npos; at = tree.find(text, at))
            tree.replace(at, text.size(), "<varies>");
    }
    return tree;
}

// Compares the key window's view tree with the expected file named after `name`.
inline void expectViewTree(kit::testing::Driver& driver, const std::string& name,
                           const std::vector<std::string>& varying = {},
                           std::source_location where = std::source_location::current()) {
    const auto folder = expectedFolder(where.file_name());
    ASSERT_FALSE(folder.empty()) << "no tests/ folder in " << where.file_name();
    auto matched = kit::testing::matchExpected(steadyViewTree(driver.viewTree(), varying),
                                               (folder / expectedFileName(name)).string());
    EXPECT_TRUE(matched) << matched.error();
}

}  // namespace testsupport
