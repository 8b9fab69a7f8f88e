// "Network diagnostics" in the Help menu: refused during a search, a report
// that arrives while the window stays responsive, a close during its search
// that waits for the worker before the dialog goes, and the search's
// progress with a Cancel that keeps what was found.

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <string>

#include "app/diagnose/cdiagnostics_dlg.h"
#include "app/main/csearch_dlg.h"
#include "gui_fixture.h"

namespace vistrel {
namespace {

TEST_F(MainWindowLab, NetworkDiagnosticsShowTheReportAndLetGoOfTheClientWhenClosed) {
    QAction* action = window->findChild<QAction*>("actionNetworkDiagnostics");
    ASSERT_NE(action, nullptr);
    // The camera without an address answers every pass; silent, searches end sooner.
    responder->SetSilent(6, true);
    QSignalSpy searched(window.get(), &CNodarisDlg::searchFinished);
    window->OnSearch();
    action->trigger();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back(),
              "Network diagnostics cannot run while a search or a network setup is running. "
              "Try again when it has finished.");
    EXPECT_EQ(window->findChild<CDiagnosticsDlg*>(), nullptr);
    emit window->WaitWindow()->cancelRequested();
    ASSERT_TRUE(searched.wait(15000));

    action->trigger();
    auto* dialog = window->findChild<CDiagnosticsDlg*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Running());
    EXPECT_TRUE(dialog->ReportText().startsWith("Looking at the network adapters"));
    QSignalSpy shown(dialog, &CDiagnosticsDlg::reportShown);
    ASSERT_TRUE(shown.wait(15000));
    const std::string report = dialog->ReportText().toStdString();
    for (const char* part : {"Adapter vb0 (ethernet, up): used by the search\n"
                             "  192.168.77.2/24, broadcast 192.168.77.255\n"
                             "  6 cameras answered, 6 of them outside its subnets\n",
                             "UDP port 51001 (replies): in use by this program's KDSP client "
                             "(not tested)\n",
                             "- 6 cameras answered on vb0 from outside its subnets"}) {
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    }
    SaveArtifact(dialog, "network-diagnostics.png");
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());

    // Closed during its search: the dialog stays until the search has let go
    // of the client, and the window's next search hears every camera.
    action->trigger();
    dialog = window->findChild<CDiagnosticsDlg*>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->ReportText(), "Stopping the search...");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    EXPECT_FALSE(dialog->Running());
    Search();
    EXPECT_EQ(window->PaneText(1), "Found: 6");
}

TEST_F(MainWindowLab, NetworkDiagnosticsShowTheSearchAsItGoesAndCancelKeepsWhatItFound) {
    // The camera without an address answers every pass, so all five run.
    window->findChild<QAction*>("actionNetworkDiagnostics")->trigger();
    auto* dialog = window->findChild<CDiagnosticsDlg*>();
    ASSERT_NE(dialog, nullptr);
    auto* progress = dialog->findChild<QProgressBar*>("progress");
    auto* progressText = dialog->findChild<QLabel*>("progressText");
    auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
    ASSERT_TRUE(progress && progressText && cancel);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    // The window's own thread keeps running while the search does.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progressText->text() == "Searching: pass 2 of 5, 7 camera(s) so far"; },
        10000))
        << progressText->text().toStdString();
    EXPECT_TRUE(dialog->Running());
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_GT(progress->value(), 0);
    EXPECT_GE(ticks, 10);
    SaveArtifact(dialog, "network-diagnostics-progress.png");

    QSignalSpy shown(dialog, &CDiagnosticsDlg::reportShown);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(progressText->text(), "Stopping the search...");
    ASSERT_TRUE(shown.wait(5000));
    // Cancel stops the search but not the dialog: the report says so.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->Running());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    const std::string report = dialog->ReportText().toStdString();
    EXPECT_NE(report.find("Adapter vb0 (ethernet, up): used by the search\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Search: cancelled\n"), std::string::npos) << report;
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
}  // namespace vistrel
