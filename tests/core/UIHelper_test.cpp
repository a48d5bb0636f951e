/*
 * Checks that the light or dark appearance and the look of comment text are derived from a palette
 * and from the requested font settings. The colour test installs each palette on the whole
 * application through a scoped guard, then asks for the appearance and the colours. The font test
 * leaves the palette alone.
 */
#include "Extensions/UIHelper.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// Sets just the three roles that the cases vary; the other roles keep the defaults of QPalette.
QPalette paletteOf(const char *window, const char *windowText, const char *text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromString(QLatin1String(window)));
    palette.setColor(QPalette::WindowText, QColor::fromString(QLatin1String(windowText)));
    palette.setColor(QPalette::Text, QColor::fromString(QLatin1String(text)));
    return palette;
}

// Sets the application's palette for one test and puts the old one back.
class ApplicationPalette
{
public:
    // The current palette is saved in the initialiser, before the body replaces it.
    explicit ApplicationPalette(const QPalette &palette)
        : m_previous(QGuiApplication::palette())
    {
        QGuiApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QGuiApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

TEST(UIHelperTest, TheAppearanceAndTheCommentColourFollowTheApplicationPalette)
{
    // In "dim light" the window (0x55) is brighter than its text (0x22), so it counts as light
    // although both are dark.
    const struct {
        const char *name;
        QPalette palette;
        bool dark;
        const char *emphasised, *plain;
    } cases[] = {
        {"light", paletteOf("#ECECEC", "#1A1A1A", "#000000"), false, "#d22e1b", "#000000"},
        {"dark", paletteOf("#1E1E1E", "#E6E6E6", "#FFFFFF"), true, "#ff8170", "#ffffff"},
        // Only the window against its text decides, not how dark either is.
        {"dim light", paletteOf("#555555", "#222222", "#101010"), false, "#d22e1b", "#101010"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed at the end of each pass, so a case never starts from the palette of the one
        // before.
        const ApplicationPalette palette(c.palette);
        EXPECT_EQ(UIHelper::isDarkMode(), c.dark);
        EXPECT_EQ(UIHelper::isDarkMode(c.palette), c.dark);
        // QColor::name() writes lower-case hex, so the expected strings are lower case even where
        // the palette was given as "#FFFFFF".
        EXPECT_EQ(UIHelper::commentAttributes(false, true, 13).foregroundColor.name(), QLatin1String(c.emphasised));
        EXPECT_EQ(UIHelper::commentAttributes(true, false, 13).foregroundColor.name(), QLatin1String(c.plain));
    }
}

TEST(UIHelperTest, ACommentFontHasItsSizeAndWeight)
{
    const UIHelper::TextAttributes bold = UIHelper::commentAttributes(true, false, 20);
    EXPECT_TRUE(bold.font.bold());
    EXPECT_DOUBLE_EQ(bold.font.pointSizeF(), 20);
    EXPECT_EQ(bold.font.family(), QGuiApplication::font().family());

    const UIHelper::TextAttributes regular = UIHelper::commentAttributes(false, true, 9.5);
    EXPECT_FALSE(regular.font.bold());
    EXPECT_DOUBLE_EQ(regular.font.pointSizeF(), 9.5);
}

} // namespace
