/*
 * Checks conversions between colours and hex text, digit grouping of whole numbers and copying to
 * the clipboard. Bad input is met in two ways: colorFromHex ends the program on the broken forms
 * tried here, so isHexText can test a text first, while numberStringWithSeparator answers with an
 * empty text.
 */
#include "Extensions/ColorHex.h"
#include "Extensions/NumberText.h"
#include "Extensions/Pasteboard.h"
#include "LogCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

TEST(ColorHexTest, ColoursBecomeUpperCaseTextWithAlphaLast)
{
    // A part of 0.5 is 127.5 of 255 and is written as 80, which is 128. A full alpha is left out,
    // and an invalid colour comes out as white.
    const struct {
        QColor color;
        const char *text;
    } cases[] = {
        {QColor(255, 0, 0), "#FF0000"},
        {QColor::fromRgbF(1, 0, 0, 0.5), "#FF000080"},
        {QColor::fromRgbF(0.5, 0.5, 0.5), "#808080"},
        {QColor(0x12, 0xab, 0xcd, 0xef), "#12ABCDEF"},
        {QColor(0, 0, 0, 0), "#00000000"},
        {QColor::fromHsv(120, 255, 255), "#00FF00"},
        {QColor::fromCmyk(0, 255, 255, 0), "#FF0000"},
        {QColor(), "#FFFFFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColorHex::hexString(c.color), QString::fromLatin1(c.text)) << c.text;
}

TEST(ColorHexTest, TextsBecomeColoursWithAlphaLast)
{
    const struct {
        const char *text;
        QColor color;
    } cases[] = {
        {"#FF000080", QColor(255, 0, 0, 128)},
        {"#00ff00", QColor(0, 255, 0, 255)},
        {"#12345678", QColor(0x12, 0x34, 0x56, 0x78)},
        {"#aBcDeF", QColor(0xab, 0xcd, 0xef)},
    };
    for (const auto &c : cases) {
        const QColor color = ColorHex::colorFromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(color.rgba(), c.color.rgba()) << c.text;
        EXPECT_EQ(ColorHex::hexString(color), QString::fromLatin1(c.text).toUpper());
    }
    EXPECT_NEAR(ColorHex::colorFromHex(QStringLiteral("#FF000080")).alphaF(), 128.0 / 255.0, 1e-6);
}

TEST(ColorHexTest, OnlySixOrEightHexDigitsAfterAHashAreColourText)
{
    // The line break case catches a pattern that ends in a plain $, which also matches before a
    // final line break; full-width letters must not pass as hex digits.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"#FFFFFF", true}, {"#ffffff80", true}, {"FFFFFF", false},  {"#FFFFF", false},    {"#FFFFFFF", false},
        {"#GGGGGG", false}, {"#FFFFFF\n", false}, {" #FFFFFF", false}, {"#ＦＦＦＦＦＦ", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColorHex::isHexText(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(ColorHexDeathTest, ABrokenPreconditionStopsWithItsMessage)
{
    // The threadsafe style runs the test program anew for the dying call instead of only forking,
    // which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ColorHex::colorFromHex(QStringLiteral("FF0000")), "invalid rgb string, missing '#' as prefix");
    // #XYZ has the wrong length as well, yet the digit error is reported, so the digits are
    // checked before the length.
    EXPECT_DEATH(ColorHex::colorFromHex(QStringLiteral("#XYZ")), "scan hex error");
    EXPECT_DEATH(ColorHex::colorFromHex(QStringLiteral("#FFF")), "invalid rgb string, length should be 7 or 9");
}

TEST(NumberTextTest, GroupsWholeIntegersAndRejectsEverythingElse)
{
    // The limits are those of a signed 64-bit integer: one past the largest gives an empty text,
    // as does text already grouped.
    const struct {
        const char *text;
        const char *grouped;
    } cases[] = {
        {"1234567", "1,234,567"},
        {"-1234", "-1,234"},
        {"+12", "12"},
        {"0", "0"},
        {"-0", "0"},
        {"999", "999"},
        {"1000", "1,000"},
        {"007", "7"},
        {"9223372036854775807", "9,223,372,036,854,775,807"},
        {"-9223372036854775808", "-9,223,372,036,854,775,808"},
        {"9223372036854775808", ""},
        {"1,234", ""},
        {"12a", ""},
        {"1 2", ""},
        {" 12", ""},
        {"", ""},
        {"+", ""},
        {"1.5", ""},
        {"١٢", ""},
        {"123\n", ""},
        {"\n123", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberText::numberStringWithSeparator(QString::fromUtf8(c.text)), QString::fromUtf8(c.grouped))
            << c.text;
}

TEST(PasteboardTest, CopiesPlainTextAndLogsTheResult)
{
    LogCapture log;
    // A known old text makes sure that the later check can't pass on what the clipboard happened
    // to hold.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    EXPECT_TRUE(Pasteboard::copyToPasteBoard(QStringLiteral("コメント\tone")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("コメント\tone"));
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("copied コメント\tone w/ result true")));
}

} // namespace
