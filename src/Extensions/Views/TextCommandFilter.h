#pragma once

#include <QObject>
#include <functional>

class QWidget;

// The editing commands of a text field that its owner may take over before
// the field handles the key: the arrow keys up and down, and Escape.
enum class TextCommand { moveUp, moveDown, cancelOperation };

// Offers the keys of `field` as commands to `handler`, which answers whether
// it handled one; an unhandled key goes on to the field as usual. The filter
// belongs to the field.
//
//   TextCommandFilter::install(commentField, [this](QWidget *field, TextCommand command) {
//       return command == TextCommand::moveUp && showPrevious();
//   });
class TextCommandFilter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QWidget *field, TextCommand command)>;

    static TextCommandFilter *install(QWidget *field, Handler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TextCommandFilter(QWidget *field, Handler handler);

    QWidget *m_field;
    Handler m_handler;
};
