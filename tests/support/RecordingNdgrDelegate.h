#pragma once

#include "Managers/NicoManager/NdgrClientDelegate.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A stream client delegate that writes down every call, in order, with the
// attempt it came from.
class RecordingNdgrDelegate : public NdgrClientDelegate
{
public:
    struct Event {
        QString text; // "progress 3/2", "history 5", "complete", "first", "chat 12", "wait", "finish …"
        ConnectionDiagnostics *attempt;
    };

    void ndgrClientDidUpdateHistoryProgress(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                            qint64 historyCount, qint64 segmentCount) override;
    void ndgrClientDidReceiveHistory(const QList<Chat> &chats,
                                     const std::shared_ptr<ConnectionDiagnostics> &diagnostics) override;
    void ndgrClientDidCompleteHistory(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) override;
    void ndgrClientDidReceiveFirstData(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) override;
    void ndgrClientDidReceiveChat(const Chat &chat, const std::shared_ptr<ConnectionDiagnostics> &diagnostics) override;
    void ndgrClientDidWaitForRateLimit(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) override;
    void ndgrClientDidFinish(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                             const NdgrFinishReason &reason) override;

    QList<Event> events;
    QList<Chat> historyChats;
    QList<Chat> liveChats;
    std::optional<NdgrFinishReason> finishReason;
    // Runs at each call, after it was written down (a test may act mid-stream).
    std::function<void(const Event &)> onEvent;

    // The event texts of one attempt (all attempts when null).
    QStringList texts(ConnectionDiagnostics *attempt = nullptr) const;
    bool finished() const { return finishReason.has_value(); }
    void reset()
    {
        events.clear();
        historyChats.clear();
        liveChats.clear();
        finishReason.reset();
    }

private:
    void note(QString text, const std::shared_ptr<ConnectionDiagnostics> &diagnostics);
};
