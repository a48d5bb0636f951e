/*
 * Turns palette and theme events into calls of the appearance handler, and logs when the view
 * gains or loses a parent. event() only looks at what arrives and passes it on to QWidget;
 * appearanceChanged() posts the report.
 */
#include "AppearanceMonitorView.h"

#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"

#include <QEvent>

AppearanceMonitorView::AppearanceMonitorView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    // A parent given here arrives before this class can see the change.
    if (parent)
        logMonitoring();
}

void AppearanceMonitorView::logMonitoring()
{
    LOG_DEBUG(QStringLiteral("[") + QString::fromLatin1(metaObject()->className()) + QStringLiteral("] Monitoring ")
              + (parentWidget() ? QStringLiteral("started") : QStringLiteral("stopped")) + QStringLiteral("."));
}

bool AppearanceMonitorView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        logMonitoring();
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        appearanceChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void AppearanceMonitorView::appearanceChanged()
{
    // A report already posted will cover this event too.
    if (m_reportPending)
        return;
    m_reportPending = true;
    MainThread::post(
        [this] {
            // Cleared before the handler runs, so a change the handler itself causes gets a report
            // of its own.
            m_reportPending = false;
            if (m_onAppearanceChanged)
                m_onAppearanceChanged();
        },
        this);
}
