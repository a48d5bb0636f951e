#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet in which the user types one user id or one word to mute. It
// decides nothing itself: Add with a value and Cancel hand over to
// `completion`, whose presenter adds the entry and dismisses the sheet.
// Add with nothing typed does nothing and the sheet stays open.
class MuteAddViewController : public QDialog
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool cancelled, const std::optional<QString> &value)>;

    explicit MuteAddViewController(QWidget *parent = nullptr);
    ~MuteAddViewController() override;

    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // What the entry field holds; nothing until the user has typed.
    std::optional<QString> muteValue() const { return m_muteValue; }

    // Escape and closing the sheet count as Cancel.
    void reject() override;

private:
    void addMute();
    void cancelAddMute();

    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_valueField = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_addButton = nullptr;
    std::optional<QString> m_muteValue;
    Completion m_completion;
};
