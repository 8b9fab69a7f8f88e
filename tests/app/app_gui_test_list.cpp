// The search filter dialog, and the list's export, open and dropped files in
// the main window, on the offscreen platform.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/csearch_dlg.h"
#include "app/main/csearch_filter_dlg.h"
#include "app/netsetup/setup_ip_controller.h"
#include "batch_dialog_fixture.h"
#include "frontend/lang_ini.h"
#include "listfile/list_file.h"
#include "platform/network_adapters.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using test::EnglishTexts;

constexpr const char* kMacError =
    "Fill in at least the first three boxes of the MAC address, and leave no box empty before a "
    "filled one.";

// Each test gets a fresh fixture, but within one test the prompter and the settings outlive every
// dialog built from them. A dialog opened after another therefore starts from whatever the earlier
// one confirmed.
class SearchFilterDialog : public ::testing::Test {
  protected:
    // The index is zero-based, so box 0 is the child named mac1. The result is used without a null
    // check, so the object names must match the dialog's.
    static QLineEdit* Box(const CSearchFilterDlg& dialog, size_t box) {
        return dialog.findChild<QLineEdit*>(QString("mac%1").arg(box + 1));
    }
    static QLineEdit* Field(const CSearchFilterDlg& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(name);
    }
    // setChecked changes the box as code would, without a click. The dialog's reaction to the box,
    // such as enabling or disabling the MAC boxes, is what the tests then check.
    static void Check(const CSearchFilterDlg& dialog, const char* box, bool on) {
        dialog.findChild<QCheckBox*>(box)->setChecked(on);
    }
    // click() runs synchronously, so the dialog's result or visibility can be checked on the very
    // next line.
    static void Click(const CSearchFilterDlg& dialog, const char* button) {
        dialog.findChild<QPushButton*>(button)->click();
    }
    // Empties the boxes and types texts into them from the first, as an installer would.
    static void TypeBoxes(const CSearchFilterDlg& dialog,
                          std::initializer_list<const char*> texts) {
        // Clears every box first, so no text from an earlier step stays behind in boxes the new
        // texts do not reach.
        for (size_t box = 0; box < kMacPrefixBoxes; ++box) {
            Box(dialog, box)->clear();
        }
        size_t box = 0;
        for (const char* text : texts) {
            // keyClicks sends real key presses, so the boxes' digit filtering and focus hand-off
            // run as they would for a user; setText would bypass them.
            QTest::keyClicks(Box(dialog, box++), text);
        }
    }
    // Cleared first so the typed text replaces the field's content instead of being appended to
    // it.
    static void TypeAddress(const CSearchFilterDlg& dialog, const char* field, const char* text) {
        Field(dialog, field)->clear();
        QTest::keyClicks(Field(dialog, field), text);
    }
    // Reads every box's text, so it can be compared whole against Boxes().
    static MacPrefixBoxes Shown(const CSearchFilterDlg& dialog) {
        MacPrefixBoxes texts;
        for (size_t box = 0; box < kMacPrefixBoxes; ++box) {
            texts[box] = Box(dialog, box)->text().toStdString();
        }
        return texts;
    }
    // Slots past the given texts keep their default value. So Boxes({"0A", "1B", "2C"}) equals
    // what Shown() reads when the last three boxes are empty.
    static MacPrefixBoxes Boxes(std::initializer_list<const char*> texts) {
        MacPrefixBoxes boxes;
        std::copy(texts.begin(), texts.end(), boxes.begin());
        return boxes;
    }
    // One entry per box, in box order, to check which boxes the dialog has opened or closed.
    static std::vector<bool> Enabled(const CSearchFilterDlg& dialog) {
        std::vector<bool> enabled;
        for (size_t box = 0; box < kMacPrefixBoxes; ++box) {
            enabled.push_back(Box(dialog, box)->isEnabled());
        }
        return enabled;
    }

    // Records each message and caption instead of showing it, so the tests can compare them word
    // for word.
    RecordingPrompter prompter;
    SearchFilterSettings settings;
};

// Each typed split must survive a confirm, a reopen and a second OK. The reopened dialog must show
// the boxes exactly as typed, not re-split from the stored prefix.
TEST_F(SearchFilterDialog, ConfirmedPrefixesReopenAsTypedAndConfirmAgain) {
    const struct {
        std::initializer_list<const char*> typed;
        const char* prefix;
    } cases[] = {
        {{"0A", "1B", "2C"}, "0A1B2C"},
        {{"0", "A", "1"}, "0A1"},  // one digit per box: split in pairs it would be refused
        {{"0A", "1B", "2C", "3"}, "0A1B2C3"},
        {{"0A", "1B", "2C", "00", "00", "07"}, "0A1B2C000007"},
    };
    for (const auto& c : cases) {
        {
            // Built inside its own block, so this dialog is destroyed before the saved settings
            // are checked.
            CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
            Check(dialog, "mac", true);
            TypeBoxes(dialog, c.typed);
            Click(dialog, "ok");
            ASSERT_EQ(dialog.result(), QDialog::Accepted) << c.prefix;
        }
        EXPECT_TRUE(settings.filter.macFilterOn);
        EXPECT_EQ(settings.filter.macPrefix, c.prefix);
        CSearchFilterDlg reopened(EnglishTexts(), prompter, settings);
        // For example {"0", "A", "1"} must come back as three one-digit boxes and not as "0A",
        // "1", which would fail the three-box rule.
        EXPECT_EQ(Shown(reopened), Boxes(c.typed)) << c.prefix;
        Click(reopened, "ok");
        EXPECT_EQ(reopened.result(), QDialog::Accepted) << c.prefix;
        EXPECT_EQ(settings.filter.macPrefix, c.prefix);
    }
    // Checked once after the loop: no case along the way raised a message.
    EXPECT_TRUE(prompter.shown.empty());

    // The filter lets through exactly the cameras whose MAC starts with the prefix.
    ServerInfo camera{};
    // After the loop the saved prefix is the last case's "0A1B2C000007". The MAC is copied into
    // deviceKey from byte 2 onward, the same layout FileCamera uses.
    const uint8_t mac[] = {0x0A, 0x1B, 0x2C, 0x00, 0x00, 0x07};
    std::copy(std::begin(mac), std::end(mac), camera.deviceKey + 2);
    EXPECT_TRUE(settings.filter.Accepts(camera));
    // deviceKey[7] is the MAC's last byte. Changing 07 to 08 gives 0A1B2C000008, which no longer
    // starts with the prefix.
    camera.deviceKey[7] = 0x08;
    EXPECT_FALSE(settings.filter.Accepts(camera));
}

// Only two of the three required boxes are filled, so OK must refuse the entry rather than accept
// a shorter prefix.
TEST_F(SearchFilterDialog, AGapIsRefusedWithMacErrorAndTheDefaultBoxes) {
    CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
    dialog.show();
    Check(dialog, "mac", true);
    TypeBoxes(dialog, {"0A", "1B"});
    Click(dialog, "ok");
    EXPECT_TRUE(dialog.isVisible());
    // The refusal shows the MAC text under the "Vistrel" caption, and the dialog stays open.
    EXPECT_EQ(prompter.shown, std::vector<std::string>{kMacError});
    EXPECT_EQ(prompter.captions, std::vector<std::string>{"Vistrel"});
    // After the refusal the boxes are reset to the default 0A, 1B, 2C. The fourth box opens, as it
    // does after any three filled boxes.
    EXPECT_EQ(Shown(dialog), Boxes({"0A", "1B", "2C"}));
    EXPECT_EQ(Enabled(dialog), (std::vector<bool>{true, true, true, true, false, false}));
    // A refused OK writes nothing to the settings.
    EXPECT_FALSE(settings.filter.macFilterOn);
    // The reset boxes are a prefix that OK takes.
    Click(dialog, "ok");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings.filter.macPrefix, "0A1B2C");
    EXPECT_TRUE(settings.filter.macFilterOn);
}

// The dialog is shown so that focus moves between boxes can be observed.
TEST_F(SearchFilterDialog, BoxesTakeHexDigitsInUpperCaseAndFollowFilledOnes) {
    CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
    dialog.show();
    // With the MAC check off, all six boxes are closed.
    EXPECT_EQ(Enabled(dialog), std::vector<bool>(6, false));
    Check(dialog, "mac", true);
    EXPECT_EQ(Enabled(dialog), (std::vector<bool>{true, true, true, true, false, false}));

    const struct {
        const char* typed;
        const char* kept;
    } keys[] = {{"G", ""}, {"a", "A"}, {"fz", "F"}, {"g0c", "0C"}, {":-", ""}};
    for (const auto& k : keys) {
        Box(dialog, 0)->clear();
        QTest::keyClicks(Box(dialog, 0), k.typed);
        EXPECT_EQ(Box(dialog, 0)->text(), k.kept) << k.typed;
    }

    // Two digits hand the focus on; the fourth box opens the fifth, the fifth the sixth.
    TypeBoxes(dialog, {"0a"});
    // Two digits in box 0 move the focus to box 1.
    EXPECT_EQ(dialog.focusWidget(), Box(dialog, 1));
    TypeBoxes(dialog, {"0A", "1B", "2C", "3D", "4E", "5F"});
    EXPECT_EQ(Shown(dialog), Boxes({"0A", "1B", "2C", "3D", "4E", "5F"}));
    EXPECT_EQ(Enabled(dialog), std::vector<bool>(6, true));
    // Emptying the fourth box empties and closes the two behind it, the fifth the sixth.
    QTest::keyClick(Box(dialog, 3), Qt::Key_Backspace);
    EXPECT_EQ(Shown(dialog), Boxes({"0A", "1B", "2C", "3", "4E", "5F"}));
    // Box 3 now empty: boxes 4 and 5 are emptied and closed, leaving the first four open.
    QTest::keyClick(Box(dialog, 3), Qt::Key_Backspace);
    EXPECT_EQ(Shown(dialog), Boxes({"0A", "1B", "2C"}));
    EXPECT_EQ(Enabled(dialog), (std::vector<bool>{true, true, true, true, false, false}));
    // Keys typed into a closed box are not taken.
    QTest::keyClicks(Box(dialog, 4), "77");
    EXPECT_EQ(Box(dialog, 4)->text(), "");
    TypeBoxes(dialog, {"0A", "1B", "2C", "3D", "4E", "5F"});
    // Emptying the fifth box empties only the sixth and closes only the sixth.
    Box(dialog, 4)->clear();
    EXPECT_EQ(Shown(dialog), Boxes({"0A", "1B", "2C", "3D"}));
    EXPECT_EQ(Enabled(dialog), (std::vector<bool>{true, true, true, true, true, false}));
    Check(dialog, "mac", false);
    EXPECT_EQ(Enabled(dialog), std::vector<bool>(6, false));
}

TEST_F(SearchFilterDialog, TheRangeLetsThroughAddressesBetweenItsEnds) {
    const struct {
        const char* from;
        const char* to;
        std::vector<const char*> through;
    } ranges[] = {
        {"10.20.0.9", "10.20.0.21", {"10.20.0.9", "10.20.0.15", "10.20.0.21"}},
        {"10.20.0.9", "10.20.0.9", {"10.20.0.9"}},
        {"10.20.0.21", "10.20.0.9", {}},  // reversed: nothing
    };
    const char* cameras[] = {"10.20.0.8",  "10.20.0.9",  "10.20.0.15",   "10.20.0.21",
                             "10.20.0.22", "10.21.0.10", "9.255.255.255"};
    for (const auto& r : ranges) {
        CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
        // The from field's enabled state follows the saved range check. It is off on the first
        // pass and on after any confirmed range.
        EXPECT_EQ(Field(dialog, "ipFrom")->isEnabled(), settings.filter.ipFilterOn);
        Check(dialog, "ipRange", true);
        EXPECT_TRUE(Field(dialog, "ipTo")->isEnabled());
        TypeAddress(dialog, "ipFrom", r.from);
        TypeAddress(dialog, "ipTo", r.to);
        Click(dialog, "ok");
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(settings.filter.ipFilterOn);
        std::vector<const char*> through;
        for (const char* ip : cameras) {
            ServerInfo camera{};
            // The optional is dereferenced without a check; every address in the list above is
            // valid.
            camera.ipAddress = *ParseIpv4(ip);
            if (settings.filter.Accepts(camera)) {
                through.push_back(ip);
            }
        }
        // Compared in the order of cameras[], so the expected lists follow that order.
        EXPECT_EQ(through, r.through) << r.from << " ~ " << r.to;
    }
    EXPECT_TRUE(prompter.shown.empty());

    // The confirmed range is shown again; an address cut short is refused.
    CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
    dialog.show();
    EXPECT_EQ(Field(dialog, "ipFrom")->text(), "10.20.0.21");
    // Only two of the four numbers are given, so the range cannot be read.
    TypeAddress(dialog, "ipTo", "10.20.");
    Click(dialog, "ok");
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0],
              "Enter both addresses of the IP range as four numbers from 0 to 255, such as "
              "192.168.0.10.");
    EXPECT_EQ(settings.filter.ipTo, *ParseIpv4("10.20.0.9"));
}

TEST_F(SearchFilterDialog, CancelChangesNothingAndAnUncheckedMacRestoresTheDefault) {
    // Seeds the settings as if the boxes "0", "A", "1" had been confirmed earlier.
    settings.filter.macFilterOn = true;
    settings.filter.macPrefix = "0A1";
    settings.macBoxes = Boxes({"0", "A", "1"});
    {
        CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
        TypeBoxes(dialog, {"FF", "EE"});
        Check(dialog, "ipRange", true);
        TypeAddress(dialog, "ipFrom", "1.2.3.4");
        Click(dialog, "cancel");
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Cancel keeps the saved boxes, the prefix and the unset IP range. Nothing typed before it is
    // written.
    EXPECT_EQ(settings.macBoxes, Boxes({"0", "A", "1"}));
    EXPECT_EQ(settings.filter.macPrefix, "0A1");
    EXPECT_FALSE(settings.filter.ipFilterOn);
    EXPECT_EQ(settings.filter.ipFrom, 0u);

    {
        CSearchFilterDlg dialog(EnglishTexts(), prompter, settings);
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("mac")->isChecked());
        // Turning the MAC check off and pressing OK drops the saved prefix. It is replaced by the
        // default 0A1B2C, which the next dialog shows as its three boxes.
        Check(dialog, "mac", false);
        Click(dialog, "ok");
    }
    EXPECT_FALSE(settings.filter.macFilterOn);
    EXPECT_EQ(settings.filter.macPrefix, "0A1B2C");
    CSearchFilterDlg reopened(EnglishTexts(), prompter, settings);
    EXPECT_EQ(Shown(reopened), Boxes({"0A", "1B", "2C"}));
    EXPECT_TRUE(prompter.shown.empty());
}

// Records the title and filter of every call and returns whatever answer the test set. An empty
// answer is handed back as is.
class FakeOpenFileChooser final : public IOpenFileChooser {
  public:
    std::optional<fs::path> ChooseOpenFile(QWidget*, const QString& title,
                                           const QString& filter) override {
        titles.push_back(title);
        filters.push_back(filter);
        return answer;
    }
    std::optional<fs::path> answer;
    std::vector<QString> titles, filters;
};

// A camera as a file describes it, on the fleet's subnet.
KdspPacket FileCamera(char generation, const char* ip, uint8_t macEnd, const char* name) {
    // Value-initialised, so every field not set below stays zero.
    KdspPacket packet{};
    packet.hdr.magic[0] = 'S';
    packet.hdr.magic[1] = 'F';
    // The header's kind holds the generation letter. The batch test later reads it back through
    // Generation() as 'J'.
    packet.hdr.kind = generation;
    ServerInfo& info = packet.info;
    info.ipAddress = *ParseIpv4(ip);
    info.netmask = *ParseIpv4("255.255.0.0");
    info.gateway = *ParseIpv4("10.20.0.1");
    info.dns1 = *ParseIpv4("10.20.0.1");
    info.dns2 = *ParseIpv4("8.8.8.8");
    info.httpPort = 80;
    // The MAC 00:40:8C:00:00:xx is shown in the list as "00408C0000xx", for example "00408C000001"
    // for 0x01.
    const uint8_t mac[] = {0x00, 0x40, 0x8C, 0x00, 0x00, macEnd};
    std::copy(std::begin(mac), std::end(mac), info.deviceKey + 2);
    // The model reads FILE- followed by the generation, such as FILE-I.
    SetFieldText(info.model, std::string("FILE-") + generation);
    SetFieldText(info.serverName, name);
    SetFieldText(info.version, "4.10.2");
    return packet;
}

std::vector<KdspPacket> FileCameras(int count, int firstOctet) {
    std::vector<KdspPacket> cameras;
    for (int i = 0; i < count; ++i) {
        // Address 10.first.(i/250).(i%250+1) never reaches .0 or above .250. For example, i = 423
        // with firstOctet 33 gives 10.33.1.174.
        const std::string ip = "10." + std::to_string(firstOctet) + "." + std::to_string(i / 250) +
                               "." + std::to_string(i % 250 + 1);
        KdspPacket camera = FileCamera('K', ip.c_str(), 0, "many");
        // The MAC bytes are built from firstOctet, i/256 and i%256. Every camera in one call, and
        // across calls with different octets, gets its own MAC, so none is merged as already
        // listed.
        camera.info.deviceKey[6] = static_cast<uint8_t>(firstOctet);
        camera.info.deviceKey[7] = static_cast<uint8_t>(i % 256);
        camera.info.deviceKey[5] = static_cast<uint8_t>(i / 256);
        cameras.push_back(camera);
    }
    return cameras;
}

std::string Bytes(const fs::path& file) {
    // Read in binary, so line endings are compared as written.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The main window in the lab with list files of the test's own: the export's
// folder is the default one under a fresh data folder, the open dialog answers
// what the test says.
class ListWindowLab : public MainWindowLab {
  protected:
    void SetUp() override {
        MainWindowLab::SetUp();
        // If the base fixture skipped or failed, the environment is left untouched and dir stays
        // empty, which TearDown relies on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The previous value is kept so TearDown can put it back or unset it.
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome_ = previous;
        }
        dir = TempDir("vistrel-list-window-");
        // Pointing the data folder into dir gives the export the fresh default folder that
        // ExportFile() names.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        auto chooser = std::make_unique<FakeOpenFileChooser>();
        // The window takes ownership of the chooser. The raw pointer stays valid for as long as
        // the window lives.
        files = chooser.get();
        window->ListFiles().fileChooser = std::move(chooser);
        // Replaces the folder dialog with an immediate OK and counts how often it was asked for.
        window->ListFiles().execFolderDialog = [this](CListDirCheckDlg& dialog) {
            ++folderDialogs;
            dialog.findChild<QPushButton*>("ok")->click();
            return dialog.result();
        };
    }
    void TearDown() override {
        if (!dir.empty()) {
            // The environment is restored before dir is removed, and only when SetUp got that far.
            if (previousDataHome_) {
                setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
            } else {
                unsetenv("XDG_DATA_HOME");
            }
            fs::remove_all(dir);
        }
        MainWindowLab::TearDown();
    }

    fs::path ListFile(const char* name, const std::vector<KdspPacket>& cameras) const {
        std::string error;
        // EXPECT rather than ASSERT, so the path is still returned if the write fails.
        EXPECT_TRUE(WriteListFile(dir / name, cameras, error)) << error;
        return dir / name;
    }
    fs::path TextFile(const char* name, const std::string& text) const {
        // Binary mode keeps "\r\n" exactly as given in the text.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    void Trigger(const char* action) const { window->findChild<QAction*>(action)->trigger(); }
    void Open(const fs::path& file) {
        // The window reads the answer when the Open List action asks the chooser for a file.
        files->answer = file;
        Trigger("actionOpenList");
    }
    // Drags files onto the window and drops them; whether the window took the drag.
    bool Drop(const std::vector<fs::path>& dropped) const {
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& file : dropped) {
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        }
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Starts the enter event unaccepted, so the return value shows only whether the window
        // itself accepted the drag.
        enter.ignore();
        QApplication::sendEvent(window.get(), &enter);
        // The drop is sent even when the enter event was ignored, so the window's drop handling
        // must refuse on its own.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        return enter.isAccepted();
    }
    // Returned as a string so ".part" can be appended by plain concatenation.
    std::string ExportFile() const { return dir / "data" / "Nodaris" / kListExportName; }

    fs::path dir;
    FakeOpenFileChooser* files = nullptr;
    int folderDialogs = 0;

  private:
    std::optional<std::string> previousDataHome_;
};

TEST_F(ListWindowLab, RowsReadFromAFileLookFoundAndServeTheCommands) {
    const fs::path file = ListFile("three.txt", {FileCamera('I', "10.20.5.1", 0x01, "old gate"),
                                                 FileCamera('J', "10.20.5.2", 0x02, "hall"),
                                                 FileCamera('K', "10.20.5.3", 0x03, "")});
    Open(file);
    // The chooser was asked once, with this title and this filter.
    EXPECT_EQ(files->titles, std::vector<QString>{"txt file(*.txt)"});
    EXPECT_EQ(files->filters, std::vector<QString>{"TXT File(*.txt)"});
    const QStringList expected[] = {
        {"FILE-I", "00408C000001", "10.20.5.1", "static", "old gate", "80", "Version under 4.09",
         "Found"},
        {"FILE-J", "00408C000002", "10.20.5.2", "static", "hall", "80", "4.10.2", "Found"},
        {"FILE-K", "00408C000003", "10.20.5.3", "static", "", "80", "4.10.2", "Found"},
    };
    ASSERT_EQ(Model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < DeviceTableModel::kColumns; ++column) {
            EXPECT_EQ(Model()->CellText(row, column), expected[row][column])
                << row << "," << column;
        }
    }
    EXPECT_EQ(window->PaneText(0), "Total: 3");
    EXPECT_EQ(window->PaneText(1), "Found: 3");
    EXPECT_EQ(window->Rows().Size(), 3u);

    // The same file again adds nothing; the rows already listed stay.
    Open(file);
    EXPECT_EQ(Model()->rowCount(), 3);
    EXPECT_EQ(window->Rows().Size(), 3u);
    // The same addresses and port are the same entry whatever the MAC; a listed MAC is
    // the listed camera wherever it is.
    KdspPacket otherPort = FileCamera('K', "10.20.5.3", 0x34, "port");
    otherPort.info.httpPort = 8080;
    Open(ListFile("similar.txt", {FileCamera('K', "10.20.5.3", 0x33, "same address"),
                                  FileCamera('K', "10.20.5.4", 0x03, "same MAC"), otherPort}));
    EXPECT_EQ(Column(4), (QStringList{"old gate", "hall", "", "port"}));

    // A batch command takes a row read from the file like a found camera.
    std::vector<DeviceRow> chosen;
    // Captures the cameras the batch dialog was given instead of running it.
    window->execBatchDialog = [&](CBatchGridDlg& dialog) { chosen = dialog.Cameras(); };
    Select({1});
    Trigger("actionChangePassword");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(Ipv4ToText(chosen[0].packet.info.ipAddress), "10.20.5.2");
    EXPECT_EQ(Generation(chosen[0].packet.hdr), 'J');
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ListWindowLab, ExportWritesTheSelectedRowsInDisplayOrder) {
    const std::vector<KdspPacket> cameras = {FileCamera('I', "10.20.5.1", 0x01, "old gate"),
                                             FileCamera('J', "10.20.5.2", 0x02, "hall"),
                                             FileCamera('K', "10.20.5.3", 0x03, "yard")};
    Open(ListFile("three.txt", cameras));
    // Nothing selected: the folder is asked for first, then the selection refused.
    Trigger("actionExportList");
    EXPECT_EQ(folderDialogs, 1);
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"Select a camera in the list first."});
    EXPECT_FALSE(fs::exists(ExportFile()));

    window->List()->SortByColumn(2);  // IP, ascending
    window->List()->SortByColumn(2);  // descending: .3, .2, .1
    Select({0, 2});
    Trigger("actionExportList");
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[1],
              "The selected cameras were saved to List_Export.txt in the chosen folder.");
    EXPECT_EQ(prompter.captions[1], "Message");
    const std::vector<KdspPacket> displayed = {cameras[2], cameras[0]};
    // The export must match byte for byte a list written directly from the same packets in display
    // order.
    EXPECT_EQ(Bytes(ExportFile()), Bytes(ListFile("expected.txt", displayed)));
    // A successful export leaves no .part file behind.
    EXPECT_FALSE(fs::exists(ExportFile() + ".part"));

    // The export reads back into the rows it came from, cell for cell.
    std::vector<QStringList> exported;
    // The cells of display rows 0 and 2 are captured before Clear empties the list.
    for (const int row : {0, 2}) {
        exported.push_back({});
        for (int column = 0; column < DeviceTableModel::kColumns; ++column) {
            exported.back().push_back(Model()->CellText(row, column));
        }
    }
    Trigger("actionClear");
    Open(ExportFile());
    ASSERT_EQ(Model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < DeviceTableModel::kColumns; ++column) {
            EXPECT_EQ(Model()->CellText(row, column), exported[row][column])
                << row << "," << column;
        }
    }
}

TEST_F(ListWindowLab, AFailedExportShowsTheErrorAndKeepsThePreviousFile) {
    Open(ListFile("one.txt", {FileCamera('K', "10.20.5.3", 0x03, "yard")}));
    Select({0});
    // This first export also creates the default folder, so the cases below fail only on the .part
    // file.
    Trigger("actionExportList");  // makes the folder and a first export
    ASSERT_TRUE(fs::exists(ExportFile()));
    const std::string previous = Bytes(ExportFile());
    const fs::path part = ExportFile() + ".part";
    const struct {
        std::function<void()> block;
        const char* error;
    } cases[] = {
        {[&] { fs::create_symlink("/dev/full", part); }, "No space left on device"},
        {[&] { fs::create_directories(part / "inside"); }, "Is a directory"},
    };
    for (const auto& c : cases) {
        prompter.shown.clear();
        prompter.captions.clear();
        c.block();
        Trigger("actionExportList");
        ASSERT_EQ(prompter.shown.size(), 1u) << c.error;
        // The message is the export's path, a newline, then the system's error text.
        EXPECT_EQ(prompter.shown[0], ExportFile() + "\n" + c.error);
        EXPECT_EQ(prompter.captions[0], "Error");
        EXPECT_EQ(Bytes(ExportFile()), previous) << c.error;
        // remove_all removes the symlink itself, not /dev/full, and clears the way for the next
        // case.
        fs::remove_all(part);
    }
}

TEST_F(ListWindowLab, ADropReplacesTheListUntilAFileIsRefused) {
    const auto one = [](const char* ip, uint8_t macEnd) {
        return std::vector<KdspPacket>{FileCamera('K', ip, macEnd, "dropped")};
    };
    const fs::path first = ListFile("first.txt", {FileCamera('J', "10.20.6.1", 0x61, "a"),
                                                  FileCamera('K', "10.20.6.2", 0x62, "b")});
    const fs::path after = ListFile("after.txt", one("10.20.6.9", 0x69));
    const fs::path tooLarge = ListFile("large.txt", one("10.20.6.8", 0x68));
    // Pads the file one byte past kMaxListFileSize, so it is refused by size alone.
    fs::resize_file(tooLarge, kMaxListFileSize + 1);
    const struct {
        const char* what;
        fs::path refused;
    } cases[] = {
        {"VERSION = 2",
         TextFile("v2.txt",
                  "VERSION = 2\r\n\r\n" + ListFileLine(FileCamera('K', "10.20.6.7", 0x67, "")))},
        {"missing", dir / "missing.txt"},
        {"over 8 MiB", tooLarge},
    };
    for (const auto& c : cases) {
        // Each case starts with the .5 row listed, so the drop is seen to replace the list.
        Open(ListFile("listed.txt", one("10.20.6.5", 0x65)));
        ASSERT_TRUE(Column(2).contains("10.20.6.5")) << c.what;
        // The files before the refused one replace the list, and reading stops at the refused
        // file. after.txt, behind it, adds nothing.
        EXPECT_TRUE(Drop({first, c.refused, after})) << c.what;
        EXPECT_EQ(Column(2), (QStringList{"10.20.6.1", "10.20.6.2"})) << c.what;
        EXPECT_EQ(window->Rows().Size(), 2u) << c.what;
        EXPECT_EQ(window->PaneText(0), "Total: 2") << c.what;
    }
    // Files in the order dropped; nothing refused, all are read.
    EXPECT_TRUE(Drop({after, first}));
    // Nothing is refused here, so all files are read and rows follow the drop order: after.txt's
    // camera, then first.txt's two.
    EXPECT_EQ(Column(2), (QStringList{"10.20.6.9", "10.20.6.1", "10.20.6.2"}));
    // The prompter has recorded nothing by the end of this test, refused files included.
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ListWindowLab, OneOpenOrOneDropAddsAtMost1024Rows) {
    Open(ListFile("many.txt", FileCameras(1025, 30)));
    // 1025 rows in one file: only the first 1024 are added.
    EXPECT_EQ(Model()->rowCount(), 1024);
    // The next open counts afresh; the rows listed are not counted.
    Open(ListFile("more.txt", FileCameras(10, 31)));
    // 1024 already listed plus 10 new gives 1034.
    EXPECT_EQ(Model()->rowCount(), 1034);
    // A drop counts its files together.
    EXPECT_TRUE(Drop({ListFile("first.txt", FileCameras(600, 32)),
                      ListFile("second.txt", FileCameras(600, 33))}));
    // The drop replaces the list. 600 rows from the first file plus 424 from the second reach the
    // 1024 cap.
    EXPECT_EQ(Model()->rowCount(), 1024);
    EXPECT_EQ(window->Rows().Size(), 1024u);
    EXPECT_EQ(Model()->CellText(1023, 2), "10.33.1.174");  // the 424th row of the second file
}

TEST_F(ListWindowLab, MoreThan1024SelectedAreRefusedAndAutomaticAssignmentHasItsOwnText) {
    // 1025 rows in all, one more than a selection may hold.
    Open(ListFile("many.txt", FileCameras(1024, 30)));
    Open(ListFile("more.txt", FileCameras(1, 31)));
    window->List()->selectAll();
    Trigger("actionSetupIp");
    Trigger("actionAutoAssign");
    CLangIni lang;
    // Both expected texts are read from the English language file in the source tree, so a change
    // to its wording changes them too.
    lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
    ASSERT_TRUE(lang.Load());
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0], lang.GetText("Message", "TooMuchSelect"));
    EXPECT_EQ(prompter.shown[1], lang.GetText("Message", "TooMuchSelected"));
}

TEST_F(ListWindowLab, ADropWhileASetupWorksIsIgnored) {
    Open(ListFile("listed.txt", {FileCamera('K', "10.20.6.5", 0x65, "listed")}));
    const fs::path dropped = ListFile("dropped.txt", {FileCamera('K', "10.20.6.9", 0x69, "new")});
    Select({0});
    window->List()->setCurrentIndex(Model()->index(0, 0));
    // A reference is kept before ownership moves, so the probe can be released later.
    auto probe = std::make_unique<HeldProbe>();
    HeldProbe& held = *probe;
    window->SetupIp().addressProbe = std::move(probe);
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.5", "admin");
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    // Starts a setup that waits on the held probe; the wait window shows while it runs.
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(window->WaitWindow()->isVisible());

    // The window refuses a drag while the setup runs, and the list keeps its one row.
    EXPECT_FALSE(Drop({dropped}));
    EXPECT_EQ(Column(2), QStringList{"10.20.6.5"});
    for (const char* action : {"actionSearchFilter", "actionExportList", "actionOpenList"}) {
        EXPECT_FALSE(window->findChild<QAction*>(action)->isEnabled()) << action;
    }

    // Clicks the wait window's button, then releases the probe so the setup can finish.
    window->WaitWindow()->findChild<QPushButton*>()->click();
    held.Release();
    ASSERT_TRUE(ended.wait(5000));
    // Once the setup has ended, a drop is taken again and replaces the list.
    EXPECT_TRUE(Drop({dropped}));
    EXPECT_EQ(Column(2), QStringList{"10.20.6.9"});
}

TEST_F(ListWindowLab, TheFilterNeedsAStartedClient) {
    // This window's client finds the port held by the fixture's window.
    RecordingPrompter refusals;
    // A second window is started while the fixture's window already holds the client's port.
    AppSession otherSession(TestTimings());
    CNodarisDlg other(TestEnvironment(), refusals, otherSession);
    ASSERT_EQ(other.Initialize(), CNodarisDlg::InitResult::PortBusy);
    // The messages from the failed start are cleared, so only the filter's refusal is checked.
    refusals.shown.clear();
    refusals.captions.clear();
    int opened = 0;
    // Counts openings of the filter dialog instead of running it.
    other.execSearchFilterDialog = [&](CSearchFilterDlg&) { return ++opened; };
    other.findChild<QAction*>("actionSearchFilter")->trigger();
    EXPECT_EQ(opened, 0);
    // The filter never opens; it is refused with the NotReady text under the Error caption.
    EXPECT_EQ(refusals.shown,
              std::vector<std::string>{EnglishTexts().GetText("Message", "NotReady")});
    EXPECT_EQ(refusals.captions, std::vector<std::string>{"Error"});
}

TEST_F(ListWindowLab, ASearchListsOnlyTheNewCamerasTheFilterLetsThrough) {
    // Rows already listed stay, whatever the filter says.
    Open(ListFile("listed.txt", {FileCamera('K', "10.30.0.1", 0x09, "outside")}));
    window->execSearchFilterDialog = [](CSearchFilterDlg& dialog) {
        dialog.findChild<QCheckBox*>("mac")->setChecked(true);
        // The last box holds one digit, so the prefix is 0A1B2C00000. It matches MACs ending 00 to
        // 0F.
        const char* boxes[] = {"0A", "1B", "2C", "00", "00", "0"};
        for (size_t box = 0; box < std::size(boxes); ++box) {
            auto* field = dialog.findChild<QLineEdit*>(QString("mac%1").arg(box + 1));
            field->clear();
            QTest::keyClicks(field, boxes[box]);
        }
        dialog.findChild<QCheckBox*>("ipRange")->setChecked(true);
        // setText fills the addresses directly, without typed keys.
        dialog.findChild<QLineEdit*>("ipFrom")->setText("10.20.0.9");
        dialog.findChild<QLineEdit*>("ipTo")->setText("10.20.0.21");
        dialog.findChild<QPushButton*>("ok")->click();
        return dialog.result();
    };
    Trigger("actionSearchFilter");
    Search();
    QStringList macs = Column(1);
    // Sorted before comparing. The listed row's MAC, 00408C000009, stays although the filter would
    // not let it through.
    macs.sort();
    EXPECT_EQ(macs, (QStringList{"00408C000009", "0A1B2C000001", "0A1B2C000004", "0A1B2C000005"}));
}

}  // namespace
}  // namespace vistrel
