/*
 * Shows two mute lists side by side, for user ids and for words, both built by buildList() from a
 * MuteList that groups a model with its widgets. Adding opens a sheet whose completion writes to
 * the model; removing passes the selected rows to it. The views are never updated directly: they
 * follow their models. The models have to exist before buildList() runs, and the buttons it makes
 * before they are bound or connected.
 */
#include "MuteViewController.h"

#include "Infrastructures/Logger.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "MuteAddViewController.h"
#include "MuteListModel.h"
#include "SettingsBinding.h"
#include "StoryBoards.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int paneWidth = 480;
constexpr int listHeight = 220;

} // namespace

MuteViewController::MuteViewController(QWidget *parent)
    : QWidget(parent)
{
    UserDefaults &defaults = UserDefaults::standard();
    m_muteUserIds.model = new MuteListModel(SettingsKeys::muteUserIds,
                                            QString::fromLatin1(SettingsKeys::muteUserIdEntryKey), defaults, this);
    m_muteWords.model =
        new MuteListModel(SettingsKeys::muteWords, QString::fromLatin1(SettingsKeys::muteWordEntryKey), defaults, this);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(buildList(m_muteUserIds, L10n::enableMuteUserIds(), QStringLiteral("MuteUserId")));
    layout->addWidget(buildList(m_muteWords, L10n::enableMuteWords(), QStringLiteral("MuteWord")));
    setMinimumWidth(paneWidth);

    SettingsBinding::bind(m_muteUserIds.enableButton, SettingsKeys::enableMuteUserIds, defaults);
    SettingsBinding::bind(m_muteWords.enableButton, SettingsKeys::enableMuteWords, defaults);
    connect(m_muteUserIds.addButton, &QPushButton::clicked, this, &MuteViewController::addMuteUserId);
    connect(m_muteWords.addButton, &QPushButton::clicked, this, &MuteViewController::addMuteWord);
}

MuteViewController::~MuteViewController()
{
    LOG_DEBUG("deinit");
}

MuteViewController &MuteViewController::shared()
{
    static MuteViewController *const pane =
        StoryboardScene::PreferenceWindowController::muteViewController.instantiate().release();
    return *pane;
}

QWidget *MuteViewController::buildList(MuteList &list, const QString &title, const QString &name)
{
    auto *column = new QWidget(this);
    list.enableButton = new QCheckBox(title);
    list.enableButton->setObjectName(QStringLiteral("enable") + name + QStringLiteral("Button"));
    list.view = new QListView;
    QString listName = name + QStringLiteral("List");
    // Gives "muteUserIdList" from "MuteUserId", while the buttons keep the capital after their
    // prefix, as in "addMuteUserIdButton".
    listName[0] = listName[0].toLower();
    list.view->setObjectName(listName);
    // Setting the model also creates the view's selection model, so the connections to
    // selectionModel() below have to come after this line.
    list.view->setModel(list.model);
    list.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.view->setUniformItemSizes(true);
    list.view->setFixedHeight(listHeight);
    list.addButton = new QPushButton(QStringLiteral("+"));
    list.addButton->setObjectName(QStringLiteral("add") + name + QStringLiteral("Button"));
    list.addButton->setToolTip(L10n::add());
    list.removeButton = new QPushButton(QStringLiteral("−"));
    list.removeButton->setObjectName(QStringLiteral("remove") + name + QStringLiteral("Button"));
    list.removeButton->setEnabled(false);
    for (QPushButton *button : {list.addButton, list.removeButton})
        button->setFixedWidth(button->sizeHint().height() + 8);

    QListView *view = list.view;
    QPushButton *removeButton = list.removeButton;
    const auto updateRemoveButton = [view, removeButton] {
        removeButton->setEnabled(view->selectionModel()->hasSelection());
    };
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, removeButton, updateRemoveButton);
    // A reset clears the selection without sending selectionChanged, so without this second
    // connection the button would stay enabled after a removal. The selection model connected to
    // the reset earlier, in setModel(), and is already empty when this runs.
    connect(list.model, &QAbstractItemModel::modelReset, removeButton, updateRemoveButton);
    // Holds a reference to the list, so callers have to pass one that lives as long as the
    // controller, as its two members do.
    connect(removeButton, &QPushButton::clicked, this, [&list] { removeSelectedEntries(list); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(list.addButton);
    buttons->addWidget(list.removeButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list.enableButton);
    layout->addWidget(list.view);
    layout->addLayout(buttons);
    return column;
}

void MuteViewController::addMuteUserId()
{
    presentMuteAddSheet(m_muteUserIds.model);
}

void MuteViewController::addMuteWord()
{
    presentMuteAddSheet(m_muteWords.model);
}

void MuteViewController::presentMuteAddSheet(MuteListModel *model)
{
    MuteAddViewController *sheet =
        StoryboardScene::PreferenceWindowController::muteAddViewController.instantiate().release();
    // The sheet comes without a parent. Attaching it to the top-level window makes that the window
    // it blocks; the flag is needed because setParent() would otherwise embed it as a plain child
    // widget.
    sheet->setParent(window(), Qt::Dialog);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on closing and the model belongs to the pane, so the completion
    // checks both before use.
    QPointer<MuteAddViewController> presented(sheet);
    QPointer<MuteListModel> list(model);
    sheet->setCompletion([presented, list](bool cancelled, const std::optional<QString> &value) {
        if (!cancelled && value && list)
            addMuteEntry(list, *value);
        // done() and not reject(): the sheet's reject() calls this completion again and would
        // never end.
        if (presented)
            presented->done(cancelled ? QDialog::Rejected : QDialog::Accepted);
    });
    // Returns at once; the outcome arrives later through the completion.
    sheet->open();
}

void MuteViewController::addMuteEntry(MuteListModel *model, const QString &value)
{
    model->addEntry(value);
}

void MuteViewController::removeSelectedEntries(const MuteList &list)
{
    // Row numbers are copied out before anything is removed, since a model reset makes the indexes
    // invalid.
    QList<int> rows;
    for (const QModelIndex &index : list.view->selectionModel()->selectedRows())
        rows.append(index.row());
    list.model->removeEntries(rows);
}
