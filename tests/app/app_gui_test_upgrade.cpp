// The upgrade dialog: its grid and texts, the password rule of its actions,
// the start checks, the folder and option questions, and a version run
// against cameras scripted in this process, on the offscreen platform.

#include <arpa/inet.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/upgrade/cupgrade_dlg.h"
#include "batch_dialog_fixture.h"
#include "fake_clock.h"
#include "http/http_stream.h"

namespace vistrel {
namespace {

using test::BatchDialogTest;
using Column = CUpgradeDlg::Column;

// A camera's web server in this process: pages by target, or by path
// without the query, 404 for the rest, or 401 for every page. It can hold
// its answers, or those of one path, until released.
class ScriptedCamera {
  public:
    // The page's body for this target; none: the page is missing.
    using Page = std::function<std::optional<std::string>(const std::string& target)>;
    // A fixed body for this key, whatever target reaches it.
    void Serve(const std::string& path, std::string body) {
        Serve(path, [body = std::move(body)](const std::string&) { return body; });
    }
    // A key with a query matches only that exact target, and a key without one matches any query
    // on its path, because Answer tries the full target first. Serving the same key again replaces
    // the earlier page.
    void Serve(const std::string& path, Page page) { pages_[path] = std::move(page); }
    // The page function still runs before the 401 is chosen, so counters and flags inside it still
    // change.
    void RefuseEveryone() { refuse_ = true; }
    // With no path every request waits; with a path only requests for that path wait and the rest
    // pass. A new Hold replaces the held path.
    void Hold(std::string path = "") {
        std::lock_guard lock(mutex_);
        held_ = true;
        heldPath_ = std::move(path);
    }
    // Wakes every waiting request; each one checks held_ again under the mutex.
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    // Parses the request line: for "GET /a?b HTTP/1.1", start follows the first space, the target
    // runs to the next space ("/a?b") and the path drops the query ("/a"). It may block while
    // held, then returns a whole response with Content-Length and Connection: close.
    std::string Answer(const std::string& request) {
        const size_t start = request.find(' ') + 1;
        const std::string target = request.substr(start, request.find(' ', start) - start);
        const std::string path = target.substr(0, target.find('?'));
        {
            std::unique_lock lock(mutex_);
            // The target is recorded before the wait, so Targets already lists a request that is
            // held.
            targets_.push_back(target);
            // Held requests wait here; with a held path, a request for any other path passes at
            // once.
            released_.wait(lock,
                           [&] { return !held_ || (!heldPath_.empty() && heldPath_ != path); });
        }
        // Exact target first, then the path without its query.
        auto page = pages_.find(target);
        if (page == pages_.end()) {
            page = pages_.find(path);
        }
        const std::optional<std::string> served =
            page == pages_.end() ? std::nullopt : page->second(target);
        // Status lines and bodies as the cameras word them.
        std::string status = "200 OK", body;
        if (refuse_) {
            status = "401 Unauthorized";
            body = "401 Unauthorized";
        } else if (!served) {
            status = "404 Not Found";
            body = "404 Site or Page Not Found";
        } else {
            body = *served;
        }
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    // A copy taken under the lock, so it can be read while other requests are still being
    // answered.
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

  private:
    std::map<std::string, Page> pages_;
    bool refuse_ = false;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::string heldPath_;  // empty: every page is held
    // Every target asked, in arrival order, including held and refused ones.
    std::vector<std::string> targets_;
};

// One request and its answer; the answer is made when it is first read.
class ScriptedStream final : public HttpStream {
  public:
    // A null camera means nothing serves that port: every Recv and SendAll then returns -1.
    explicit ScriptedStream(ScriptedCamera* camera) : camera_(camera) {}
    // The answer is built on the first Recv from all bytes sent so far, so the request must be
    // sent whole before reading. Later calls hand out the rest in chunks of at most length: a
    // 100-byte answer read with 64 gives 64, then 36, then 0.
    int Recv(void* buffer, size_t length, int) override {
        if (camera_ == nullptr) {
            return -1;
        }
        if (!answered_) {
            answer_ = camera_->Answer(request_);
            answered_ = true;
        }
        const size_t n = std::min(length, answer_.size() - read_);
        std::copy_n(answer_.data() + read_, n, static_cast<char*>(buffer));
        read_ += n;
        return static_cast<int>(n);
    }
    // Only collects the request; the camera sees it when the first Recv runs.
    int SendAll(const void* buffer, size_t length) override {
        if (camera_ == nullptr) {
            return -1;
        }
        request_.append(static_cast<const char*>(buffer), length);
        return static_cast<int>(length);
    }
    void Close() override {}

  private:
    ScriptedCamera* camera_;
    std::string request_, answer_;
    bool answered_ = false;
    // Bytes of answer_ already handed out.
    size_t read_ = 0;
};

// Connections go to the scripted camera of their port; the hosts are kept.
class ScriptedOpener final : public HttpStreamOpener {
  public:
    // The map's operator[] makes the camera on first use and returns that same one later, so tests
    // call Add(port) again to reach it; map elements keep their addresses.
    ScriptedCamera& Add(uint16_t port) { return cameras_[port]; }
    // Every host asked for is recorded; a port without a camera yields a stream that fails every
    // call.
    std::unique_ptr<HttpStream> Open(const std::string& host, uint16_t port, int) override {
        std::lock_guard lock(mutex_);
        hosts.push_back(host);
        const auto camera = cameras_.find(port);
        return std::make_unique<ScriptedStream>(camera == cameras_.end() ? nullptr
                                                                         : &camera->second);
    }
    // Written under mutex_ by Open, read by the tests directly.
    std::vector<std::string> hosts;

  private:
    std::map<uint16_t, ScriptedCamera> cameras_;
    std::mutex mutex_;
};

// Records each title it is asked with and returns the preset answer; an empty answer is treated by
// the dialog as a cancelled choice.
class AnsweringFolderChooser final : public IFolderChooser {
  public:
    std::optional<std::string> ChooseFolder(QWidget*, const QString& title) override {
        titles.push_back(title);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<QString> titles;
};

// A family 'p' camera in its normal firmware, whose version holds "%s".
void ServeVersionPages(ScriptedCamera& camera) {
    std::string productCode(40, 'x');
    productCode[8] = 'p';
    productCode[38] = '0';
    // Served for this exact query only.
    camera.Serve("/asp-get/qvsvrinf.asp?QvModId=0",
                 "SYS_MODEL='CAM P';\nSYS_VER='V2.0.%s';\nREVG_TYPE=0;\n");
    camera.Serve("/admin/update.asp", "var SYF_STR1 = \"" + productCode +
                                          "\";\nvar SYS_MODEL = \"CAM P\";\n"
                                          "var SYF_STR2 = \"rf_af\";\nvar SYS_VER = \"2.0.%s\";\n");
    camera.Serve("/version.js", "var version = (\"x2.0.%sx\");\n");
}

constexpr const char* kRebootPage = "/cgi-bin/admin/qvreboot.cgi";

// A family 'c' camera that takes an upgrade from 2.20 to 2.30: it prepares,
// takes the file, reports its progress, restarts and comes back with 2.30.
// Its upload page can be missing, so the upgrade fails at the transfer.
struct UpgradingCamera {
    // The pages capture this, so the object must not move while its camera serves; the five-camera
    // test keeps them in a deque for that reason.
    explicit UpgradingCamera(ScriptedCamera& camera) {
        std::string productCode = "KD2010ABc" + std::string(29, '1') + "0X";
        // Reports 2.20 until the reboot page has been asked, then 2.30, so a run reads the new
        // version after the restart.
        camera.Serve("/asp-get/qvsvrinf.asp", [this](const std::string&) {
            return "var SYS_VER='V" + std::string(restarted ? "2.30" : "2.20") + "';REVG_TYPE=2;";
        });
        camera.Serve("/admin/update.asp", "var SYF_STR1=\"" + productCode +
                                              "\";SYS_MODEL=\"KD\";SYF_STR2=\"rf_b\";"
                                              "SYS_VER=\"2.20\";");
        camera.Serve("/version.js", "var version = ( \"2.20\" );");
        camera.Serve("/cgi-bin/admin/qvdosyscmd.cgi", "OK");
        // A null answer makes Answer send 404, which fails the transfer.
        camera.Serve("/goform/admin/fileUpload",
                     [this](const std::string&) -> std::optional<std::string> {
                         if (uploadMissing) {
                             return std::nullopt;
                         }
                         return "UPLD_FILEBYTESIZE = 8;";
                     });
        // Both progress pages share polls: the first poll of either gives 50 and every later one
        // gives 90, so a state poll then a refresh poll gives 50 then 90.
        const auto progress = [this](const std::string&) {
            return "PROGRESS=" + std::to_string(polls++ == 0 ? 50 : 90) + ";";
        };
        camera.Serve("/asp-get/qv_upgrade_state.asp", progress);
        camera.Serve("/admin/dm365_refresh.asp", progress);
        // The page function runs after any hold is released, so holding this path keeps restarted
        // false and the rows short of 100.
        camera.Serve(kRebootPage, [this](const std::string&) {
            restarted = true;
            return std::string("OK");
        });
    }
    // Atomics, since the page functions and the test read and write these from different threads.
    std::atomic<bool> uploadMissing = false;
    std::atomic<bool> restarted = false;
    std::atomic<int> polls = 0;
};

DeviceRow ScriptedRow(int index, uint16_t port) {
    DeviceRow row;
    ServerInfo& info = row.packet.info;
    info.deviceKey[7] = static_cast<uint8_t>(index);
    info.modelType = 'p';
    SetFieldText(info.model, "CAM-P");
    SetFieldText(info.serverName, "cam" + std::to_string(index));
    // inet_pton stores the address in network byte order.
    inet_pton(AF_INET, "127.0.0.1", &info.ipAddress);
    info.httpPort = port;
    info.webHttpFlag = 1;
    return row;
}

class UpgradeDlgTest : public BatchDialogTest {
  protected:
    // English texts, the recording prompter, the scripted opener and the given clock; tests with
    // timed phases pass a FakeClock. The dialog is shown before it is returned.
    std::unique_ptr<CUpgradeDlg> Open(std::vector<DeviceRow> rows, UpgradeSwitches switches = {},
                                      Clock& clock = RealClock()) {
        // The IPV4 switch: every camera by its IPv4 address.
        BatchDialogParts parts{test::EnglishTexts(), prompter,
                               JobAccess{tlsLock, clock, &opener, true}};
        auto dialog = std::make_unique<CUpgradeDlg>(
            parts, UpgradeDlgParts{folders, switches, logPath}, std::move(rows));
        Show(*dialog);
        return dialog;
    }
    // Types admin ID "admin" and the given password into every row through the grid editor.
    static void FillAll(CUpgradeDlg& dialog, const QString& password) {
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            Type(dialog, row, Column::kAdminId, "admin");
            Type(dialog, row, Column::kPassword, password);
        }
    }
    static QPushButton* Button(const CUpgradeDlg& dialog, const char* name) {
        return dialog.findChild<QPushButton*>(name);
    }
    // Both buttons must be enabled; a mixed state counts as neither offered nor refused, so a wait
    // on either never passes early.
    static bool ActionsOffered(const CUpgradeDlg& dialog) {
        return Button(dialog, "startUpdate")->isEnabled() &&
               Button(dialog, "getVersion")->isEnabled();
    }
    static bool ActionsRefused(const CUpgradeDlg& dialog) {
        return !Button(dialog, "startUpdate")->isEnabled() &&
               !Button(dialog, "getVersion")->isEnabled();
    }
    static QString Status(const CUpgradeDlg& dialog, int row) {
        return dialog.Grid()->GetItemText(row, Column::kStatus);
    }
    // Not running, no connection opened, and the first row still Ready.
    bool NothingRan(const CUpgradeDlg& dialog) const {
        return !dialog.Running() && opener.hosts.empty() && Status(dialog, 0) == "Ready";
    }

    ScriptedOpener opener;
    AnsweringFolderChooser folders;
    std::filesystem::path logPath = TempDir("vistrel-upgrade-") / "upgrade_log.txt";
};

TEST_F(UpgradeDlgTest, ShowsEightColumnsStripedRowsAndItsTexts) {
    // The log is filled beforehand so the test sees that opening the dialog empties it.
    std::ofstream(logPath) << "lines of an earlier session\r\n";
    std::vector<DeviceRow> rows = {ScriptedRow(0, 80), ScriptedRow(1, 80), ScriptedRow(2, 80)};
    const uint8_t mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    // The MAC is the six bytes from deviceKey+2, shown as twelve upper-case hex digits.
    std::copy(std::begin(mac), std::end(mac), rows[0].packet.info.deviceKey + 2);
    // An address of 0 shows an empty IP cell in row 1.
    rows[1].packet.info.ipAddress = 0;
    auto dialog = Open(rows);
    EXPECT_EQ(dialog->windowTitle(), "Upgrade Firmware");
    // A new session starts an empty log.
    EXPECT_EQ(std::filesystem::file_size(logPath), 0u);

    const struct {
        const char* heading;
        int width;
        const char* row0;
    } columns[] = {
        {"Model", 80, "CAM-P"},      {"MAC", 90, "0A1B2C3D4E5F"}, {"IP address", 90, "127.0.0.1"},
        {"Server name", 80, "cam0"}, {"Progress", 70, ""},        {"Status", 225, "Ready"},
        {"Admin ID", 80, ""},        {"Password", -1, ""},
    };
    ASSERT_EQ(dialog->Grid()->Model()->columnCount(), 8);
    for (int column = 0; column < 8; ++column) {
        const auto& c = columns[column];
        EXPECT_EQ(dialog->Grid()->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole),
                  c.heading);
        // A width of -1 marks the Password column, whose width is not checked.
        if (c.width > 0) {
            EXPECT_EQ(dialog->Grid()->columnWidth(column), c.width) << c.heading;
        }
        EXPECT_EQ(Shown(*dialog, 0, column), c.row0) << c.heading;
        // Stripes: even rows take the grey-blue colour, odd rows white.
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(dialog->Grid()->Model()->CellAt(row, column)->backColour,
                      row % 2 == 0 ? QColor(0xDC, 0xE3, 0xE5) : QColor(Qt::white))
                << row << "," << c.heading;
        }
    }
    // Cells of the Progress column draw a bar.
    EXPECT_TRUE(dialog->Grid()->Model()->CellAt(0, Column::kProgress)->progress);
    EXPECT_EQ(Shown(*dialog, 1, Column::kIp), "");
    EXPECT_EQ(dialog->findChild<QLabel*>("startUpdateNote")->text(),
              "Choose the folder that holds the firmware files. Every camera in the list is "
              "upgraded from them.");
    EXPECT_EQ(Button(*dialog, "getVersion")->text(), "Get version");
    EXPECT_EQ(Button(*dialog, "startUpdate")->text(), "Start update");
    // Refused at first, since no row has a password yet.
    EXPECT_TRUE(ActionsRefused(*dialog));

    // Escape leaves the dialog open; only Cancel closes it.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    Button(*dialog, "cancel")->click();
    EXPECT_FALSE(dialog->isVisible());
}

// The note ends with the switches in the order clearcfg, nconfsave, noreboot, matching the order
// of the fields in UpgradeSwitches.
TEST_F(UpgradeDlgTest, TheOptionsNoteNamesTheSwitchesGiven) {
    const struct {
        UpgradeSwitches switches;
        const char* suffix;
    } cases[] = {
        {{false, false, false}, ""},
        {{true, false, true}, " [clearcfg] [noreboot]"},
        // Clearing the settings makes keeping the network ones moot.
        {{true, true, false}, " [clearcfg]"},
        {{false, true, true}, " [nconfsave] [noreboot]"},
    };
    for (const auto& c : cases) {
        auto dialog = Open({ScriptedRow(0, 80)}, c.switches);
        EXPECT_TRUE(dialog->findChild<QLabel*>("startUpdateNote")
                        ->text()
                        .endsWith(QString("from them.") + c.suffix))
            << c.suffix;
    }
}

// The buttons follow a timer, so the test waits one tick and a margin, or polls, before checking
// them.
TEST_F(UpgradeDlgTest, TheActionsAreOfferedOnlyWhileEveryPasswordIsUsable) {
    auto dialog = Open({ScriptedRow(0, 80), ScriptedRow(1, 80)});
    Type(*dialog, 0, Column::kPassword, "pass");
    // The other row still has none.
    QTest::qWait(CUpgradeDlg::kTimerMs + 100);
    EXPECT_TRUE(ActionsRefused(*dialog));
    // Each round first restores a usable password, so every refusal is seen coming from an offered
    // state.
    for (const QString refused : {"pa;ss", "pa'ss", "pa\"ss"}) {
        Type(*dialog, 1, Column::kPassword, "pass");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ActionsOffered(*dialog); }, 2000));
        Type(*dialog, 1, Column::kPassword, refused);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActionsRefused(*dialog); }, 2000))
            << refused.toStdString();
    }
}

// Six characters of "secret" show as six asterisks.
TEST_F(UpgradeDlgTest, PasswordsAreMaskedCappedAndApplyToAllCopiesTheFirstSelectedRow) {
    auto dialog = Open({ScriptedRow(0, 80), ScriptedRow(1, 80), ScriptedRow(2, 80)});
    Type(*dialog, 1, Column::kAdminId, "root");
    Type(*dialog, 1, Column::kPassword, "secret");
    EXPECT_EQ(Shown(*dialog, 1, Column::kPassword), "******");
    // A cancelled edit and one of 25 characters keep the stored password.
    ASSERT_TRUE(dialog->Grid()->EditCell(1, Column::kPassword));
    auto* editor = qobject_cast<CMyEdit*>(dialog->Grid()->GetEditControl());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    editor->setText("other");
    QTest::keyClick(editor, Qt::Key_Escape);
    // 25 characters are past the 4 to 24 limit, so the message is shown and "secret" stays.
    Type(*dialog, 1, Column::kPassword, QString(25, 'a'));
    EXPECT_EQ(dialog->Grid()->GetItemText(1, Column::kPassword), "secret");
    EXPECT_EQ(prompter.shown,
              std::vector<std::string>{"The password must have 4 to 24 characters."});

    prompter.shown.clear();
    // With nothing selected, Apply to all only shows an error and row 0 stays empty.
    dialog->Grid()->clearSelection();
    Button(*dialog, "applyToAll")->click();
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"Select a camera in the list first."});
    EXPECT_EQ(prompter.captions.back(), "Error");
    EXPECT_EQ(dialog->Grid()->GetItemText(0, Column::kAdminId), "");

    // Row 2 gets another ID, so the copy must come from row 1, the first selected, not the last.
    Type(*dialog, 2, Column::kAdminId, "last");
    SelectRows(*dialog, {1, 2});
    Button(*dialog, "applyToAll")->click();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog->Grid()->GetItemText(row, Column::kAdminId), "root") << row;
        EXPECT_EQ(dialog->Grid()->GetItemText(row, Column::kPassword), "secret") << row;
        EXPECT_EQ(Shown(*dialog, row, Column::kPassword), "******") << row;
    }
}

TEST_F(UpgradeDlgTest, TheFirstRefusedRowIsShownAndNothingRuns) {
    const struct {
        const char* adminId;
        const char* password;
        const char* message;
    } cases[] = {
        // The row's IP names it.
        {"admin", "", "Enter the password for 127.0.0.1."},
        {"admin", "qzkv",
         "The factory password cannot be used to change this camera.\nChange the camera's "
         "password first."},
        // The admin ID goes inside a request header too.
        {"ad;min", "pass", "Quotation marks (\" and ') and semicolons (;) cannot be used here."},
    };
    // Only row 1 is broken in each case; both actions must show its one message with the caption
    // Error, without asking for a folder or opening any connection.
    for (const auto& c : cases) {
        std::vector<DeviceRow> rows = {ScriptedRow(0, 80), ScriptedRow(1, 80)};
        rows[1].packet.info.modelType = 'P';
        rows[1].packet.info.replyMark = '1';
        auto dialog = Open(rows);
        FillAll(*dialog, "pass");
        Type(*dialog, 1, Column::kAdminId, c.adminId);
        Type(*dialog, 1, Column::kPassword, c.password);
        // Both slots are called directly through member pointers, so the same checks cover each.
        for (auto action : {&CUpgradeDlg::OnGetVersion, &CUpgradeDlg::OnStartUpdate}) {
            prompter.shown.clear();
            prompter.captions.clear();
            ((*dialog).*action)();
            ASSERT_EQ(prompter.shown.size(), 1u) << c.password;
            EXPECT_EQ(prompter.shown[0], c.message);
            EXPECT_EQ(prompter.captions[0], "Error");
        }
        EXPECT_TRUE(folders.titles.empty());
        EXPECT_TRUE(NothingRan(*dialog)) << c.message;
    }
}

TEST_F(UpgradeDlgTest, StartUpdateAsksForTheFolderAndTheOptionThenUpgradesWithTheSwitches) {
    ScriptedCamera& camera = opener.Add(8001);
    UpgradingCamera upgrading(camera);
    test::FakeClock clock;
    // The switches are clearcfg and nconfsave, without noreboot.
    auto dialog = Open({ScriptedRow(0, 8001)}, {true, true, false}, clock);
    FillAll(*dialog, "pass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActionsOffered(*dialog); }, 2000));
    // Cancelled: no question follows.
    Button(*dialog, "startUpdate")->click();
    EXPECT_EQ(folders.titles, std::vector<QString>{"Choose the folder with the firmware files"});
    EXPECT_TRUE(prompter.shown.empty());

    const auto folder = TempDir("vistrel-firmware-");
    // The firmware file's name carries the camera's rf_b and the new version 2.30.
    std::ofstream(folder / "rf_b_2.30.bin") << "firmware";
    folders.answer = folder.string();
    // Declining the option question stops the run before any connection is opened.
    prompter.answer = false;
    Button(*dialog, "startUpdate")->click();
    EXPECT_EQ(
        prompter.shown,
        std::vector<std::string>{
            " clearcfg will execute after update completing. Are you sure want to continue?"});
    EXPECT_EQ(prompter.captions, std::vector<std::string>{"Update"});
    EXPECT_TRUE(NothingRan(*dialog));

    prompter.answer = true;
    Button(*dialog, "startUpdate")->click();
    ASSERT_TRUE(dialog->Running());
    WaitForRun(*dialog);
    EXPECT_EQ(Status(*dialog, 0), "Firmware changed and camera restarted.");
    // Clearing the settings wins over keeping the network ones.
    const auto sent = [&](const char* part) {
        const auto targets = camera.Targets();
        return std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
            return target.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(sent("clearcfg"));
    EXPECT_FALSE(sent("nconfsave"));
}

// A run's status reaches the UI thread as one code: the key, then its detail
// behind a line break (the version result's detail holds one more).
TEST_F(UpgradeDlgTest, StatusCodesCarryTheirDetailIntoTheText) {
    auto dialog = Open({ScriptedRow(0, 80)});
    const struct {
        const char* code;
        const char* shown;
    } cases[] = {
        {"UpdateConfirm\n1.0\n2.%s", "Web:1.0  Firmware:2.%s"},
        {"RawVersion\nV1.0 (RC) <b>%s</b>", "V1.0 (RC) <b>%s</b>"},
        {"FileCheckOK\na_rf_af.bin, b.bin", "Firmware files found: a_rf_af.bin, b.bin"},
        {"AuthFail", "Failed: the camera refused the admin ID or password."},
    };
    for (const auto& c : cases) {
        // The detail after the key is kept as given, "%s" and markup included.
        EXPECT_EQ(dialog->StatusText(c.code), c.shown) << c.code;
    }
}

TEST_F(UpgradeDlgTest, AVersionRunRefusesInputUntilItsLastRowEnds) {
    // Camera 8001 is held on every page, 8002 refuses everyone, and 8003 answers at once.
    ScriptedCamera& held = opener.Add(8001);
    ServeVersionPages(held);
    opener.Add(8002).RefuseEveryone();
    ServeVersionPages(opener.Add(8003));
    auto dialog = Open({ScriptedRow(0, 8001), ScriptedRow(1, 8002), ScriptedRow(2, 8003)});
    FillAll(*dialog, "pass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActionsOffered(*dialog); }, 2000));
    held.Hold();
    // Counts rowFinished once for each row that ends.
    QSignalSpy rowsEnded(dialog.get(), &CBatchGridDlg::rowFinished);
    Button(*dialog, "getVersion")->click();
    ASSERT_TRUE(dialog->Running());

    // The rows of the cameras that answer end while the held one works.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsEnded.size() == 2; }, 10000));
    // A version with "%s" in it is shown as the camera gave it.
    EXPECT_EQ(Status(*dialog, 2), "Web:2.0.%s  Firmware:2.0.%s");
    EXPECT_EQ(dialog->Grid()->Model()->CellAt(2, Column::kProgress)->percent, 100);
    EXPECT_EQ(Status(*dialog, 1), "Failed: the camera refused the admin ID or password.");
    EXPECT_EQ(Status(*dialog, 0), "Reading the version...");
    // The caption blinks during a run: both "Working..." and an empty title must be seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle() == "Working..."; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle().isEmpty(); }, 2000));
    SaveArtifact(dialog.get(), "upgrade-dialog.png");

    EXPECT_TRUE(ActionsRefused(*dialog));
    EXPECT_FALSE(Button(*dialog, "applyToAll")->isEnabled());
    EXPECT_FALSE(Button(*dialog, "cancel")->isEnabled());
    // Cells cannot be edited while a run is going.
    EXPECT_FALSE(dialog->Grid()->EditCell(0, Column::kPassword));
    // Escape, close and reject all leave the dialog open while it runs.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    // A timer tick during the run keeps the actions refused.
    QTest::qWait(CUpgradeDlg::kTimerMs + 100);
    EXPECT_TRUE(ActionsRefused(*dialog));

    // The held camera's requests go on; after the run the title, actions and editing come back.
    held.Release();
    WaitForRun(*dialog);
    EXPECT_EQ(Status(*dialog, 0), "Web:2.0.%s  Firmware:2.0.%s");
    EXPECT_EQ(dialog->windowTitle(), "Upgrade Firmware");
    EXPECT_TRUE(ActionsOffered(*dialog));
    EXPECT_TRUE(dialog->Grid()->EditCell(0, Column::kPassword));
    EXPECT_TRUE(prompter.shown.empty());
    // The IPV4 switch: every request went to the IPv4 address.
    EXPECT_FALSE(opener.hosts.empty());
    for (const std::string& host : opener.hosts) {
        EXPECT_EQ(host, "127.0.0.1");
    }
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

// Five cameras upgraded at once, their restarts held: the bars stand part
// way while the caption blinks. One camera has no upload page; the second
// run retries only that one.
TEST_F(UpgradeDlgTest, StartUpdateUpgradesEveryRowAndASecondRunRetriesOnlyTheFailedOnes) {
    // A deque keeps each UpgradingCamera in place as more are added, since their pages capture
    // this.
    std::deque<UpgradingCamera> cameras;
    std::vector<DeviceRow> rows;
    for (int row = 0; row < 5; ++row) {
        // Ports 8101 to 8105 for rows 0 to 4.
        const auto port = static_cast<uint16_t>(8101 + row);
        cameras.emplace_back(opener.Add(port));
        rows.push_back(ScriptedRow(row, port));
    }
    cameras[3].uploadMissing = true;
    const auto folder = TempDir("vistrel-firmware-");
    std::ofstream(folder / "rf_b_2.30.bin") << "firmware";
    folders.answer = folder.string();
    test::FakeClock clock;
    auto dialog = Open(rows, {}, clock);
    FillAll(*dialog, "pass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActionsOffered(*dialog); }, 2000));
    // Only the reboot page is held, so uploads and progress polls pass and the rows stop at 90
    // before the restart.
    for (uint16_t port = 8101; port <= 8105; ++port) {
        opener.Add(port).Hold(kRebootPage);
    }
    const auto percent = [&](int row) {
        return dialog->Grid()->Model()->CellAt(row, Column::kProgress)->percent;
    };
    QSignalSpy rowsEnded(dialog.get(), &CBatchGridDlg::rowFinished);
    Button(*dialog, "startUpdate")->click();
    ASSERT_TRUE(dialog->Running());

    // Waits until the four good rows show 90 and only row 3, failed at the upload, has ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row : {0, 1, 2, 4}) {
                if (percent(row) != 90) {
                    return false;
                }
            }
            return rowsEnded.size() == 1;
        },
        10000));
    EXPECT_EQ(Status(*dialog, 0), "The camera is writing the firmware...");
    EXPECT_EQ(Status(*dialog, 3), "Failed: the firmware file could not be transferred.");
    EXPECT_LT(percent(3), 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle() == "Working..."; }, 2000));
    SaveArtifact(dialog.get(), "upgrade-run.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle().isEmpty(); }, 2000));
    EXPECT_TRUE(ActionsRefused(*dialog));

    for (uint16_t port = 8101; port <= 8105; ++port) {
        opener.Add(port).Release();
    }
    WaitForRun(*dialog);
    for (int row : {0, 1, 2, 4}) {
        EXPECT_EQ(Status(*dialog, row), "Firmware changed and camera restarted.") << row;
        EXPECT_EQ(percent(row), 100) << row;
        EXPECT_TRUE(cameras[static_cast<size_t>(row)].restarted) << row;
    }
    EXPECT_FALSE(cameras[3].restarted);
    EXPECT_EQ(dialog->windowTitle(), "Upgrade Firmware");

    // Requests per camera after the first run, to compare with the second.
    std::vector<size_t> requests;
    for (uint16_t port = 8101; port <= 8105; ++port) {
        requests.push_back(opener.Add(port).Targets().size());
    }
    // The upload page comes back, so the retry of row 3 can succeed.
    cameras[3].uploadMissing = false;
    Button(*dialog, "startUpdate")->click();
    WaitForRun(*dialog);
    for (int row = 0; row < 5; ++row) {
        const size_t asked = opener.Add(static_cast<uint16_t>(8101 + row)).Targets().size();
        // Only row 3 gets new requests: rows that ended well are left out of the second run.
        EXPECT_EQ(asked > requests[static_cast<size_t>(row)], row == 3) << row;
        EXPECT_EQ(percent(row), 100) << row;
        EXPECT_EQ(Status(*dialog, row), "Firmware changed and camera restarted.") << row;
    }
    EXPECT_TRUE(cameras[3].restarted);
}

// The action sits in the first menu; execBatchDialog is replaced by a hook that records the server
// name of each row the dialog was given.
TEST_F(MainWindowLab, UpgradeOpensItsDialogOnTheSelectedCameras) {
    // The dialog empties its log: keep the user's own out of reach.
    setenv("XDG_STATE_HOME", TempDir("vistrel-state-").c_str(), 1);
    Search();
    auto* upgrade = window->findChild<QAction*>("actionUpgrade");
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(upgrade->text(), "Upgrade firmware");
    EXPECT_TRUE(window->menuBar()->actions().front()->menu()->actions().contains(upgrade));
    QStringList servers;
    window->execBatchDialog = [&](CBatchGridDlg& dialog) {
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            servers.push_back(dialog.Grid()->GetItemText(row, Column::kServerName));
        }
    };
    // With nothing selected, the message is shown and the hook is never called.
    Select({});
    upgrade->trigger();
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"Select a camera in the list first."});
    EXPECT_TRUE(servers.isEmpty());
    // Rows are found by MAC; the names come back in the dialog's row order.
    Select({DisplayRowOf("0A1B2C000002"), DisplayRowOf("0A1B2C000005")});
    upgrade->trigger();
    EXPECT_EQ(servers, QStringList({"hall", "k5"}));
}

}  // namespace
}  // namespace vistrel
