/*
 * Joins one window to its content: reports from the content change m_titleAttribute, renderTitle()
 * writes that state to the window, and speech changes, new-tab requests and the closing go on to
 * the delegate. The timed marks share one path, setMark(), which pairs a flag with its own timer.
 * The delegate is held weakly, so each call to it checks first that it is still there.
 */
#include "MainWindowController.h"

#include "Extensions/Views/FrameAutosave.h"
#include "Extensions/Views/MovableByBackground.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/WindowLevel.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "MainViewController.h"
#include "MainWindow.h"
#include "Managers/NicoManager/NicoManagerType.h"
#include "TitleMarks.h"

#include <QCheckBox>

QString MainWindowController::TitleAttribute::longTitle() const
{
    return PlainText::composed(QStringLiteral("%1 - %2"), {title, providerName});
}

QString MainWindowController::TitleAttribute::tabMarks() const
{
    return TitleMarks::joined(isConnected, detectedStoreComment, detectedKusaComment, receivedGift);
}

MainWindowController::MainWindowController(QObject *parent)
    : MainWindowController(std::make_unique<MainViewController>(), Scheduler::main(), parent)
{
}

// The content must not be null, as it is used at once; a null scheduler falls back to the main
// one. Ownership of the content passes to the window, whose layout makes it a child widget, so
// m_contentViewController only points to it and is valid as long as the window lives.
MainWindowController::MainWindowController(std::unique_ptr<MainViewController> content,
                                           std::shared_ptr<Scheduler> scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduler::main())
    , m_window(std::make_unique<MainWindow>())
    , m_contentViewController(content.release())
{
    m_window->setContentView(m_contentViewController);
    m_contentViewController->setDelegate(this);
    connect(m_window.get(), &MainWindow::willClose, this, &MainWindowController::windowWillClose);
    connect(m_window.get(), &MainWindow::newTabRequested, this, &MainWindowController::newWindowForTab);
    // Runs last because it needs the window to exist; it gives the window its starting titles
    // until a live is prepared.
    windowDidLoad();
}

MainWindowController::~MainWindowController()
{
    LOG_DEBUG(QStringLiteral("deinit"));
}

void MainWindowController::windowDidLoad()
{
    FrameAutosave::setFrameAutosaveName(m_window.get(), QString::fromLatin1(frameAutosaveName));
    m_window->setTitle(L10n::newLive());
    m_window->setTabTitle(L10n::newLive());
    m_window->setTabMarks(QString());
    m_window->setTabToolTip(std::nullopt);
    WindowLevel::setFloating(m_window.get(), UserDefaults::standard().value(SettingsKeys::alwaysOnTop));
    MovableByBackground::install(m_window.get());
}

void MainWindowController::showWindow()
{
    m_window->makeKeyAndOrderFront();
}

void MainWindowController::orderFront()
{
    m_window->orderFront();
}

void MainWindowController::close()
{
    m_window->close();
}

void MainWindowController::newWindowForTab()
{
    if (MainWindowControllerDelegate *delegate = m_delegate.get())
        delegate->mainWindowControllerRequestNewTab(this);
}

void MainWindowController::toggleSpeech()
{
    QCheckBox *speakButton = m_contentViewController->speakButton();
    speakButton->setChecked(!speakButton->isChecked());
    // setChecked() does not emit clicked(), so the new state is applied by an explicit call.
    m_contentViewController->updateSpeechManagerState();
}

// Writes all four texts from m_titleAttribute, so callers change the attribute first and then call
// this. Each setter makes the frame refresh the tab.
void MainWindowController::renderTitle()
{
    const QString longTitle = m_titleAttribute.longTitle();
    m_window->setTitle(longTitle);
    m_window->setTabTitle(m_titleAttribute.title);
    m_window->setTabMarks(m_titleAttribute.tabMarks());
    m_window->setTabToolTip(longTitle);
}

// Replaces the whole attribute, so no mark of an earlier live carries over and the connected mark
// is set together with the new title.
void MainWindowController::mainViewControllerDidPrepareLive(const QString &title, const QString &providerName)
{
    // The timers of the marks keep running: they only clear flags that are
    // already false now.
    m_titleAttribute = TitleAttribute{title, providerName, true, false, false, false};
    renderTitle();
}

// Title and provider stay, so the tab still names the program after its marks are gone. Cancelling
// the timers spares later renderings that would change nothing.
void MainWindowController::clearTitleMarks()
{
    m_titleUpdateTimers.store.cancel();
    m_titleUpdateTimers.kusa.cancel();
    m_titleUpdateTimers.gift.cancel();
    m_titleAttribute.isConnected = false;
    m_titleAttribute.detectedStoreComment = false;
    m_titleAttribute.detectedKusaComment = false;
    m_titleAttribute.receivedGift = false;
    renderTitle();
}

void MainWindowController::mainViewControllerDidDetectStoreComment()
{
    setMark(&TitleAttribute::detectedStoreComment, &TitleUpdateTimers::store);
}

void MainWindowController::mainViewControllerDidDetectKusaComment()
{
    setMark(&TitleAttribute::detectedKusaComment, &TitleUpdateTimers::kusa);
}

void MainWindowController::mainViewControllerDidReceiveGift()
{
    setMark(&TitleAttribute::receivedGift, &TitleUpdateTimers::gift);
}

// Takes the flag and its timer as member pointers, so one body serves the three timed marks.
// Cancelling first restarts the time: with reports at 0 s and 3 s the mark goes at 8 s, where the
// first timer left running would have cleared it at 5 s. The other marks' timers are not touched.
void MainWindowController::setMark(bool TitleAttribute::*flag, ScheduledWork TitleUpdateTimers::*timer)
{
    (m_titleUpdateTimers.*timer).cancel();
    m_titleAttribute.*flag = true;
    renderTitle();
    // The work is cancelled with the controller, so it never outlives it.
    m_titleUpdateTimers.*timer = m_scheduler->schedule(titleMarkDuration, [this, flag] {
        m_titleAttribute.*flag = false;
        renderTitle();
    });
}

void MainWindowController::mainViewControllerSpeechEnabledChanged(bool isEnabled)
{
    if (MainWindowControllerDelegate *delegate = m_delegate.get())
        delegate->mainWindowControllerSpeechEnabledChanged(this, isEnabled);
}

// Called from within the window's closeEvent(), while the window and its content still exist. An
// attempt still connecting is ended too, and the delegate hears of the closing only after the
// disconnect was asked for.
void MainWindowController::windowWillClose()
{
    if (m_contentViewController->connectedToLive() || m_contentViewController->connectingToLive())
        m_contentViewController->nicoManager()->disconnect(NicoDisconnectContext::normal());
    if (MainWindowControllerDelegate *delegate = m_delegate.get())
        delegate->mainWindowControllerWillClose(this);
}
