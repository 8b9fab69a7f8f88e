// Automatic assignment in the window: the network choice and the generation I
// dialog on the offscreen platform, and the command in the lab with the sweep
// answered by the test.

#include <arpa/inet.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/main/csearch_dlg.h"
#include "app/netsetup/cauto_edit_dlg.h"
#include "app/netsetup/cdialog_network.h"
#include "app/netsetup/cnetwork_addr_select_dlg.h"
#include "app/netsetup/cnetwork_multi_dlg.h"
#include "batch_dialog_fixture.h"
#include "frontend/app_texts.h"
#include "frontend/lang_ini.h"
#include "frontend/refusal_text.h"
#include "gui_fixture.h"
#include "netsetup/multi_setup.h"

namespace vistrel {
namespace {

// Parses dotted-quad text with inet_pton, which writes the value in network byte order, the same
// form the dialogs and ServerInfo fields are compared in below. The return value of inet_pton is
// ignored, so only well-formed literals are passed here.
uint32_t Address(const char* text) {
    uint32_t address = 0;
    inet_pton(AF_INET, text, &address);
    return address;
}

// EXPECT_NE is non-fatal: a missing child records a failure that carries the object name, and the
// null pointer is still returned, so the name must match the objectName the dialog gives the
// widget.
template <typename Widget>
Widget* Find(const QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class AutoAssignDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
        // ASSERT in SetUp stops the test before any dialog is built when the language file cannot
        // be read.
        ASSERT_TRUE(lang.Load());
        camera.ipAddress = Address("10.20.0.2");
        camera.netmask = Address("255.255.0.0");
        SetFieldText(camera.serverName, "lobby");
    }

    // The edit dialog as a run opens it: 10.20.255.254 found, gateway 10.20.0.1.
    void Open(CAutoEditDlg& dialog) const {
        // The brace list fills netmask, gateway and dns1 in that order, as the test that reads
        // Network().gateway and dns1 back confirms. "admin" comes back from Password() when the
        // dialog is accepted.
        dialog.SetCamera(camera, "0A1B2C000001", Address("10.20.255.254"),
                         {Address("255.255.0.0"), Address("10.20.0.1"), Address("10.20.0.53"), 0},
                         "admin");
    }

    // The dialogs show their messages through this prompter. The tests read what it recorded in
    // `shown` and set its reply in `answer`.
    CLangIni lang;
    RecordingPrompter prompter;
    // Value-initialised, so every field that SetUp does not set starts at zero.
    ServerInfo camera{};
};

TEST_F(AutoAssignDialogs, NetworkChoiceShowsEachNetworkIdAndNeedsALine) {
    CNetworkAddrSelectDlg dialog(lang, {{Address("192.168.1.20"), Address("255.255.255.0"), "eth0"},
                                        {Address("10.20.0.9"), Address("255.255.0.0"), "eth1"}});
    EXPECT_EQ(dialog.windowTitle(), "Network Selection");
    auto* list = Find<QListWidget>(dialog, "networks");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "192.168.1.0");
    EXPECT_EQ(list->item(1)->text(), "10.20.0.0");

    // Shown so that isVisible() can prove that OK with no selection left the dialog open.
    dialog.show();
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Chosen());

    // Row 1 is the second entry, so Chosen() must report the eth1 address and not only the network
    // id that the row displays.
    list->setCurrentRow(1);
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->address, Address("10.20.0.9"));
    EXPECT_EQ(dialog.Chosen()->adapter, "eth1");
}

// Fields start from the values Open passes. Only the address and the name are changed, so the
// gateway, dns1 and password that come back must be the prefilled ones.
TEST_F(AutoAssignDialogs, EditDialogOpensPrefilledAndHandsBackTheEntries) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Automatic IP Assignment");
    EXPECT_EQ(Find<QLineEdit>(dialog, "ipAddress")->text(), "10.20.255.254");
    EXPECT_EQ(Find<QLineEdit>(dialog, "netmask")->text(), "255.255.0.0");
    EXPECT_EQ(Find<QLineEdit>(dialog, "gateway")->text(), "10.20.0.1");
    EXPECT_EQ(Find<QLineEdit>(dialog, "serverName")->text(), "lobby");
    EXPECT_TRUE(Find<QCheckBox>(dialog, "serverNameOption")->isChecked());

    Find<QLineEdit>(dialog, "ipAddress")->setText("10.20.7.7");
    Find<QLineEdit>(dialog, "serverName")->setText("hall");
    Find<QPushButton>(dialog, "ok")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Address(), Address("10.20.7.7"));
    EXPECT_EQ(dialog.Network().gateway, Address("10.20.0.1"));
    EXPECT_EQ(dialog.Network().dns1, Address("10.20.0.53"));  // sent though not shown
    EXPECT_EQ(dialog.Password(), "admin");
    EXPECT_EQ(dialog.ServerName(), "hall");
}

// Unchecking the name option disables the name field, and ServerName() then returns an empty value
// even though the field still holds "lobby".
TEST_F(AutoAssignDialogs, EditDialogUncheckedNameIsNotSent) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    Find<QCheckBox>(dialog, "serverNameOption")->click();
    EXPECT_FALSE(Find<QLineEdit>(dialog, "serverName")->isEnabled());
    Find<QPushButton>(dialog, "ok")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.ServerName());
}

TEST_F(AutoAssignDialogs, EditDialogRefusesInOrderAndStaysOpen) {
    const struct {
        const char* name;
        const char* password;
        const char* address;
        const char* gateway;
        bool nameSent;
        const char* shown;
    } cases[] = {
        // A name too long is refused even when it would not be sent, and
        // before an unreadable address.
        {"abcdefghijklmnopqrstuv", "", "10.20", "10.30.0.1", false,
         "Enter no more than 21 characters."},
        {"a;b", "", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "admin", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "admin", "10.20.0.5", "10.30.0.1", true, nullptr},
    };
    std::vector<std::string> messages;
    for (const auto& refused : cases) {
        CAutoEditDlg dialog(lang, prompter);
        Open(dialog);
        dialog.show();
        Find<QLineEdit>(dialog, "serverName")->setText(refused.name);
        // The option starts checked (see the prefill test), so one click unchecks it and the name
        // is no longer sent.
        if (!refused.nameSent) {
            Find<QCheckBox>(dialog, "serverNameOption")->click();
        }
        Find<QLineEdit>(dialog, "password")->setText(refused.password);
        Find<QLineEdit>(dialog, "ipAddress")->setText(refused.address);
        Find<QLineEdit>(dialog, "gateway")->setText(refused.gateway);
        // Cleared before each click so that the size check counts only what this OK showed.
        prompter.shown.clear();
        Find<QPushButton>(dialog, "ok")->click();
        EXPECT_TRUE(dialog.isVisible()) << refused.name << " " << refused.address;
        // ASSERT stops this case before prompter.shown[0] is read when nothing was shown.
        ASSERT_EQ(prompter.shown.size(), 1u) << refused.name << " " << refused.address;
        if (refused.shown) {
            EXPECT_EQ(prompter.shown[0], refused.shown);
        }
        messages.push_back(prompter.shown[0]);
    }
    // Each case gets past the checks before it: every message differs.
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_NE(messages[i], messages[i - 1]) << i;
    }
    // Cases 1 to 3 must show the shared refusal texts for the name, the password and the address,
    // in that order.
    EXPECT_EQ(messages[1], NetworkRefusalText(NetworkRefusal::CheckServerName, lang));
    EXPECT_EQ(messages[2], NetworkRefusalText(NetworkRefusal::AuthKeyInvalid, lang));
    EXPECT_EQ(messages[3], NetworkRefusalText(NetworkRefusal::InvalidIpAddr, lang));
}

// The prefilled entries pass every check, so the only message is the change confirmation.
// Answering No keeps the dialog open.
TEST_F(AutoAssignDialogs, EditDialogAnsweredNoStaysOpen) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    dialog.show();
    prompter.answer = false;
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompter.shown,
              std::vector<std::string>{lang.GetText("Message", "NetworkChgConfirm")});
}

// Answers the sweep as the test says: the first `inUse` addresses answer,
// the rest are free; `held` waits for the cancel instead.
class ScriptedSweep final : public IAddressSweep {
  public:
    // Always ready, so the command goes straight on to the sweep.
    bool Ready() override { return true; }
    // In the held branch, `started` is set before the wait so the test knows the sweep thread is
    // inside. The loop then yields until the wait window's button cancels, and every address is
    // reported Unavailable with the cancelled flag. Otherwise one outcome is returned per address,
    // in the given order: indices below `inUse` Answered, the rest Free.
    SweepResult Sweep(std::span<const uint32_t> addresses, const CancelToken& cancel,
                      const SweepProgress&) override {
        SweepResult result;
        if (held) {
            started = true;
            while (!cancel.Cancelled()) {
                std::this_thread::yield();
            }
            result.cancelled = true;
            result.outcomes.assign(addresses.size(), SweepOutcome::Unavailable);
            return result;
        }
        for (size_t i = 0; i < addresses.size(); ++i) {
            result.outcomes.push_back(i < inUse ? SweepOutcome::Answered : SweepOutcome::Free);
        }
        return result;
    }

    // `inUse` and `held` are set by the test before OnAutoAssign. `started` is atomic because the
    // test thread polls it while the sweep thread sets it.
    size_t inUse = 0;
    bool held = false;
    std::atomic<bool> started{false};
};

// Records the addresses pinged before the send (from the send's threads);
// each is free.
class RecordingProbe final : public IAddressProbe {
  public:
    // Locked because the send probes from several threads at once. The reply is always NoReply, so
    // every probed address counts as free.
    EchoResult Probe(uint32_t address) override {
        std::lock_guard lock(mutex_);
        probed_.push_back(address);
        return EchoResult::NoReply;
    }
    // Sorted under the lock as raw uint32 values, so the expected list does not depend on which
    // thread probed first. The vector is returned by value.
    std::vector<uint32_t> Probed() {
        std::lock_guard lock(mutex_);
        std::sort(probed_.begin(), probed_.end());
        return probed_;
    }

  private:
    std::mutex mutex_;
    std::vector<uint32_t> probed_;
};

class AutoAssignLab : public MainWindowLab {
  protected:
    void SetUp() override {
        MainWindowLab::SetUp();
        // When the base fixture skipped or failed, the window may not exist, so nothing below may
        // touch it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The controller takes ownership through the unique_ptr. The raw pointer stays usable only
        // while the controller keeps the object, which lasts as long as the window does.
        auto owned = std::make_unique<ScriptedSweep>();
        sweep = owned.get();
        Assign().sweep = std::move(owned);
        auto recording = std::make_unique<RecordingProbe>();
        probe = recording.get();
        window->SetupIp().addressProbe = std::move(recording);
        Assign().localSubnets = [] {
            return std::vector<LocalSubnet>{{Address("10.20.0.9"), Address("255.255.0.0"), "x"}};
        };
        // By default the multi dialog is never shown: the IP column of each row is recorded as
        // offered and Rejected is returned, so nothing is sent. Tests that need a send replace
        // this hook.
        Assign().execMultiDialog = [this](CNetworkMultiDlg& dialog) {
            for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
                offered.push_back(dialog.Grid()->GetItemText(row, kColIpAddress));
            }
            return static_cast<int>(QDialog::Rejected);
        };
        Search();
        // Two cameras are selected, so the command takes the several-camera path with the grid
        // dialog.
        Select({DisplayRowOf("0A1B2C000002"), DisplayRowOf("0A1B2C000003")});
    }

    CAutoAssignController& Assign() { return window->AutoAssign(); }

    // Runs the command to its end; what it showed.
    std::vector<std::string> Run() {
        // The spy is created before the command so that a finish signalled before OnAutoAssign
        // returns is still counted, and count() == 1 then skips the wait.
        QSignalSpy ended(&Assign(), &CAutoAssignController::assignFinished);
        const size_t before = prompter.shown.size();
        Assign().OnAutoAssign();
        EXPECT_TRUE(ended.count() == 1 || ended.wait(5000));
        EXPECT_TRUE(window->CommandsEnabled());
        // Only the messages shown by this run are returned, taken from the prompter's history
        // after the count saved before the call.
        return {prompter.shown.begin() + static_cast<std::ptrdiff_t>(before), prompter.shown.end()};
    }

    ScriptedSweep* sweep = nullptr;
    RecordingProbe* probe = nullptr;
    QStringList offered;
};

TEST_F(AutoAssignLab, TwoCamerasAreOfferedTheTopFreeAddresses) {
    // With one address answering, the two cameras get the next two free addresses counting down:
    // .253 and .252.
    sweep->inUse = 1;  // 10.20.255.254 answers
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(offered, (QStringList{"10.20.255.253", "10.20.255.252"}));
}

TEST_F(AutoAssignLab, TooFewFreeAddressesAreNamedAndNothingIsOffered) {
    sweep->inUse = kMaxCandidates - 1;
    const auto shown = Run();
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(shown, std::vector<std::string>{
                         FormatText(test::EnglishTexts().GetText("Message", "AutoAssignNotEnough"),
                                    {"1", "10.20.0.0/16", "2"})});
    EXPECT_EQ(Cell("0A1B2C000002", 2), "10.20.0.2");
}

// While the sweep waits, the wait window is shown and the commands are disabled. The loop waits
// for `started` so that the click reaches the wait window's button while the sweep is really
// waiting. A cancel ends the command without a message or an offer and hides the wait window.
TEST_F(AutoAssignLab, CancelDuringTheSweepEndsQuietly) {
    sweep->held = true;
    QSignalSpy ended(&Assign(), &CAutoAssignController::assignFinished);
    Assign().OnAutoAssign();
    ASSERT_TRUE(window->WaitWindow()->isVisible());
    EXPECT_FALSE(window->CommandsEnabled());
    while (!sweep->started) {
        QTest::qWait(1);
    }
    window->WaitWindow()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_FALSE(window->WaitWindow()->isVisible());
}

// Types text into a grid cell as the installer does.
void EditCell(CNetworkMultiDlg& dialog, int row, MultiColumn column, const QString& text) {
    ASSERT_TRUE(dialog.Grid()->EditCell(row, column));
    auto* editor = qobject_cast<CMyEdit*>(dialog.Grid()->GetEditControl());
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Here the hook fills credentials in every row, overrides row 1's address and port, and saves. The
// command then hands over to the setup controller, so assignFinished never fires and setupFinished
// is awaited instead. Row 0 keeps the offered .253 and row 1 gets the typed 10.20.9.9. Both are
// probed, both cameras are found again at their new addresses, and the final message counts 2 of 2
// changed.
TEST_F(AutoAssignLab, ConfirmedCamerasGetWhatTheGridShowsByKdspAndComeBack) {
    sweep->inUse = 1;
    prompter.answer = true;
    Assign().execMultiDialog = [](CNetworkMultiDlg& dialog) {
        dialog.show();
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            EditCell(dialog, row, kColAdminId, "admin");
            EditCell(dialog, row, kColPassword, "admin");
        }
        // The installer types over the second camera's found address and port.
        EditCell(dialog, 1, kColIpAddress, "10.20.9.9");
        EditCell(dialog, 1, kColHttpPort, "8080");
        dialog.findChild<QPushButton*>("saveClose")->click();
        return dialog.result();
    };
    QSignalSpy ended(&Assign(), &CAutoAssignController::assignFinished);
    QSignalSpy setupEnded(&window->SetupIp(), &CSetupIpController::setupFinished);
    Assign().OnAutoAssign();
    ASSERT_TRUE(setupEnded.wait(30000));
    EXPECT_EQ(ended.count(), 0);  // handed over to the send
    EXPECT_TRUE(window->CommandsEnabled());
    // Each new address is pinged before it is given, the typed one included.
    EXPECT_EQ(probe->Probed(),
              (std::vector<uint32_t>{Address("10.20.9.9"), Address("10.20.255.253")}));
    // The web mode 4 camera is changed by KDSP too, as one of several.
    EXPECT_EQ(Cell("0A1B2C000002", 2), "10.20.255.253");
    EXPECT_EQ(Cell("0A1B2C000003", 2), "10.20.9.9");
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Found");
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back(),
              FormatText(test::EnglishTexts().GetText("Message", "MultiSetupChanged"), {"2", "2"}));
}

TEST_F(AutoAssignLab, OneGenerationICameraGetsTheAddressTypedOverTheFoundOneOncePinged) {
    Select({DisplayRowOf("0A1B2C000001")});
    prompter.answer = true;
    QString prefilled;
    Assign().execAutoEditDialog = [&prefilled](CAutoEditDlg& dialog) {
        dialog.show();
        auto* address = dialog.findChild<QLineEdit*>("ipAddress");
        prefilled = address->text();
        address->setText("10.20.7.7");
        dialog.findChild<QLineEdit*>("password")->setText("admin");
        dialog.findChild<QPushButton*>("ok")->click();
        return dialog.result();
    };
    // The command ends with a new search, so searchFinished marks the point at which the grid
    // holds the new address.
    QSignalSpy searched(window.get(), &CNodarisDlg::searchFinished);
    Assign().OnAutoAssign();
    ASSERT_TRUE(searched.wait(20000));
    EXPECT_EQ(prefilled, "10.20.255.254");
    EXPECT_EQ(probe->Probed(), std::vector<uint32_t>{Address("10.20.7.7")});
    EXPECT_EQ(Cell("0A1B2C000001", 2), "10.20.7.7");
    EXPECT_EQ(Cell("0A1B2C000001", 7), "Found");
}

// This camera is set through the setup controller's own network dialog. OnSet is called directly
// in place of a button, and the found address and the network's mask arrive prefilled.
TEST_F(AutoAssignLab, OneCameraGetsTheFoundAddressFromItsOwnNetworkDialog) {
    Select({DisplayRowOf("0A1B2C000005")});
    QStringList prefilled;
    window->SetupIp().execNetworkDialog = [&prefilled](CDialogNetwork& dialog) {
        for (const char* field : {"ipAddress", "netmask"}) {
            prefilled.push_back(dialog.findChild<QLineEdit*>(field)->text());
        }
        dialog.findChild<QLineEdit*>("adminId")->setText("admin");
        dialog.findChild<QLineEdit*>("password")->setText("admin");
        dialog.OnSet();
        return dialog.result();
    };
    prompter.answer = true;
    QSignalSpy searched(window.get(), &CNodarisDlg::searchFinished);
    Assign().OnAutoAssign();
    ASSERT_TRUE(searched.wait(20000));
    EXPECT_EQ(prefilled, (QStringList{"10.20.255.254", "255.255.0.0"}));
    EXPECT_EQ(probe->Probed(), std::vector<uint32_t>{Address("10.20.255.254")});
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.255.254");
    EXPECT_EQ(Cell("0A1B2C000005", 7), "Found");
}

}  // namespace
}  // namespace vistrel
