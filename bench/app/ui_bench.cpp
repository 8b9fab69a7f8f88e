// The main window searching 1024 simulated cameras: the longest stall of the
// UI thread during the search, and the time to sort the 1024 rows. Run inside
// the lab: scripts/lab-run env QT_QPA_PLATFORM=offscreen build/bin/ui_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>

#include "app/main/clist_server.h"
#include "app/main/cnodaris_dlg.h"
#include "camera_fleet.h"
#include "kdsp_responder.h"
#include "lab_network.h"

using namespace vistrel;

namespace {

// Answers every prompt the window raises without a user: the text goes to stderr and Show returns
// true, so an offscreen run never waits on a message box.
class SilentPrompter final : public IPrompter {
  public:
    bool Show(const std::string& text, const std::string&, Icon, Buttons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Exits with 2 rather than 1, which the set-up failures below use, when the lab's namespaces
    // are not available.
    if (!test::InLab()) {
        std::fprintf(stderr,
                     "run inside the lab: scripts/lab-run env QT_QPA_PLATFORM=offscreen "
                     "build/bin/ui_bench\n");
        return 2;
    }
    QApplication app(argc, argv);
    test::LabNetwork lab;
    const auto cams = lab.AddHost("uicams");
    const auto station = lab.AddHost("uistation");
    lab.Link(cams, "10.50.0.1/16", station, "192.168.91.2/24");
    std::string error;
    auto fleet = camsim::MakeQuickFleet(1024, "10.50.0.0/16", error);
    camsim::KdspResponder responder(*fleet);
    bool started = false;
    // The responder is started inside the cams namespace; only then does this process move into
    // the station namespace, from which the window searches. A failed start is reported after the
    // move.
    lab.RunIn(cams, [&] { started = responder.Start(error); });
    lab.Enter(station);
    if (!started) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    AppEnvironment env;
    env.langDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs";
    env.imagesDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Images";
    env.settingsPath = std::filesystem::temp_directory_path() / "vistrel-ui-bench.ini";
    // The search must not start on its own during Initialize, so it begins only at OnSearch below,
    // inside the timed span.
    env.searchAtStart = false;
    SilentPrompter prompter;
    AppSession session(env.timings);
    CNodarisDlg window(env, prompter, session);
    window.show();
    if (window.Initialize() != CNodarisDlg::InitResult::Ready) {
        return 1;
    }

    // A 5 ms heartbeat: the largest gap between beats is the longest stall.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 worstAt = 0;
    QTimer heartbeat;
    // worstAt keeps the start of the longest gap, the previous beat, counted from clock.start.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worstAt = last;
        }
        last = now;
    });
    QSignalSpy finished(&window, &CNodarisDlg::searchFinished);
    clock.start();
    heartbeat.start(5);
    window.OnSearch();
    // The wait's result is not checked: a search still running after 60 s is printed with searchMs
    // near 60000.
    finished.wait(60000);
    heartbeat.stop();
    const qint64 searchMs = clock.elapsed();

    QElapsedTimer sortClock;
    sortClock.start();
    // Two sorts, timed one after the other with restart: column 2 is reported as the IP sort,
    // column 0 as the model sort.
    window.List()->SortByColumn(2);
    const double sortIpMs = static_cast<double>(sortClock.nsecsElapsed()) / 1e6;
    sortClock.restart();
    window.List()->SortByColumn(0);
    const double sortModelMs = static_cast<double>(sortClock.nsecsElapsed()) / 1e6;

    std::printf(
        "rows listed: %d, search %lld ms, longest UI-thread stall %lld ms (from %lld ms "
        "after the search was asked for)\n",
        window.List()->Model()->rowCount(), static_cast<long long>(searchMs),
        static_cast<long long>(worst), static_cast<long long>(worstAt));
    std::printf("sort 1024 rows: by IP %.2f ms, by model %.2f ms\n", sortIpMs, sortModelMs);
    responder.Stop();
    return 0;
}
