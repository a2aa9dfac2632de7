#include "sandbox/operator/FormDecoder.h"

#include <gtest/gtest.h>

namespace {

using sandbox::FormDecoder;
using sandbox::FormFields;

TEST(FormDecoder, ReadsTheAppsEncoding) {
    const auto result =
        FormDecoder::decode("verifyString=abc1234567&tel=DO4B%2B0dKe%2Faf%3D%3D&name=%E5%BC%A0%20x&mac=");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.fields, (FormFields{{"verifyString", "abc1234567"},
                                         {"tel", "DO4B+0dKe/af=="},
                                         {"name", "\xE5\xBC\xA0 x"},
                                         {"mac", ""}}));
    EXPECT_TRUE(FormDecoder::decode("").ok);  // a call without fields
}

TEST(FormDecoder, EncodeAndDecodeRoundTrip) {
    const FormFields fields{{"photo", "/9j/4A+B=="}, {"name", "张 三~*"}, {"empty", ""}};
    const std::string body = FormDecoder::encode(fields);
    EXPECT_EQ(body.find_first_of("+/= ~*"), body.find('='));  // only the separators stay raw
    const auto result = FormDecoder::decode(body);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.fields, fields);
}

TEST(FormDecoder, RefusesWhatTheAppNeverSends) {
    const char* const bad[] = {
        "a=1&a=2",      // repeated name
        "a=1&&b=2",     // empty pair
        "a=1&",         // trailing separator
        "=1",           // empty name
        "a",            // no "="
        "a=%4",         // truncated escape
        "a=%zz",        // not hex
        "a=%",          // lone percent
        "a=x+y",        // raw plus: the app escapes it
        "a=x y",        // raw space
        "a=x~",         // raw tilde: the app escapes it too
        "a=%C3%28",     // not UTF-8
        "a=%ED%A0%80",  // a UTF-16 surrogate
        "a=%C0%AF",     // overlong form
        "a=%F0%9F%98",  // truncated sequence
    };
    for (const char* body : bad) {
        const auto result = FormDecoder::decode(body);
        EXPECT_FALSE(result.ok) << body;
        EXPECT_FALSE(result.error.empty()) << body;
    }
}

}  // namespace
