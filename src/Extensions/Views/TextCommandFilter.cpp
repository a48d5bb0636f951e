/*
 * Turns bare Up, Down and Escape presses on a field into commands for a handler. Once installed,
 * the filter sees the field's events before the field does; commandOf maps the key, and the
 * handler's answer decides whether the field still gets it.
 */
#include "TextCommandFilter.h"

#include <QKeyEvent>
#include <QWidget>
#include <optional>

namespace {

std::optional<TextCommand> commandOf(const QKeyEvent &event)
{
    // Only the bare keys: with a modifier they mean something else (a
    // selection, a shortcut).
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // The keypad flag is dropped first because Qt sets it for keypad arrows, and on macOS for the
    // ordinary arrow keys too.
    if (modifiers != Qt::NoModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Up: return TextCommand::moveUp;
    case Qt::Key_Down: return TextCommand::moveDown;
    case Qt::Key_Escape: return TextCommand::cancelOperation;
    default: return std::nullopt;
    }
}

} // namespace

TextCommandFilter::TextCommandFilter(QWidget *field, Handler handler)
    : QObject(field)
    , m_field(field)
    , m_handler(std::move(handler))
{
}

TextCommandFilter *TextCommandFilter::install(QWidget *field, Handler handler)
{
    auto *filter = new TextCommandFilter(field, std::move(handler));
    field->installEventFilter(filter);
    return filter;
}

bool TextCommandFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return false;
    if (event->type() != QEvent::KeyPress)
        return false;
    const std::optional<TextCommand> command = commandOf(*static_cast<QKeyEvent *>(event));
    if (!command)
        return false;
    // True stops the event here; false lets the field handle the key.
    return m_handler(m_field, *command);
}
