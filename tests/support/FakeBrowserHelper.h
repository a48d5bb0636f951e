#pragma once

#include "Infrastructures/BrowserHelperType.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

// A browser address reader whose answers the test gives by hand: every read
// is held until answer() is called for it.
//
//   auto reader = std::make_shared<FakeBrowserHelper>();
//   ... code under test calls reader->extractUrl(...) ...
//   ASSERT_EQ(reader->pendingCount(), 1);
//   reader->answer(QStringLiteral("http://live.example.jp/watch/lv123456789"));
class FakeBrowserHelper final : public BrowserHelperType
{
public:
    struct Read {
        BrowserInUseType browser;
        QPointer<QObject> context;
        bool hasContext = false;
        Completion completion;
        bool answered = false;
    };

    void extractUrl(BrowserInUseType browser, QObject *context, Completion completion) override;

    // Every read asked for, answered or not, oldest first.
    const std::vector<Read> &reads() const { return m_reads; }
    int pendingCount() const;
    // Answers the oldest read not yet answered (nothing when none waits);
    // like the real reader, a read whose context is gone hears nothing.
    void answer(const std::optional<QString> &url);

private:
    std::vector<Read> m_reads;
};
