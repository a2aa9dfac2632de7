#include "net/QRBase64Code.h"

#include <gtest/gtest.h>

TEST(QRBase64Code, TextFormsCarryUtf8TextAndRefuseWhatIsNotText) {
    EXPECT_EQ(QRBase64Code::encodeBase64("照片验证"), "54Wn54mH6aqM6K+B");
    EXPECT_EQ(QRBase64Code::encodeBase64(""), "");
    EXPECT_EQ(QRBase64Code::decodeBase64("54Wn54mH6aqM6K+B").value_or("(none)"), "照片验证");
    EXPECT_EQ(QRBase64Code::decodeBase64("YQ==").value_or("(none)"), "a");
    // Malformed Base64, and bytes that are no UTF-8 text (0xFF 0xFE).
    for (const char* bad : {"YQ=", "@@@@", "//4="}) EXPECT_FALSE(QRBase64Code::decodeBase64(bad)) << bad;
}
