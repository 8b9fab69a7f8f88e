// The main window on the demo fleet after a search and one refused password:
// what the list, its marks and the counters show. With VISTREL_SCREENSHOT_DIR
// set, the window is also saved there as main-window.png for the README:
//   scripts/lab-run env VISTREL_SCREENSHOT_DIR=$PWD/docs build/bin/app_gui_tests
//       --gtest_filter='DemoWindowLab.*'

#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/main/csearch_dlg.h"
#include "camera_fleet.h"
#include "discovery/kdsp_requests.h"
#include "gui_fixture.h"

namespace vistrel {
namespace {

class DemoWindowLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("shotcams");
        station = lab.AddHost("shotstation");
        lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        std::string error;
        auto fleet = camsim::ReadFleetFile(VISTREL_SOURCE_DIR "/data/demo-cameras.json", error);
        ASSERT_TRUE(fleet) << error;
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
        lab.Enter(station);
        window = std::make_unique<CNodarisDlg>(TestEnvironment(), prompter, session);
        window->show();
        ASSERT_EQ(window->Initialize(), CNodarisDlg::InitResult::Ready);
    }
    void TearDown() override {
        window.reset();
        if (responder) {
            responder->Stop();
        }
    }

    int DisplayRowOf(const char* mac) const {
        const DeviceTableModel* model = window->List()->Model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->CellText(r, 1) == mac) {
                return r;
            }
        }
        return -1;
    }
    QString Cell(const char* mac, int column) const {
        const int row = DisplayRowOf(mac);
        return row < 0 ? "not listed" : window->List()->Model()->CellText(row, column);
    }

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
    RecordingPrompter prompter;
    AppSession session{TestTimings()};
    std::unique_ptr<CNodarisDlg> window;
};

TEST_F(DemoWindowLab, ListsTheDemoFleetWithItsMarksAndCounters) {
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->OnSearch();
    ASSERT_TRUE(finished.wait(15000));
    const DeviceTableModel* model = window->List()->Model();
    ASSERT_EQ(model->rowCount(), 16);
    // A set request with a wrong password marks its camera, as a mistyped one would.
    const DeviceRow entrance = model->RowAt(DisplayRowOf("0A1B2C100009"));
    const char generation = Generation(entrance.packet.hdr);
    ASSERT_GT(
        window->Client().SendSetRequest(window->Sockets().socket(0), generation, 1, 0, "wrong",
                                        BuildSetPayload(generation, entrance.packet.info, 0)),
        0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell("0A1B2C100009", 7) == "Authentication failed"; }, 3000));
    window->List()->SortByColumn(1);

    EXPECT_EQ(window->PaneText(0), "Total: 16");
    EXPECT_EQ(window->PaneText(1), "Found: 15");
    EXPECT_EQ(window->PaneText(2), "Timed out: 0");
    EXPECT_EQ(model->CellText(0, 1), "0A1B2C100001");
    EXPECT_EQ(model->CellText(0, 6), "Version under 4.09");
    // Wireless cameras carry the mark; the one without an address shows its
    // link-local one.
    EXPECT_EQ(Cell("0A1B2C100003", 7), "Found (W)");
    EXPECT_EQ(Cell("0A1B2C100006", 7), "Found (W)");
    EXPECT_EQ(Cell("0A1B2C100007", 7), "Found");
    EXPECT_EQ(Cell("0A1B2C100008", 2), "169.254.10.20");
    EXPECT_FALSE(window->WaitWindow()->isVisible());

    if (const char* dir = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        const QString path = QString(dir) + "/main-window.png";
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace vistrel
