// The settings file as its user meets it: they set the hosts in it by hand,
// so a file the program cannot read is kept, a run that changes nothing
// leaves it as it was, and a write that fails is told.

#include "EventLoopWait.h"

#include "Infrastructures/UserDefaults.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString apiHostKey = QStringLiteral("ServiceApiHost");
const QString builtInApiHost = QStringLiteral("https://api.example.jp");
// Differs from the built-in host, so a test can tell a value read from the file from a registered
// default.
const QString testApiHost = QStringLiteral("http://127.0.0.1:8080");

// An unreadable or absent file gives the same empty result as an empty one, so comparing with
// non-empty expected bytes fails instead of passing by accident.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The bytes are on disk when this returns, because the QFile closes
// as it leaves scope. ASSERT_TRUE needs the void return type.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A literal with the zero bytes in it.
template <std::size_t size>
QByteArray bytes(const char (&literal)[size])
{
    // The length is passed explicitly, less the closing zero of the literal. Without it QByteArray
    // would stop at the first zero byte, and the binary case, which begins with one, would become
    // empty.
    return QByteArray(literal, size - 1);
}

// Every notice posted so far, after the writes the store makes on its own.
QStringList noticesAfterEvents(UserNotices &notices)
{
    // Taking the notices also clears them, so a second call returns only what was posted since the
    // first.
    EXPECT_TRUE(runPostedEvents());
    return notices.takePending();
}

TEST(SettingsFileTest, AFileThatDoesNotParseIsKeptByteForByteAndTheStoreStartsFromTheDefaults)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"JSON typed by mistake", QByteArray("{\n  \"ServiceApiHost\": \"http://127.0.0.1:8080\"\n}\n")},
        {"binary", bytes("\x00\x01\xff\xfe[\x00=\x80\nServiceApiHost=http://127.0.0.1:8080\n")},
        {"Latin-1 text", QByteArray("ServiceApiHost=http://caf\xe9.example\n")},
        {"a section left open", QByteArray("[General\nServiceApiHost=http://127.0.0.1:8080\n")},
        // The format takes ";" for comments only.
        {"a comment after #", QByteArray("# the test service\nServiceApiHost=http://127.0.0.1:8080\n")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("defaults.ini"));
        write(path, testCase.bytes);
        UserNotices notices;
        {
            UserDefaults defaults(path, nullptr, &notices);
            defaults.registerDefaults({{apiHostKey, builtInApiHost}});
            // Several of these broken files still contain a readable host line. The default must
            // win even so, because nothing from a file that failed to parse is used.
            EXPECT_EQ(defaults.stringValue(apiHostKey), builtInApiHost) << "a guess from the broken file";

            const QStringList kept = QDir(folder.path()).entryList({QStringLiteral("defaults.ini.bad-*")});
            // Fatal, because front() below needs an entry.
            ASSERT_EQ(kept.size(), 1);
            const QString keptPath = folder.filePath(kept.front());
            EXPECT_EQ(contentsOf(keptPath), testCase.bytes);
            EXPECT_EQ(noticesAfterEvents(notices), QStringList{L10n::settingsFileKeptAside(keptPath)});

            // The store has to go on working after setting the file aside: the new value goes to
            // the original path and leaves the kept copy alone.
            defaults.setValue(QStringLiteral("FontSize"), 20.0);
            defaults.sync();
            EXPECT_EQ(contentsOf(keptPath), testCase.bytes) << "the kept file was written over";
            EXPECT_TRUE(contentsOf(path).contains("FontSize=20"));
        }
        // Checked again after the store is destroyed, so its closing write must not set a second
        // file aside.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("defaults.ini.bad-*")}).size(), 1);
    }
}

TEST(SettingsFileTest, AFileKeptBeforeIsNotReplacedByTheNextOne)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.ini"));
    // Each pass is one run of the program: the store is destroyed before the next broken file is
    // written. The two passes follow at once, so the kept names must differ even for runs moments
    // apart.
    for (const QByteArray &bytes : {QByteArray("{ \"first\": 1 }\n"), QByteArray("{ \"second\": 2 }\n")}) {
        write(path, bytes);
        UserNotices notices;
        UserDefaults defaults(path, nullptr, &notices);
    }
    QStringList kept;
    for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("defaults.ini.bad-*")}))
        kept << QString::fromUtf8(contentsOf(folder.filePath(name)));
    // Sorted by content, since the order of the kept names is not part of what is tested.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("{ \"first\": 1 }\n"), QStringLiteral("{ \"second\": 2 }\n")}));
}

TEST(SettingsFileTest, SettingTheValuesTheFileHoldsLeavesItsBytesAsTheyWere)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.ini"));
    // The comment line helps to reveal a needless rewrite, which would not be expected to
    // reproduce the typed text byte for byte.
    const QByteArray typed("; the test service\n"
                           "[General]\n"
                           "ServiceApiHost=http://127.0.0.1:8080\n"
                           "FontSize=15\n"
                           "AlwaysOnTop=true\n"
                           "CommentSpeechVolume=80\n"
                           "LastLaunchedApplicationVersion=15\n");
    write(path, typed);
    UserNotices notices;
    UserDefaults defaults(path, nullptr, &notices);
    defaults.registerDefaults({{apiHostKey, builtInApiHost},
                               {QStringLiteral("FontSize"), 13.0},
                               {QStringLiteral("AlwaysOnTop"), false},
                               {QStringLiteral("CommentSpeechVolume"), 100}});
    EXPECT_EQ(defaults.stringValue(apiHostKey), testApiHost);

    defaults.setValue(apiHostKey, testApiHost);
    // The file holds the text 15 and the call passes the number 15.0. The store has to treat them
    // as equal, as it does "true" and true, or it would rewrite the file for nothing.
    defaults.setValue(QStringLiteral("FontSize"), 15.0);
    defaults.setValue(QStringLiteral("AlwaysOnTop"), true);
    defaults.setValue(QStringLiteral("CommentSpeechVolume"), 80);
    defaults.setValue(QStringLiteral("LastLaunchedApplicationVersion"), QStringLiteral("15"));
    // Removing a key that was never stored must not count as a change either.
    defaults.removeValue(QStringLiteral("NeverStored"));
    defaults.sync();
    EXPECT_EQ(noticesAfterEvents(notices), QStringList());
    EXPECT_EQ(contentsOf(path), typed);

    // A value the file does not hold is written (and the file rewritten).
    defaults.setValue(QStringLiteral("AlwaysOnTop"), false);
    defaults.sync();
    EXPECT_TRUE(contentsOf(path).contains("AlwaysOnTop=false"));
}

// A folder under /proc takes no file, whoever asks (root included).
TEST(SettingsFileTest, AWriteThatFailsIsToldOnceAndTheValueStaysForThisRun)
{
    const QString path = QStringLiteral("/proc/self/mivolta-settings/defaults.ini");
    UserNotices notices;
    UserDefaults defaults(path, nullptr, &notices);
    EXPECT_EQ(noticesAfterEvents(notices), QStringList()) << "nothing was written yet";

    // Written on its own soon after the change, and told then.
    defaults.setValue(QStringLiteral("FontSize"), 20.0);
    // No sync() comes before this, so the notice shows that the store tried to write by itself.
    EXPECT_EQ(noticesAfterEvents(notices), QStringList{L10n::settingsFileUnwritable(path)});
    defaults.setValue(QStringLiteral("FontSize"), 21.0);
    defaults.sync();
    // The second write fails too, but the list stays empty because this failure has already been
    // told.
    EXPECT_EQ(noticesAfterEvents(notices), QStringList());
    // The newest value is served from memory although neither write reached the disk.
    EXPECT_EQ(defaults.value(QStringLiteral("FontSize")).toDouble(), 21.0);
}

} // namespace
