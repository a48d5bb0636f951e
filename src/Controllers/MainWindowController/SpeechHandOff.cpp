/*
 * Posts each comment to a task queue, where a task passes it to the speech manager. Tasks and
 * enqueuers share ownership of the target, not of the hand-off, so they can outlive it. The
 * target's mutex guards the manager pointer, which the destructor clears.
 */
#include "SpeechHandOff.h"

#include "Infrastructures/TaskQueue.h"
#include "Managers/SpeechManager/SpeechManager.h"

#include <mutex>

struct SpeechHandOff::Target {
    std::mutex mutex;
    SpeechManager *speechManager;
};

SpeechHandOff::SpeechHandOff(SpeechManager *speechManager, std::shared_ptr<TaskQueue> queue)
    : m_target(std::make_shared<Target>())
    , m_queue(std::move(queue))
{
    m_target->speechManager = speechManager;
}

SpeechHandOff::~SpeechHandOff()
{
    std::lock_guard lock(m_target->mutex);
    m_target->speechManager = nullptr;
}

void SpeechHandOff::enqueue(const QString &comment, const std::optional<QString> &name, bool remembersText) const
{
    enqueuer()(comment, name, remembersText);
}

SpeechHandOff::Enqueue SpeechHandOff::enqueuer() const
{
    return [target = m_target, queue = m_queue](const QString &comment, const std::optional<QString> &name,
                                                bool remembersText) {
        // Captures copies, because the caller's references may be gone when the task runs.
        queue->post([target, comment, name, remembersText] {
            std::lock_guard lock(target->mutex);
            if (target->speechManager)
                target->speechManager->enqueue(comment, name, remembersText);
        });
    };
}
