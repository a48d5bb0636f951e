#pragma once

#include <QWidget>

class MuteListModel;
class QCheckBox;
class QListView;
class QPushButton;

// The Mute pane of the preference window: the muted user ids and the muted
// words, each list with its on/off switch, an add button that opens the
// add sheet and a remove button for the selected entries. Everything is
// written to the user-defaults store at once ("MuteUserIds", "MuteWords",
// "EnableMuteUserIds", "EnableMuteWords"); entries are kept as typed, and
// the same value added twice is listed twice.
class MuteViewController : public QWidget
{
    Q_OBJECT
public:
    explicit MuteViewController(QWidget *parent = nullptr);
    ~MuteViewController() override;

    // The one pane of the application, made from its scene on first use.
    static MuteViewController &shared();

    void addMuteUserId();
    void addMuteWord();

private:
    struct MuteList {
        QCheckBox *enableButton = nullptr;
        MuteListModel *model = nullptr;
        QListView *view = nullptr;
        QPushButton *addButton = nullptr;
        QPushButton *removeButton = nullptr;
    };

    // `name` names the list's widgets: "MuteUserId" gives enableMuteUserIdButton,
    // muteUserIdList, addMuteUserIdButton and removeMuteUserIdButton.
    QWidget *buildList(MuteList &list, const QString &title, const QString &name);
    void presentMuteAddSheet(MuteListModel *model);
    static void addMuteEntry(MuteListModel *model, const QString &value);
    static void removeSelectedEntries(const MuteList &list);

    MuteList m_muteUserIds;
    MuteList m_muteWords;
};
