#include "TextToSpeechThread.h"

#include "Logger.h"
#include "ThreadHandOff.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QObject>
#include <QThread>
#include <QVoice>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

// Leaving the thread behind at exit.
//
// A thread that waits for a service that never answers cannot be woken or
// ended from outside, and destroying a running QThread stops the program.
// So the handle then lets go of it: the QThread and its driver are never
// destroyed, and the thread ends with the process. For that to be safe the
// thread must not run any code of ours once it has been left behind, because
// the voice it reports to, and soon the application, are gone: every return
// from a call into the service and every piece of posted work first looks at
// `leftBehind` and, when it is set, waits for the process to end. Reports are
// posted only under the lock that the handle takes to clear `receiver`, so
// none can reach a receiver that is being destroyed.

namespace {

[[noreturn]] void waitForTheProcessToEnd()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    for (;;)
        never.wait(lock);
}

} // namespace

struct TextToSpeechThread::Shared
{
    Shared(QObject *receiver, Reports reports) : receiver(receiver), reports(std::move(reports)) {}

    // Guards `receiver`; cleared when the handle goes.
    std::mutex mutex;
    QObject *receiver;
    const Reports reports;
    // The one utterance the thread may still hand to the engine (0: none).
    std::atomic<quint64> wantedSerial{0};
    // Set while the thread is inside a call into the service.
    std::atomic<bool> inServiceCall{false};
    std::atomic<bool> leftBehind{false};
};

class TextToSpeechThread::Driver : public QObject
{
public:
    explicit Driver(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void say(quint64 serial, const QString &text, double rate, double volume)
    {
        if (m_shared->wantedSerial != serial)
            return;
        QTextToSpeech *voice = engine();
        if (!voice)
            return;
        m_latestSerial = serial;
        callService([&] {
            voice->setRate(rate);
            voice->setVolume(volume);
            voice->say(text);
        });
        report([serial](const Reports &reports) { reports.handedOver(serial); });
    }

    void stop(quint64 serial)
    {
        if (!m_engine || m_unavailable || m_latestSerial != serial)
            return;
        callService([this] { m_engine->stop(); });
    }

    void end()
    {
        // The engine's destruction still talks to the service.
        callService([this] {
            delete m_engine;
            m_engine = nullptr;
        });
        QThread::currentThread()->quit();
    }

    void checkLeftBehind() const
    {
        if (m_shared->leftBehind)
            waitForTheProcessToEnd();
    }

private:
    QTextToSpeech *engine()
    {
        if (m_unavailable)
            return nullptr;
        if (m_engine)
            return m_engine;
        callService([this] { m_engine = new QTextToSpeech(this); });
        // Only a failed start leaves the engine useless. Without a voice for
        // the system locale (the C locale, say) it also reports an error, and
        // the choice of the Japanese voice below settles that.
        if (m_engine->errorReason() == QTextToSpeech::ErrorReason::Initialization) {
            m_unavailable = true;
            const QString error = m_engine->errorString();
            report([error](const Reports &reports) { reports.unavailable(error); });
            return nullptr;
        }
        connect(m_engine, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            const quint64 serial = m_latestSerial;
            report([serial, state](const Reports &reports) { reports.stateChanged(serial, state); });
        });
        callService([this] { chooseJapaneseVoice(); });
        return m_engine;
    }

    void chooseJapaneseVoice()
    {
        const QList<QLocale> locales = m_engine->availableLocales();
        const auto japanese = std::find_if(locales.begin(), locales.end(), [](const QLocale &locale) {
            return locale.language() == QLocale::Japanese;
        });
        if (japanese == locales.end()) {
            LOG_INFO(QStringLiteral("no Japanese system voice installed; using the default voice"));
            return;
        }
        m_engine->setLocale(*japanese);
        const QList<QVoice> voices = m_engine->availableVoices();
        if (!voices.isEmpty())
            m_engine->setVoice(voices.first());
        LOG_DEBUG(QStringLiteral("system voice: %1 (%2)").arg(m_engine->voice().name(), japanese->name()));
    }

    template<typename Call>
    void callService(Call call)
    {
        m_shared->inServiceCall = true;
        call();
        m_shared->inServiceCall = false;
        checkLeftBehind();
    }

    void report(std::function<void(const Reports &)> call)
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->receiver)
            return;
        QMetaObject::invokeMethod(
            m_shared->receiver,
            ThreadHandOff::wrap([shared = m_shared, call = std::move(call)] { call(shared->reports); }),
            Qt::QueuedConnection);
    }

    const std::shared_ptr<Shared> m_shared;
    QTextToSpeech *m_engine = nullptr;
    bool m_unavailable = false;
    quint64 m_latestSerial = 0;
};

TextToSpeechThread::TextToSpeechThread(QObject *receiver, Reports reports)
    : m_shared(std::make_shared<Shared>(receiver, std::move(reports)))
    , m_thread(new QThread)
    , m_driver(new Driver(m_shared))
{
    m_thread->setObjectName(QStringLiteral("system voice"));
    m_driver->moveToThread(m_thread);
    m_thread->start();
}

TextToSpeechThread::~TextToSpeechThread()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    m_shared->wantedSerial = 0;
    if (!m_shared->inServiceCall) {
        post([](Driver &driver) { driver.end(); });
        if (m_thread->wait(QDeadlineTimer(endAllowance))) {
            delete m_driver;
            delete m_thread;
            return;
        }
    }
    m_shared->leftBehind = true;
    LOG_ERROR(QStringLiteral("the desktop's speech service does not answer; its thread is left behind"));
}

void TextToSpeechThread::say(quint64 serial, const QString &text, double rate, double volume)
{
    m_shared->wantedSerial = serial;
    post([serial, text, rate, volume](Driver &driver) { driver.say(serial, text, rate, volume); });
}

void TextToSpeechThread::stop(quint64 serial)
{
    quint64 wanted = serial;
    m_shared->wantedSerial.compare_exchange_strong(wanted, 0);
    post([serial](Driver &driver) { driver.stop(serial); });
}

void TextToSpeechThread::post(std::function<void(Driver &)> work)
{
    QMetaObject::invokeMethod(
        m_driver,
        ThreadHandOff::wrap([driver = m_driver, work = std::move(work)] {
            driver->checkLeftBehind();
            work(*driver);
        }),
        Qt::QueuedConnection);
}
