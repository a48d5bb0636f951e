// Runs the loopback fake of the whole service until it is stopped, so that
// the real application, or a test that starts it, can be pointed at it.
//
//   mivolta-fake-service [--settings FILE] [--live-id ID]... [--history N]
//                        [--rate R] [--ends-after SECONDS] [--time-shift]
//
// It prints one line KEY=VALUE per setting that points the application at
// it (the host keys and the OAuth client id), then
//   live=<id>        for each program (the first is the browser's current tab)
//   token=<JSON>     a token the service accepts, in the sign-in answer's form
//   ready
// With --settings it first writes those settings into FILE, the application's
// INI settings file:
//   XDG_CONFIG_HOME=/tmp/fake mivolta-fake-service --settings /tmp/fake/jp.mivolta.Mivolta/defaults.ini &
//   XDG_CONFIG_HOME=/tmp/fake mivolta
// Signing in through the application's sign-in window works as well.

#include "FakeLiveService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

struct Arguments {
    QString settingsFile;
    QList<FakeProgram> programs;
};

Arguments parseArguments(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The service of Mivolta, faked on loopback."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"), QStringLiteral("Write the settings into this INI file."),
                                      QStringLiteral("file"));
    const QCommandLineOption liveId(QStringLiteral("live-id"), QStringLiteral("A program to serve (repeatable)."),
                                    QStringLiteral("id"));
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("History comments per program."),
                                     QStringLiteral("count"), QStringLiteral("40"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Live comments a second."), QStringLiteral("rate"),
                                  QStringLiteral("1"));
    const QCommandLineOption endsAfter(QStringLiteral("ends-after"), QStringLiteral("The programs end after these seconds."),
                                       QStringLiteral("seconds"));
    const QCommandLineOption timeShift(QStringLiteral("time-shift"), QStringLiteral("Serve ended programs (time-shifts)."));
    parser.addOptions({settings, liveId, history, rate, endsAfter, timeShift});
    parser.process(app);

    Arguments arguments;
    arguments.settingsFile = parser.value(settings);
    QStringList ids = parser.values(liveId);
    if (ids.isEmpty())
        ids << FakeProgram().liveProgramId;
    for (const QString &id : ids) {
        FakeProgram program;
        program.liveProgramId = id;
        program.historyComments = parser.value(history).toInt();
        program.historySeconds = 600;
        program.liveRate = parser.value(rate).toDouble();
        program.giftEvery = 10;
        program.isTimeShift = parser.isSet(timeShift);
        if (parser.isSet(endsAfter))
            program.endsAfter = parser.value(endsAfter).toDouble();
        if (arguments.programs.size() == 1)
            program.title = QStringLiteral("二番目のテスト番組");
        arguments.programs.append(program);
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    // The fake's own settings (the speech engine's fake writes one) must not
    // land in the user's settings file.
    QTemporaryDir ownConfiguration;
    qputenv("XDG_CONFIG_HOME", ownConfiguration.path().toUtf8());
    QCoreApplication app(argc, argv);
    const Arguments arguments = parseArguments(app);

    FakeLiveService service;
    int rank = 3;
    for (const FakeProgram &program : arguments.programs) {
        service.addProgram(program);
        service.pages().setRank(program.liveProgramId, rank);
        rank += 9;
    }
    if (!arguments.settingsFile.isEmpty() && !service.writeSettingsFile(arguments.settingsFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.settingsFile));
        return 1;
    }

    QTextStream out(stdout);
    for (const auto &[key, value] : service.settings())
        out << key << '=' << value.toString() << '\n';
    for (const QString &id : service.programIds())
        out << "live=" << id << '\n';
    out << "token=" << QString::fromUtf8(FakeAccountHost::answerJson(service.account().issueToken())) << '\n';
    out << "ready" << Qt::endl;
    return app.exec();
}
