/*
 * Stores a window's geometry in the settings under a name and puts it back. setFrameAutosaveName
 * checks the name against a process-wide table, then attaches a helper as a child of the window.
 * The helper's constructor registers the name, restores the frame and only then watches events. It
 * is destroyed with its window, and its destructor frees the name for another.
 */
#include "FrameAutosave.h"

#include "Infrastructures/UserDefaults.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

namespace {

// Names in use, each with the helper of the window that holds it.
QHash<QString, FrameAutosave *> &holders()
{
    static QHash<QString, FrameAutosave *> holders;
    return holders;
}

FrameAutosave *helperOf(const QWidget *window)
{
    // A recursive search could return the helper of a child window, such as a dialog parented to
    // this one.
    return window->findChild<FrameAutosave *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

QString FrameAutosave::settingsKey(const QString &name)
{
    return QStringLiteral("WindowFrame/") + name;
}

bool FrameAutosave::setFrameAutosaveName(QWidget *widget, const QString &name, UserDefaults *defaults)
{
    if (!widget || name.isEmpty())
        return false;
    QWidget *window = widget->window();
    FrameAutosave *current = helperOf(window);
    if (current && current->m_name == name)
        return true;
    if (holders().contains(name))
        return false;
    // The old helper goes first, so that its old name is freed and helperOf finds a single helper.
    // The refusal comes before this, so a window denied a new name keeps its old one.
    delete current;
    new FrameAutosave(window, name, defaults ? *defaults : UserDefaults::standard());
    return true;
}

QString FrameAutosave::frameAutosaveName(const QWidget *widget)
{
    const FrameAutosave *helper = widget ? helperOf(widget->window()) : nullptr;
    return helper ? helper->m_name : QString();
}

// The store is held by reference, so it must outlive the window.
FrameAutosave::FrameAutosave(QWidget *window, const QString &name, UserDefaults &defaults)
    : QObject(window)
    , m_window(window)
    , m_name(name)
    , m_defaults(defaults)
{
    holders().insert(m_name, this);
    restore();
    // Only after restoring: the window's own first frame must not replace the saved one.
    window->installEventFilter(this);
}

FrameAutosave::~FrameAutosave()
{
    holders().remove(m_name);
}

void FrameAutosave::restore()
{
    const QByteArray saved = m_defaults.value(settingsKey(m_name)).toByteArray();
    if (!saved.isEmpty())
        m_window->restoreGeometry(saved);
}

void FrameAutosave::save()
{
    m_defaults.setValue(settingsKey(m_name), m_window->saveGeometry());
}

bool FrameAutosave::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    // The event only prompts a save; the window still has to handle it.
    return false;
}
