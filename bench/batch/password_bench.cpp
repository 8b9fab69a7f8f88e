// 1024 simulated cameras (plain and TLS, Basic and Digest) change their
// password in one run of the password dialog, offscreen. Reports the wall
// time against the slowest single camera, the peak threads, descriptors and
// resident memory of this process, and the longest stall of the UI thread.
// The cameras run in a separate simulator process, so the figures are this
// program's own; on a small machine both share the processors, and the CPU
// time of each is printed to show how much of the wall time that explains.
// Run inside the lab:
//   scripts/lab-run env QT_QPA_PLATFORM=offscreen build/bin/password_bench

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/camera_target.h"
#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/security/cchange_password_dlg.h"
#include "frontend/lang_ini.h"
#include "lab_network.h"
#include "platform/open_file_limit.h"
#include "process_peaks.h"
#include "security/password_change.h"

using namespace vistrel;

namespace {

constexpr int kCameras = 1024;
// index % 4 picks the kind through Tls and Digest: 0 plain Basic, 1 plain Digest, 2 TLS Basic, 3
// TLS Digest.
constexpr int kKinds = 4;  // plain Basic, plain Digest, TLS Basic, TLS Digest
constexpr const char* kOldPassword = "Bench-old-pw7";
constexpr const char* kNewPassword = "Bench-new-pw8";

class SilentPrompter final : public IPrompter {
  public:
    bool Show(const std::string& text, const std::string&, Icon, Buttons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return true;
    }
};

std::string CameraIp(int index) {
    return "10.60." + std::to_string(index / 200) + "." + std::to_string(10 + index % 200);
}

// True for kinds 2 and 3.
bool Tls(int index) {
    return index % kKinds >= 2;
}

// Odd indexes, kinds 1 and 3; since 4 is even, index % 2 equals (index % 4) % 2.
bool Digest(int index) {
    return index % 2 == 1;
}

// The batch cameras first, then one of each kind for the single runs.
std::string FleetJson() {
    // As 1024 is a multiple of 4, the extra cameras 1024 to 1027 come out as kinds 0 to 3 in
    // order. Each MAC is six fixed hex digits plus six from the index, 12 characters plus the
    // terminator in mac[13]; isAuth is "2" for Digest and "1" for Basic.
    std::string json = "{\"cameras\": [\n";
    for (int i = 0; i < kCameras + kKinds; ++i) {
        char mac[13];
        std::snprintf(mac, sizeof mac, "0A1B2C%06X", i);
        json += std::string(i == 0 ? "" : ",\n") + "{\"mac\": \"" + mac +
                "\", \"generation\": \"K\", \"model\": \"BENCH\", \"ip\": \"" + CameraIp(i) +
                "\", \"netmask\": \"255.255.0.0\", \"password\": \"" + kOldPassword +
                "\", \"isAuth\": \"" + (Digest(i) ? "2" : "1") + "\"" +
                (Tls(i) ? ", \"webMode\": 4, \"webHttpFlag\": 0, \"webHttpsFlag\": 1, "
                          "\"httpPort\": 443"
                        : "") +
                "}";
    }
    return json + "\n]}\n";
}

// Mirrors the web fields FleetJson gives the same index: TLS rows get web mode 4, HTTPS only and
// port 443; plain rows get HTTP and port 80.
DeviceRow RowOf(int index) {
    DeviceRow row{};
    row.packet.hdr.kind = 'K';
    ServerInfo& info = row.packet.info;
    inet_pton(AF_INET, CameraIp(index).c_str(), &info.ipAddress);
    info.modelType = 'A';
    info.replyMark = '3';
    info.webMode = Tls(index) ? 4 : 0;
    info.webHttpFlag = Tls(index) ? 0 : 1;
    info.webHttpsFlag = Tls(index) ? 1 : 0;
    info.httpPort = Tls(index) ? 443 : 80;
    SetFieldText(info.model, "BENCH");
    return row;
}

// One blocking TCP connect; true only when it succeeds, and the socket is closed either way.
bool Reachable(const std::string& ip, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool WaitForFleet() {
    // Up to 600 probes 100 ms apart, about 60 s. Only the first camera (port 80) and the last one
    // (index 1027, TLS, port 443) are probed.
    for (int attempt = 0; attempt < 600; ++attempt) {
        const int last = kCameras + kKinds - 1;
        if (Reachable(CameraIp(0), 80) && Reachable(CameraIp(last), Tls(last) ? 443 : 80)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// User and system time of the process whose id the file holds, from /proc.
double ProcessCpuSeconds(const std::string& pidPath) {
    // The pid is the one the shell wrote with echo $! when it started the simulator.
    std::string pid;
    std::ifstream(pidPath) >> pid;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses: utime is the 12th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counting from the field after the name as 1, the 12th and 13th are utime and stime in clock
    // ticks; their sum over _SC_CLK_TCK gives seconds.
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each kind of camera alone, through the same sequence the dialog's jobs run.
double SlowestSingleMs(std::mutex& tlsLock) {
    double slowest = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        const int index = kCameras + kind;
        CancelToken cancel;
        AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
        const auto start = std::chrono::steady_clock::now();
        const PasswordChangeResult result =
            ChangeCameraPassword(CgiCameraFrom(RowOf(index)),
                                 {"root", kOldPassword, kNewPassword, kNewPassword}, context);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("single camera (%s, %s): %s in %.1f ms\n", Tls(index) ? "TLS" : "plain",
                    Digest(index) ? "Digest" : "Basic", result.statusKey.c_str(), ms);
        slowest = std::max(slowest, ms);
    }
    return slowest;
}

// Opens the editor on row 0 of the given column, sets the text and presses Return to commit it. If
// the edit control is not a CMyEdit, nothing is typed.
void Type(CChangePasswordDlg& dialog, int column, const char* text) {
    dialog.Grid()->EditCell(0, column);
    auto* editor = qobject_cast<CMyEdit*>(dialog.Grid()->GetEditControl());
    if (editor != nullptr) {
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!test::InLab()) {
        std::fprintf(stderr,
                     "run inside the lab: scripts/lab-run env QT_QPA_PLATFORM=offscreen "
                     "build/bin/password_bench\n");
        return 2;
    }
    // Raised first, before the run opens its connections; the peak descriptor count printed below
    // shows how many it used.
    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    test::LabNetwork lab;
    const auto cams = lab.AddHost("pwcams");
    const auto station = lab.AddHost("pwstation");
    lab.Link(cams, "10.60.0.1/16", station, "192.168.93.2/24");
    const std::string fleetPath =
        (std::filesystem::temp_directory_path() / "vistrel-password-bench.json").string();
    // The simulator reads this file through --config.
    std::ofstream(fleetPath) << FleetJson();
    const std::string pidPath = fleetPath + ".pid";
    // Through the simulator's end of the link as a gateway: the station then
    // keeps one neighbour entry instead of overflowing its table with 1028.
    if (lab.Exec(station, "ip route add 10.60.0.1/32 dev vb0") != 0 ||
        lab.Exec(station, "ip route add 10.60.0.0/16 via 10.60.0.1 dev vb0") != 0 ||
        lab.Exec(cams, "ip route add 192.168.93.0/24 dev va0") != 0 ||
        lab.Exec(cams, "sh -c '" VISTREL_CAMSIM_PATH " --config " + fleetPath +
                           " --web --hold-addresses va0 >/dev/null 2>&1 & echo $! > " + pidPath +
                           "'") != 0) {
        // The simulator is started in the background with & and its pid written by echo, so that
        // command returns at once; whether the cameras really answer is checked by WaitForFleet.
        std::fprintf(stderr, "lab set-up failed\n");
        return 1;
    }
    // From here the connections, both the single runs and the dialog's, leave from the station
    // namespace.
    lab.Enter(station);
    if (!WaitForFleet()) {
        std::fprintf(stderr, "the simulated cameras did not come up\n");
        return 1;
    }

    std::mutex tlsLock;
    // Run before the dialog exists, so the four single timings do not share the machine with the
    // batch.
    const double slowestSingleMs = SlowestSingleMs(tlsLock);

    CLangIni lang;
    lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
    SilentPrompter prompter;
    std::vector<DeviceRow> rows;
    // Only cameras 0 to 1023 become rows, in index order, so a row number maps back to
    // CameraIp(row).
    for (int i = 0; i < kCameras; ++i) {
        rows.push_back(RowOf(i));
    }
    CChangePasswordDlg dialog({lang, prompter, JobAccess{tlsLock}}, std::move(rows));
    dialog.show();
    // The credentials are typed into row 0 only; row 0 is then selected before OnApplyToAll is
    // called.
    Type(dialog, CChangePasswordDlg::kAdminId, "root");
    Type(dialog, CChangePasswordDlg::kOldPassword, kOldPassword);
    Type(dialog, CChangePasswordDlg::kNewPassword, kNewPassword);
    Type(dialog, CChangePasswordDlg::kConfirmPassword, kNewPassword);
    dialog.Grid()->selectionModel()->select(
        dialog.Grid()->Model()->index(0, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.OnApplyToAll();

    // A 5 ms heartbeat: the largest gap between beats is the longest stall.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 worstAt = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worstAt = last;
        }
        last = now;
    });
    int succeeded = 0;
    qint64 lastRowMs = 0;
    // lastRowMs ends as the time of the last finished row. A failed row prints its address and the
    // status cell's tooltip.
    QObject::connect(&dialog, &CBatchGridDlg::rowFinished, [&](int row, RowOutcome outcome) {
        lastRowMs = clock.elapsed();
        if (outcome == RowOutcome::kSucceeded) {
            ++succeeded;
            return;
        }
        const QModelIndex status = dialog.Grid()->Model()->index(row, CChangePasswordDlg::kStatus);
        std::fprintf(stderr, "row %d (%s): %s\n", row, CameraIp(row).c_str(),
                     status.data(Qt::ToolTipRole).toString().toUtf8().constData());
    });
    QSignalSpy finished(&dialog, &CBatchGridDlg::runFinished);
    bench::PeakSampler sampler;
    clock.start();
    heartbeat.start(5);
    dialog.OnChangePassword();
    // How long OnChangePassword itself held the UI thread before returning.
    const qint64 startedMs = clock.elapsed();
    // The wait's result is not checked; a run that times out shows as fewer than 1024 OK and an
    // exit status of 1.
    finished.wait(120000);
    const qint64 wallMs = clock.elapsed();
    heartbeat.stop();
    sampler.Stop();

    // VmHWM is the process's peak resident set in kB from /proc; dividing by 1024 gives MB.
    const long rssKb = bench::StatusValue("VmHWM:");
    // For example, 3000 ms of wall time against a slowest single camera of 150 ms prints 20.00.
    std::printf("%d cameras: %d OK in %lld ms (%.2f x the slowest single camera, %.1f ms)\n",
                kCameras, succeeded, static_cast<long long>(wallMs),
                static_cast<double>(wallMs) / slowestSingleMs, slowestSingleMs);
    std::printf("peak threads %ld, peak descriptors %ld, peak RSS %.1f MB\n", sampler.PeakThreads(),
                sampler.PeakFds(), static_cast<double>(rssKb) / 1024.0);
    std::printf(
        "longest UI-thread stall %lld ms, from %lld ms (starting the run took %lld ms; last row "
        "at %lld ms)\n",
        static_cast<long long>(worst), static_cast<long long>(worstAt),
        static_cast<long long>(startedMs), static_cast<long long>(lastRowMs));
    std::printf("CPU time: this process %.1f s, the simulator %.1f s\n", bench::CpuSeconds(),
                ProcessCpuSeconds(pidPath));
    // The kill runs in the cams namespace, where the simulator was started, using the pid it
    // wrote.
    lab.Exec(cams, "sh -c 'kill $(cat " + pidPath + ")'");
    std::filesystem::remove(pidPath);
    std::filesystem::remove(fleetPath);
    // Succeeds only when every one of the 1024 rows reported kSucceeded.
    return succeeded == kCameras ? 0 : 1;
}
