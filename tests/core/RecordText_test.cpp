#include "Records/RecordText.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Well-formed texts read as Qt reads them, into a buffer with no room to
// spare: ASCII runs around the eight-byte step, every sequence length, and
// sequences that end exactly at the text's end.
TEST(RecordTextTest, WellFormedTextsReadAsQtReadsThemWithNoRoomLeft)
{
    const std::string texts[] = {
        "",
        "a",
        "1234567",
        "12345678",
        "123456789",
        "0123456789abcdefX",
        "草",
        "こんにちはwww",
        "abcdefgh草abcdefgh",
        "é and ß",
        "😀",
        "x😀y😂",
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBF",
        "mixed: a é 草 😀 end",
        // Runs of one kind that end in another kind.
        "かな漢字é😀ｗｗｗabc草",
        std::string("nul\0inside", 10),
        // Longer than the stack room short texts are decoded in.
        std::string(300, 'a') + "草",
        std::string(255, 'a') + "😀",
    };
    for (const std::string &text : texts) {
        const QString converted = RecordText::toQString(text);
        EXPECT_EQ(converted, QString::fromUtf8(text.data(), qsizetype(text.size()))) << text;
        EXPECT_EQ(converted.capacity(), converted.size()) << text;
    }
}

// Malformed bytes never slip through: each text comes out exactly as
// QString::fromUtf8 gives it, replacement characters and all.
TEST(RecordTextTest, MalformedBytesComeOutAsQtReplacesThem)
{
    const std::string texts[] = {
        "\x80",
        "abc\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xFF",
        "\xE3\x81",
        "abcdefgh\xE3\x81",
        "\xE3\x81x",
        "\xF0\x9F\x98",
        // A bad sequence inside a run of kana, or cut at its end.
        "かな\xED\xA0\x80かな",
        "かな\xE3\x81",
        "かな\xE3\x81xかな",
        std::string(300, 'a') + "\xE3\x81",
    };
    for (const std::string &text : texts)
        EXPECT_EQ(RecordText::toQString(text), QString::fromUtf8(text.data(), qsizetype(text.size())))
            << testing::PrintToString(text);
}

} // namespace
