#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet in which the user types or edits the handle name of one
// commenter. It only collects the text and reports the choice; whoever
// presents it sets the name and the completion first, and closes it from
// the completion. It never closes itself: without a completion, neither
// button (nor Escape) does anything.
//
//   sheet->setHandleName(current);
//   sheet->setCompletion([](bool cancelled, std::optional<QString> name) { ... });
//   sheet->open();
class HandleNameAddViewController : public QDialog
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool cancelled, const std::optional<QString> &name)>;

    explicit HandleNameAddViewController(QWidget *parent = nullptr);
    ~HandleNameAddViewController() override;

    // The text of the field, as typed: nothing is trimmed.
    QString handleName() const;
    void setHandleName(const QString &handleName);
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    // The set button: (false, the name); an empty field does nothing.
    void addHandleName();
    // The cancel button and Escape: (true, none).
    void cancelToAdd();

    QLabel *titleLabel() const { return m_titleLabel; }
    QLineEdit *handleNameField() const { return m_handleNameField; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *setButton() const { return m_setButton; }

    // Escape and the window's close button answer as the cancel button.
    void reject() override;

private:
    void viewDidLoad();

    QLabel *m_titleLabel;
    QLineEdit *m_handleNameField;
    QPushButton *m_cancelButton;
    QPushButton *m_setButton;
    Completion m_completion;
};
