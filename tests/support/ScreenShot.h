#pragma once

// The picture check of the screen tests: the window's view tree against the expected file, then
// the window rendered to a PNG of the device's pixel size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <source_location>
#include <string>
#include <vector>

#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/render/Renderer.h"
#include "kit/testing/Simulator.h"
#include "support/ViewTree.h"

namespace testsupport {

// Renders `root` to $OVIDRA_KEEP_SHOTS/<name>.png when that folder is set, for a person to look at.
inline void keepForLooking(kit::View& root, const std::string& name) {
    if (const char* keep = std::getenv("OVIDRA_KEEP_SHOTS"))
        kit::Renderer::renderToFile(root, (std::filesystem::path(keep) / (name + ".png")).string());
}

// Renders the key window to <data folder>/<name>.png (copied to $OVIDRA_KEEP_SHOTS when set, for a
// person to look at), checks that a picture of the device's pixel size came out, and compares the
// view tree with the expected file of that name beside the calling test (`varying`: texts that
// differ from run to run).
inline void expectShotDraws(kit::testing::Simulator& sim, const std::string& name,
                            const std::vector<std::string>& varying = {},
                            std::source_location where = std::source_location::current()) {
    expectViewTree(sim.driver(), name, varying, where);
    auto path = std::filesystem::path(sim.dataFolder()) / (name + ".png");
    ASSERT_TRUE(sim.driver().shot(path.string())) << sim.driver().lastError();
    if (const char* keep = std::getenv("OVIDRA_KEEP_SHOTS"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(path, std::ios::binary);
    kit::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = kit::ImageCodec::decode(bytes);
    ASSERT_TRUE(bitmap) << name;
    const auto device = kit::Device::current();
    EXPECT_EQ(bitmap->width, static_cast<int>(device.pixelWidth())) << name;
    EXPECT_EQ(bitmap->height, static_cast<int>(device.pixelHeight())) << name;
}

}  // namespace testsupport
