/*
 * Builds a small window-modal dialog around one text field and turns its buttons into a single
 * callback. The set button passes the typed text on, while the cancel button, Escape and the close
 * button all report a cancellation. The dialog stays open after either, as closing is left to the
 * callback.
 */
#include "HandleNameAddViewController.h"

#include "Infrastructures/Logger.h"
#include "L10n.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

HandleNameAddViewController::HandleNameAddViewController(QWidget *parent)
    : QDialog(parent)
    , m_titleLabel(new QLabel(this))
    , m_handleNameField(new QLineEdit(this))
    , m_cancelButton(new QPushButton(this))
    , m_setButton(new QPushButton(this))
{
    // A sheet: it blocks only the window it is attached to.
    setWindowModality(Qt::WindowModal);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_handleNameField->setMinimumWidth(260);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
    buttons->addButton(m_setButton, QDialogButtonBox::AcceptRole);
    // Return in the field presses the set button.
    m_setButton->setDefault(true);
    // The buttons' own clicks are connected, not the box's accepted and rejected signals, so the
    // roles above only affect how the buttons are arranged.
    connect(m_cancelButton, &QPushButton::clicked, this, &HandleNameAddViewController::cancelToAdd);
    connect(m_setButton, &QPushButton::clicked, this, &HandleNameAddViewController::addHandleName);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_handleNameField);
    layout->addWidget(buttons);
    viewDidLoad();
}

HandleNameAddViewController::~HandleNameAddViewController()
{
    LOG_DEBUG(QStringLiteral("deinit"));
}

void HandleNameAddViewController::viewDidLoad()
{
    m_titleLabel->setText(L10n::setUpdateHandleName() + QStringLiteral(":"));
    m_cancelButton->setText(L10n::cancel());
    m_setButton->setText(L10n::set());
}

QString HandleNameAddViewController::handleName() const
{
    return m_handleNameField->text();
}

void HandleNameAddViewController::setHandleName(const QString &handleName)
{
    m_handleNameField->setText(handleName);
}

void HandleNameAddViewController::addHandleName()
{
    const QString name = handleName();
    // Only a truly empty text is refused; a single space counts as a name and is passed on.
    if (name.isEmpty() || !m_completion)
        return;
    m_completion(false, name);
}

void HandleNameAddViewController::cancelToAdd()
{
    if (m_completion)
        m_completion(true, std::nullopt);
}

// QDialog::reject() is deliberately not called: it would hide the dialog before the presenter has
// answered the cancellation.
void HandleNameAddViewController::reject()
{
    cancelToAdd();
}
