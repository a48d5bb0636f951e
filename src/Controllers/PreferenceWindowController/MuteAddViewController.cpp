/*
 * Collects one typed value and reports the outcome through m_completion. Typing updates
 * m_muteValue, Add passes it on, and Cancel, Escape and closing report a cancellation without a
 * value. None of these paths closes the dialog, so the completion has to do that.
 */
#include "MuteAddViewController.h"

#include "Infrastructures/Logger.h"
#include "L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MuteAddViewController::MuteAddViewController(QWidget *parent)
    : QDialog(parent)
{
    // A sheet: it blocks only the window it is attached to.
    setWindowModality(Qt::WindowModal);

    m_titleLabel = new QLabel(L10n::enterMuteUserIdWord() + QLatin1Char(':'));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_valueField = new QLineEdit;
    m_valueField->setObjectName(QStringLiteral("muteValueField"));
    m_valueField->setMinimumWidth(260);
    m_cancelButton = new QPushButton(L10n::cancel());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Dialog buttons become the default when focused unless this is off; Enter thus keeps meaning
    // Add.
    m_cancelButton->setAutoDefault(false);
    m_addButton = new QPushButton(L10n::add());
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setDefault(true);

    connect(m_valueField, &QLineEdit::textEdited, this, [this](const QString &text) { m_muteValue = text; });
    connect(m_addButton, &QPushButton::clicked, this, &MuteAddViewController::addMute);
    connect(m_cancelButton, &QPushButton::clicked, this, &MuteAddViewController::cancelAddMute);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_addButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_valueField);
    layout->addLayout(buttons);
}

MuteAddViewController::~MuteAddViewController()
{
    LOG_DEBUG(QString());
}

// The base method is not called, because it would hide the sheet before its presenter had been
// told.
void MuteAddViewController::reject()
{
    cancelAddMute();
}

void MuteAddViewController::addMute()
{
    // A field never touched and one typed in and then cleared both end up as an empty string here.
    const QString value = m_muteValue.value_or(QString());
    if (value.isEmpty())
        return;
    if (m_completion)
        m_completion(false, value);
}

void MuteAddViewController::cancelAddMute()
{
    if (m_completion)
        m_completion(true, std::nullopt);
}
