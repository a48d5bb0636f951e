// Forms name their texts by key; the loader shows them in the chosen language.

#include "Extensions/Views/LocalizedKey.h"
#include "Infrastructures/LocalizedStrings.h"
#include "L10n.h"
#include "LogCapture.h"
#include "ui_LocalizedKeyForm.h"

#include <QMainWindow>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A fresh window filled from the form. Each case needs its own, because a key is applied only once
// and a second language would not show on a window already done. The form only points to elements
// that the window owns, so the two must live together.
struct LoadedForm
{
    QMainWindow window;
    Ui::LocalizedKeyForm form;

    LoadedForm() { form.setupUi(&window); }
};

TEST(LocalizedKeyTest, AFormShowsItsTextsInEitherLanguage)
{
    const struct {
        const char *language;
        const char *menu, *submenu, *action, *nestedAction, *label, *field;
    } cases[] = {
        {"en", "Copy Comment", "User Name", "Cancel", "Copy", "User ID", "New Live"},
        {"ja", "コメントをコピー", "ユーザー名", "キャンセル", "コピー", "ユーザーID", "新規番組"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        LoadedForm loaded;
        // Passing a table makes the result independent of the language the test process runs in.
        LocalizedKey::applyLocalizedKeys(&loaded.window, LocalizedStrings::load(QString::fromLatin1(c.language)));
        const Ui::LocalizedKeyForm &form = loaded.form;
        EXPECT_EQ(form.commentMenu->title(), QString::fromUtf8(c.menu));
        // QMenu keeps its title in its menu action, which is what a parent menu or menu bar shows,
        // so both must carry the translated text.
        EXPECT_EQ(form.commentMenu->menuAction()->text(), QString::fromUtf8(c.menu));
        EXPECT_EQ(form.userMenu->title(), QString::fromUtf8(c.submenu));
        EXPECT_EQ(form.cancelAction->text(), QString::fromUtf8(c.action));
        EXPECT_EQ(form.copyUserIdAction->text(), QString::fromUtf8(c.nestedAction));
        EXPECT_EQ(form.userIdLabel->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(form.newLiveField->text(), QString::fromUtf8(c.field));
        // A key the table lacks shows as itself, an empty key empties the text,
        // and an element without a key keeps the form's text.
        EXPECT_EQ(form.unknownKeyLabel->text(), QStringLiteral("no_such_key"));
        EXPECT_EQ(form.emptyKeyLabel->text(), QString());
        EXPECT_EQ(form.plainLabel->text(), QStringLiteral("untouched"));
    }
}

TEST(LocalizedKeyTest, TheProcessTableIsTheDefaultAndAKeyIsAppliedOnce)
{
    LoadedForm loaded;
    LocalizedKey::applyLocalizedKeys(&loaded.window);
    EXPECT_EQ(loaded.form.cancelAction->text(), L10n::cancel());
    EXPECT_EQ(loaded.form.userIdLabel->text(), L10n::userId());

    // Code may change a text after loading; a second pass leaves it alone.
    loaded.form.userIdLabel->setText(QStringLiteral("changed"));
    // If the key were still in effect, this pass would put L10n::userId() back over "changed".
    LocalizedKey::applyLocalizedKeys(&loaded.window);
    EXPECT_EQ(loaded.form.userIdLabel->text(), QStringLiteral("changed"));
}

TEST(LocalizedKeyTest, AnElementWithoutATextIsLoggedAndLeftAlone)
{
    LogCapture log;
    QPushButton button(QStringLiteral("Button"));
    // The object name is set because the log message identifies the element by class and name.
    button.setObjectName(QStringLiteral("okButton"));
    // QPushButton does have a text in Qt, but the pass does not handle this type: a valid key
    // leaves "Button" in place and produces an error entry.
    button.setProperty(LocalizedKey::propertyName, QStringLiteral("cancel"));
    LocalizedKey::applyLocalizedKeys(&button);
    EXPECT_EQ(button.text(), QStringLiteral("Button"));
    EXPECT_TRUE(log.contains(Logger::Level::error,
                             QStringLiteral("localizedKey is set on QPushButton 'okButton', which has no localized text")));
}

TEST(LocalizedKeyDeathTest, ReadingTheKeyStops)
{
    // In this style GoogleTest starts the test program again for the child instead of continuing
    // after a fork, which matters when other threads may be running. The child runs this test from
    // its start, so the form is built there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LoadedForm loaded;
    // The second argument is a pattern matched against what the dying process writes to standard
    // error.
    EXPECT_DEATH(LocalizedKey::localizedKey(loaded.form.userIdLabel), "only set this value");
}

} // namespace
