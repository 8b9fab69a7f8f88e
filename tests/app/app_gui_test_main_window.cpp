// The main window's list, search, counters and commands against simulated
// cameras in the lab, on the offscreen platform.

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "app/grid/cbatch_grid_dlg.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/main/csearch_dlg.h"
#include "discovery/device_row_format.h"
#include "gui_fixture.h"

namespace vistrel {
namespace {

// These tests drive the main window (CNodarisDlg) through the MainWindowLab fixture, which
// provides a simulated responder, the application session, a prompter that records every message
// and caption, and helpers such as Search, Cell, Select and DisplayRowOf. Replies flow from the
// responder into the session's row table and then into the list model, and the tests read cells
// back by MAC and column (1 MAC, 2 address, 5 port, 7 status). Replies arrive on other threads, so
// some checks wait on searchFinished or progressShown, or poll with qWaitFor under a time limit.
// Most tests begin with a full search.
TEST_F(MainWindowLab, SearchFillsTheListCountersAndWaitWindow) {
    // A camera without an address is never in the key list and answers every
    // pass; without it the second pass is silent and ends the search.
    responder->SetSilent(6, true);
    // The reports are collected in order, and grabbed limits the screenshot to the first report,
    // while the wait window must still be showing.
    std::vector<int> progress;
    bool grabbed = false;
    QObject::connect(window.get(), &CNodarisDlg::progressShown, [&](int p) {
        progress.push_back(p);
        if (!grabbed) {
            grabbed = true;
            EXPECT_TRUE(window->WaitWindow()->isVisible());
            SaveArtifact(window->WaitWindow(), "wait-window.png");
        }
    });
    Search();
    // The whole sequence is compared, so a missing, extra or reordered report fails the test.
    EXPECT_EQ(progress, (std::vector<int>{16, 32, 100}));
    EXPECT_FALSE(window->WaitWindow()->isVisible());
    // Six rows with responder 6 silenced; in the other tests the lab lists seven.
    ASSERT_EQ(Model()->rowCount(), 6);
    EXPECT_EQ(window->PaneText(0), "Total: 6");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    // A camera that never answered gets no row, so it is not counted as timed out. Compare
    // ASilentCameraTimesOut, where the camera is already known.
    EXPECT_EQ(window->PaneText(2), "Timed out: 0");
    EXPECT_EQ(Cell("0A1B2C000001", 0), "OLD-I");
    EXPECT_EQ(Cell("0A1B2C000001", 6), "Version under 4.09");
    EXPECT_EQ(Cell("0A1B2C000002", 7), "Found (W)");
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Found");
    EXPECT_EQ(Cell("0A1B2C000003", 5), "443");
    EXPECT_EQ(window->WaitWindow()->CountText(), "6 camera(s) found");
    SaveArtifact(window.get(), "main-window.png");
}

TEST_F(MainWindowLab, CancelEndsTheSearchEarly) {
    responder->SetSilent(0, true);
    std::vector<int> progress;
    QObject::connect(window.get(), &CNodarisDlg::progressShown,
                     [&](int p) { progress.push_back(p); });
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    // OnSearch returns before the search ends, so the test waits for the first progress report
    // instead of calling Search().
    window->OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 5000));
    emit window->WaitWindow()->cancelRequested();
    ASSERT_TRUE(finished.wait(2000));
    // The last report stays at the first pass's value, so no pass ran after the cancel.
    EXPECT_EQ(progress.back(), 16);
    EXPECT_TRUE(window->CommandsEnabled());
}

TEST_F(MainWindowLab, TheApplicationsSessionOutlivesTheWindow) {
    Search();
    const size_t found = session.Kdsp().Rows().Size();
    ASSERT_GT(found, 0u);
    // Destroying the window must leave the session's search and row table working on their own.
    window.reset();
    // Still receiving, and reporting to nobody.
    session.Kdsp().Rows().Clear();
    ASSERT_TRUE(session.Kdsp().Search().StartFullSearch());
    session.Kdsp().Search().Wait();
    // A second full search, run straight on the session, stores as many rows as before.
    EXPECT_EQ(session.Kdsp().Rows().Size(), found);
}

TEST_F(MainWindowLab, SortFlipsOnEveryClickAndRowsAlternate) {
    window->List()->SortByColumn(2);  // an empty list only drops the mark
    // Sorting an empty list leaves no sort column (-1).
    EXPECT_EQ(window->List()->SortColumn(), -1);
    Search();
    QHeaderView* header = window->List()->horizontalHeader();
    emit header->sectionClicked(2);
    EXPECT_TRUE(window->List()->Ascending());
    // The camera without an address sorts by the link-local address it shows.
    const QStringList ascending = {"10.20.0.2",  "10.20.0.9",   "10.20.0.11", "10.20.0.21",
                                   "10.20.0.22", "10.20.0.100", "169.254.3.4"};
    ASSERT_EQ(Model()->rowCount(), ascending.size());
    for (int r = 0; r < ascending.size(); ++r) {
        EXPECT_EQ(Model()->CellText(r, 2), ascending[r]) << r;
    }
    // A second click on the same column flips to descending, so the link-local address and then
    // .100 come first.
    emit header->sectionClicked(2);
    EXPECT_EQ(Model()->CellText(0, 2), "169.254.3.4");
    EXPECT_EQ(Model()->CellText(1, 2), "10.20.0.100");
    // Clicking a different column starts again at ascending and moves the indicator.
    emit header->sectionClicked(0);
    EXPECT_TRUE(window->List()->Ascending());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // Background colours alternate by display row: rows 0 and 2 are tinted and row 1 is white.
    EXPECT_EQ(Model()->data(Model()->index(0, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(220, 227, 255));
    EXPECT_EQ(Model()->data(Model()->index(1, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(Qt::white));
    EXPECT_EQ(Model()->data(Model()->index(2, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(220, 227, 255));
}

TEST_F(MainWindowLab, ASilentCameraTimesOut) {
    Search();
    // The first search made this camera a known row, so silencing it now marks the row Timed out
    // instead of dropping it. Total stays 7, Found falls to 6.
    responder->SetSilent(1, true);
    Search();
    EXPECT_EQ(Cell("0A1B2C000002", 7), "Timed out");
    EXPECT_EQ(window->PaneText(0), "Total: 7");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    EXPECT_EQ(window->PaneText(2), "Timed out: 1");
}

TEST_F(MainWindowLab, ARefusedPasswordMarksTheRowAndAddsUnknownCameras) {
    Search();
    const DeviceRow yard = Model()->RowAt(DisplayRowOf("0A1B2C000003"));
    // A refusal updates only the status of the row it matches. The address column keeps its value.
    SendWrongPassword(yard);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell("0A1B2C000003", 7) == "Authentication failed"; }, 3000));
    EXPECT_EQ(Cell("0A1B2C000003", 2), "10.20.0.100");

    // After Clear the camera is unknown, so the same refusal has to create a new row.
    window->OnClear();
    ASSERT_EQ(Model()->rowCount(), 0);
    SendWrongPassword(yard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 1; }, 3000));
    EXPECT_EQ(Model()->CellText(0, 7), "Authentication failed");
}

TEST_F(MainWindowLab, HomePagesOpenWithTheirSchemeAndAskForSixOrMore) {
    UrlCatcher catcher;
    // The handlers route http and https opens to the catcher, so no browser is needed and the URLs
    // can be compared.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    Search();
    window->OnHomePage();
    EXPECT_EQ(prompter.shown.back(), "Select a camera in the list first.");

    Select(
        {DisplayRowOf("0A1B2C000003"), DisplayRowOf("0A1B2C000006"), DisplayRowOf("0A1B2C000007")});
    window->OnHomePage();
    // Three cameras are selected but only two URLs are expected, each with its own scheme and
    // port.
    EXPECT_EQ(catcher.urls,
              (std::vector<QString>{"https://10.20.0.100:443", "http://10.20.0.22:8080"}));

    catcher.urls.clear();
    window->List()->selectAll();
    // With all seven rows selected, six pages would open, which triggers the question. Declining
    // opens none.
    prompter.answer = false;
    window->OnHomePage();
    EXPECT_EQ(prompter.shown.back(), "Six or more home pages will open. Open them all?");
    EXPECT_TRUE(catcher.urls.empty());
    prompter.answer = true;
    window->OnHomePage();
    EXPECT_EQ(catcher.urls.size(), 6u);  // the camera without an address is skipped
    // The handlers are removed so that later tests see the platform's default URL handling.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(MainWindowLab, ClearEmptiesTheListAndTheReplyTable) {
    Search();
    window->OnClear();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(window->PaneText(0), "Total: 0");
    EXPECT_EQ(window->Rows().Size(), 0u);
    Search();
    // Seven rows and "7 camera(s) found" show that nothing from the cleared search carried over.
    EXPECT_EQ(Model()->rowCount(), 7);
    EXPECT_EQ(window->WaitWindow()->CountText(), "7 camera(s) found");
}

TEST_F(MainWindowLab, ContextMenuOffersSetupForSelectedCameras) {
    Search();
    Select({DisplayRowOf("0A1B2C000004")});
    // The check is queued before the emit so that it runs while the popup is open. It closes the
    // menu, which lets the emit return.
    QTimer::singleShot(0, [] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // With camera 000004 selected, the reduced menu offers only Setup Product IP.
        EXPECT_EQ(menu->objectName(), "reducedMenu");
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), "Setup Product IP");
        menu->close();
    });
    emit window->List()->customContextMenuRequested(QPoint(5, 5));
}

TEST_F(MainWindowLab, BatchCommandsSitInTheCameraMenuAndTheFullContextMenu) {
    Search();
    // The first menu-bar entry is the camera menu. Actions are looked up by object name.
    QMenu* camera = window->menuBar()->actions().front()->menu();
    ASSERT_NE(camera, nullptr);
    for (const auto& [name, text] : {std::pair{"actionChangePassword", "Change Password"},
                                     std::pair{"actionSetWebPort", "Set HTTP/HTTPS"}}) {
        auto* action = window->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->text(), text);
        EXPECT_TRUE(camera->actions().contains(action)) << name;
    }
    Select({DisplayRowOf("0A1B2C000005")});
    QStringList offered;
    QString menuName;
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menuName = menu->objectName();
        for (const QAction* action : menu->actions()) {
            offered.push_back(action->text());
        }
        menu->close();
    });
    emit window->List()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(menuName, "fullMenu");
    EXPECT_EQ(offered, QStringList({"Setup Product IP", "Change Password", "Set HTTP/HTTPS"}));
}

TEST_F(MainWindowLab, BatchDialogsTakeTheSelectedCamerasInListOrder) {
    Search();
    QStringList titles, macs, gridMacs;
    // The hook stands in for showing the dialog and records its title, its camera list and its
    // grid MACs.
    window->execBatchDialog = [&](CBatchGridDlg& dialog) {
        titles.push_back(dialog.windowTitle());
        for (const DeviceRow& row : dialog.Cameras()) {
            macs.push_back(QString::fromStdString(MacText(row.packet.info)));
        }
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            gridMacs.push_back(dialog.Grid()->GetItemText(row, CBatchGridDlg::kMac));
        }
    };
    auto* changePassword = window->findChild<QAction*>("actionChangePassword");
    auto* setWebPort = window->findChild<QAction*>("actionSetWebPort");
    // With nothing selected, the command shows the prompt and opens no dialog.
    window->List()->clearSelection();
    changePassword->trigger();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back(), "Select a camera in the list first.");
    EXPECT_TRUE(titles.empty());

    // By address, the list order is not the order the cameras answered in.
    emit window->List()->horizontalHeader()->sectionClicked(2);
    Select(
        {DisplayRowOf("0A1B2C000003"), DisplayRowOf("0A1B2C000001"), DisplayRowOf("0A1B2C000002")});
    const QStringList listed = SelectedMacs();
    changePassword->trigger();
    setWebPort->trigger();
    EXPECT_EQ(titles, QStringList({"Change Password", "HTTP/HTTPS Settings"}));
    // Each of the two dialogs appends the same MACs in list order, hence listed twice.
    EXPECT_EQ(macs, listed + listed);
    EXPECT_EQ(gridMacs, listed + listed);
}

TEST_F(MainWindowLab, SortOrderArrowAndSelectionSurviveASearchAndARefresh) {
    Search();
    QHeaderView* header = window->List()->horizontalHeader();
    emit header->sectionClicked(2);
    const int k5 = DisplayRowOf("0A1B2C000005");
    Select({k5});
    // The current index is set as well, so the test can check that it follows the camera after the
    // refresh.
    window->List()->setCurrentIndex(Model()->index(k5, 0));
    const QStringList sorted = Column(2);

    Search();
    EXPECT_EQ(Column(2), sorted);
    EXPECT_EQ(SelectedMacs(), QStringList{"0A1B2C000005"});

    // The change moves the camera within the sorted list; the refresh keeps it selected.
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.0.50", "admin");
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    // Compared with the earlier ascending list, .21 is gone and .50 sits between .22 and .100, so
    // camera 000005 moved within the sorted order.
    EXPECT_EQ(Column(2), (QStringList{"10.20.0.2", "10.20.0.9", "10.20.0.11", "10.20.0.22",
                                      "10.20.0.50", "10.20.0.100", "169.254.3.4"}));
    EXPECT_EQ(SelectedMacs(), QStringList{"0A1B2C000005"});
    EXPECT_EQ(Model()->CellText(window->List()->currentIndex().row(), 1), "0A1B2C000005");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(MainWindowLab, CountersAgreeWithTheRowsAfterARefusedPassword) {
    Search();
    const DeviceRow yard = Model()->RowAt(DisplayRowOf("0A1B2C000003"));
    Select({DisplayRowOf("0A1B2C000005")});
    // A wrong password makes the camera refuse the change. The refresh still runs.
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.9", "wrong");
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    ASSERT_EQ(Cell("0A1B2C000005", 7), "Authentication failed");
    // The refused row stays listed and counts in Total, but in neither Found nor Timed out (7 = 6
    // + 0 + 1 refused).
    ASSERT_EQ(Model()->rowCount(), 7);
    EXPECT_EQ(window->PaneText(0), "Total: 7");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    EXPECT_EQ(window->PaneText(2), "Timed out: 0");

    // A refusal from a camera that is not listed adds a row, counted at once.
    window->OnClear();
    SendWrongPassword(yard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 1; }, 3000));
    // The new row is counted as soon as it appears: Total 1, Found 0.
    EXPECT_EQ(window->PaneText(0), "Total: 1");
    EXPECT_EQ(window->PaneText(1), "Found: 0");
}

TEST_F(MainWindowLab, ReceptionGoesOnWhileTheWindowIsBusy) {
    Search();
    const DeviceRow k5 = Model()->RowAt(DisplayRowOf("0A1B2C000005"));
    int storedWhileBusy = -1;
    // The lambda runs on the UI thread and sleeps there, so the window cannot process any events
    // until it returns.
    QTimer::singleShot(0, window.get(), [&] {
        // The set reply is answered ahead of every search reply (one socket each way).
        SendWrongPassword(k5);
        window->OnSearch();
        // The UI thread is held: only the receive and search threads can work now.
        const int before = window->Client().StoredCount();
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        const auto giveUp = busyUntil + std::chrono::seconds(8);
        auto now = std::chrono::steady_clock::now();
        // The UI thread is held for at least 2 s, and after that until seven more replies are
        // stored, giving up 10 s after the start.
        while (now < giveUp && (now < busyUntil || window->Client().StoredCount() - before < 7)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = std::chrono::steady_clock::now();
        }
        storedWhileBusy = window->Client().StoredCount() - before;
    });
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    // The 20 s limit covers the hold of up to 10 s plus the search itself.
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_GE(storedWhileBusy, 7);
    ASSERT_EQ(Model()->rowCount(), 7);
    // Six found statuses and the refusal on 000005 show that the search replies did not replace
    // the earlier refusal.
    EXPECT_EQ(Column(7).count("Found") + Column(7).count("Found (W)"), 6);
    EXPECT_EQ(Cell("0A1B2C000005", 7), "Authentication failed");
    EXPECT_EQ(window->PaneText(0), "Total: 7");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    EXPECT_EQ(window->PaneText(2), "Timed out: 0");
}

TEST_F(MainWindowLab, AHomePageWithoutABrowserIsReported) {
    Search();
    // The offscreen platform starts no browser.
    Select({DisplayRowOf("0A1B2C000003"), DisplayRowOf("0A1B2C000006")});
    window->OnHomePage();
    ASSERT_FALSE(prompter.shown.empty());
    // The error names the first page that failed to open.
    EXPECT_EQ(prompter.shown.back(),
              "No web browser could be started to open https://10.20.0.100:443.");
    EXPECT_EQ(prompter.captions.back(), "Error");
    // Two pages were selected, but the failure is reported only once.
    EXPECT_EQ(prompter.shown.size(), 1u);  // once, not once per page
}

TEST_F(MainWindowLab, TheCameraMenuQuitsWithCtrlQ) {
    auto* quit = window->findChild<QAction*>("actionQuit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* camera = window->menuBar()->actions().front()->menu();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->actions().contains(quit));
    quit->trigger();
    // Triggering Quit hides the window.
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace vistrel
