// Logging out of a main window: the session ends first, then the token and
// the sign-in window's web data go, then the window says so.

#include "MainViewHarness.h"

#include "Controllers/AuthWindowController/AuthWebProfile.h"
#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "L10n.h"

#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace {

using Harness = MainViewHarness;

// The signal handlers copy the harness's counters at the moment each signal arrives, so the order
// of the steps can be checked. Read only at the end, the counters would look the same if the web
// data had gone first.
TEST(MainViewLogoutTest, TheSessionEndsThenTheTokenAndTheWebDataGoThenTheWindowSaysSo)
{
    enum class Given { idle, connecting, connected };
    struct Case {
        const char *name;
        Given given;
        // How often the session must have been disconnected by the time the web data go. An
        // attempt still under way has to be ended too, so connecting expects 1 like connected, and
        // idle expects 0.
        int disconnects;
    };
    for (const Case &testCase : {Case{"connected", Given::connected, 1}, Case{"connecting", Given::connecting, 1},
                                 Case{"not connected", Given::idle, 0}}) {
        SCOPED_TRACE(testCase.name);
        FakeAuthManager account;
        int signInWindowsMade = 0;
        Harness harness(QSize(900, 600), [&](MainViewController::Services &services) {
            services.makeAuthWindowController = [&] {
                ++signInWindowsMade;
                return std::make_unique<AuthWindowController>(&account);
            };
        });
        if (testCase.given == Given::connected) {
            harness.connectTo();
        } else if (testCase.given == Given::connecting) {
            // Only the first call of a preparation is made, which raises the connecting flag and
            // leaves the connected flag down.
            harness.session->currentLive = Harness::makeLive();
            harness.view->nicoManagerWillPrepareLive(harness.session);
            Harness::settle();
        }
        ASSERT_EQ(harness.view->connectedToLive(), testCase.given == Given::connected);
        ASSERT_EQ(harness.view->connectingToLive(), testCase.given == Given::connecting);

        // What had happened when the web data went, and when the row came.
        struct Seen {
            int disconnects;
            int logouts;
            bool webDataCleared;
        };
        std::optional<Seen> atClearing;
        std::optional<Seen> atRow;
        const auto seen = [&](bool cleared) {
            return Seen{int(harness.session->disconnects.size()), harness.session->logoutCount, cleared};
        };
        const QMetaObject::Connection clearing = QObject::connect(
            &AuthWebProfile::shared(), &AuthWebProfile::profileReplaced, [&] { atClearing = seen(false); });
        CommentTableModel *model = harness.view->tableModel();
        QString rowText;
        const QMetaObject::Connection rows =
            QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int) {
                rowText = model->data(model->index(first, CommentTableColumn::comment)).toString();
                atRow = seen(atClearing.has_value());
            });

        harness.view->logout();
        // Checked without waiting, so the disconnect, the token's removal and the clearing must
        // all happen before logout() returns. The row comes later, which is why atRow is still
        // empty here and is waited for below.
        ASSERT_TRUE(atClearing) << "the sign-in window's web data are cleared at once";
        EXPECT_EQ(atClearing->disconnects, testCase.disconnects);
        EXPECT_EQ(atClearing->logouts, 1) << "the token is removed before";
        EXPECT_FALSE(atRow);
        ASSERT_TRUE(waitUntil([&] { return atRow.has_value(); }));
        EXPECT_EQ(rowText, L10n::logoutCompleted());
        EXPECT_TRUE(atRow->webDataCleared);
        EXPECT_EQ(signInWindowsMade, 1) << "made for the purpose when there was none";
        if (testCase.disconnects) {
            EXPECT_EQ(harness.session->disconnects.first(), NicoDisconnectContext::normal());
        }
        // The shared profile lives on into the next case, while this handler refers to locals of
        // the current one. Left connected, the next clearing would write to variables that no
        // longer exist.
        QObject::disconnect(clearing);
        QObject::disconnect(rows);
    }
}

} // namespace
