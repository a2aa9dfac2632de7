/*
 * Checks two parts of the log. Masking hides phone numbers, identity numbers and password values,
 * both in plain text and inside a dictionary's description. Capture keeps only the lines written
 * between startCapture and stopCapture.
 */
#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

#include "kit/foundation/Value.h"

namespace {

using kit::Log;

// An 11-digit run such as 13812345678 keeps its first three and last two characters, with stars
// between. The 18- and 15-character identity forms are cut the same way. A value after password,
// pwd or passwd and a separator becomes three stars, and the match ignores case.
TEST(Log, MaskedHidesIdentityNumbersAndPasswords) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"tel 13812345678 ok", "tel 138******78 ok"},
        {"idcard=11010519491231002X", "idcard=110*************2X"},
        {"idcard=11010519491231002x&x=1", "idcard=110*************2x&x=1"},
        {"old 110105491231002", "old 110**********02"},
        // Other lengths are counts, amounts and times: left alone.
        {"order 1234567890 and 123456789012", "order 1234567890 and 123456789012"},
        {"1234567890123456789", "1234567890123456789"},
        {"password=abc&name=x", "password=***&name=x"},
        {"kUserloginPassWord = s3cret next", "kUserloginPassWord = *** next"},
        {"pwd:1234;more", "pwd:***;more"},
        {"passwd: hunter2", "passwd: ***"},
        {"password reset sent", "password reset sent"},
        {"password=", "password=***"},
        {"no secrets here", "no secrets here"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::masked(c.in), c.out) << c.in;
}

// The stored password holds a space and an escaped quote, so masking must replace the whole quoted
// string, not stop at the first space or quote.
TEST(Log, MaskedHidesPasswordsInsideADictionaryDescription) {
    kit::Value reply;
    reply.set("password", "12 34\"56");
    reply.set("tel", "13812345678");
    std::string masked = Log::masked(reply.description());
    EXPECT_EQ(masked.find("12 34"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("56"), std::string::npos) << masked;
    EXPECT_EQ(masked, R"({"password":"***","tel":"138******78"})");
}

TEST(Log, CaptureKeepsLinesOnlyWhileCapturing) {
    Log::write("before capture");
    Log::startCapture();
    Log::write("first line");
    Log::write("second line");
    Log::stopCapture();
    Log::write("after capture");

    EXPECT_EQ(Log::captured(), (std::vector<std::string>{"first line", "second line"}));
    EXPECT_TRUE(Log::capturedContains("second"));
    EXPECT_FALSE(Log::capturedContains("before"));
    EXPECT_FALSE(Log::capturedContains("after"));

    // startCapture drops the lines kept by the previous capture.
    Log::startCapture();  // a new capture starts empty
    EXPECT_TRUE(Log::captured().empty());
    Log::stopCapture();
}

}  // namespace
