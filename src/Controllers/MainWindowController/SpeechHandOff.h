#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SpeechManager;
class TaskQueue;

// Hands a window's comments to its speech manager off the main thread, one
// background task per comment, so that rewriting a comment for reading never
// holds up the window.
//
//   SpeechHandOff handOff(speechManager, TaskQueue::background());
//   handOff.enqueue(comment, name, true);                 // main thread
//   auto later = handOff.enqueuer();                      // for a completion on any thread
//
// Once the hand-off is destroyed (its window closing), tasks not yet run and
// enqueuers still held do nothing; destroying it waits for a task that is
// handing a comment over at that moment.
class SpeechHandOff
{
public:
    using Enqueue = std::function<void(const QString &comment, const std::optional<QString> &name, bool remembersText)>;

    SpeechHandOff(SpeechManager *speechManager, std::shared_ptr<TaskQueue> queue);
    ~SpeechHandOff();

    SpeechHandOff(const SpeechHandOff &) = delete;
    SpeechHandOff &operator=(const SpeechHandOff &) = delete;

    void enqueue(const QString &comment, const std::optional<QString> &name, bool remembersText) const;
    // The same hand-off as a function that any thread may call, at any time.
    Enqueue enqueuer() const;

private:
    struct Target;

    std::shared_ptr<Target> m_target;
    std::shared_ptr<TaskQueue> m_queue;
};
