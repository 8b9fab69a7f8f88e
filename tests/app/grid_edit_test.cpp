// Editing cells in place: the editor, its hooks, drop-downs, refusals and masked cells.
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/grid/grid_updates.h"
#include "app/grid/qt_row_reporter.h"
#include "grid_fixture.h"

namespace vistrel {
namespace {

using namespace test;

TEST_F(GridTest, ClickOpensEditorAndEnterStoresTheTypedText) {
    grid.SetEdit(1, 2);
    QSignalSpy ended(&grid, &CMyListCtrl::editEnded);
    // A plain click on an editable cell opens the editor. No double-click is needed.
    Click(grid, 1, 2);
    CMyEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "r1c2");
    // The whole text starts selected, so the keyClicks below replace it rather than append.
    EXPECT_EQ(editor->selectedText(), "r1c2");  // typing replaces it
    QTest::keyClicks(editor, "cam-7");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(1, 2), "cam-7");
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    ASSERT_EQ(ended.count(), 1);
    // editEnded carries the row and the column of the cell that was edited.
    EXPECT_EQ(ended[0], (QList<QVariant>{1, 2}));
}

TEST_F(GridTest, ClickOnAnotherCellEndsTheEditWithTheTypedTextThenOpensTheNewCell) {
    grid.SetEdit(0, 1);
    grid.SetEdit(2, 3);
    Click(grid, 0, 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), "typed");
    // The second click must commit the open edit before it opens the other cell, so row 0 keeps
    // the typed text.
    Click(grid, 2, 3);
    EXPECT_EQ(grid.GetItemText(0, 1), "typed");
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "r2c3");
}

TEST_F(GridTest, FocusLossAcceptsUnlessAPopupOrAnotherWindowTookIt) {
    const struct {
        Qt::FocusReason reason;
        bool ends;
    } cases[] = {{Qt::MouseFocusReason, true},
                 {Qt::TabFocusReason, true},
                 {Qt::OtherFocusReason, true},
                 {Qt::PopupFocusReason, false},
                 {Qt::ActiveWindowFocusReason, false}};
    grid.SetEdit(1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The text is reset each round so that a commit from the round before does not affect this
        // one.
        grid.SetItemText(1, 1, "before");
        ASSERT_TRUE(grid.EditCell(1, 1));
        CMyEdit* editor = Editor();
        editor->setText("after");
        QFocusEvent focusOut(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(editor, &focusOut);
        EXPECT_EQ(grid.GetItemText(1, 1), c.ends ? "after" : "before");
        // For the reasons that keep the editor open, the edit stays pending and the cell keeps
        // "before".
        EXPECT_EQ(grid.GetEditControl() == nullptr, c.ends);
        if (!c.ends) {
            // Escape closes the editor that stayed open, so the next round's EditCell starts with
            // none.
            QTest::keyClick(editor, Qt::Key_Escape);
        }
    }
}

TEST_F(GridTest, EscapePutsBackTheTextTheCellHadBeforeTheEditOpened) {
    // The password dialogs show a mask, put the stored password in place when
    // an edit begins, and answer the cancel themselves or let the grid restore.
    const struct {
        const char* name;
        bool beginRewrites;
        bool endAnswer;
        QString expected;
    } cases[] = {{"no hooks", false, false, "****"},
                 {"rewritten by the begin hook, restored", true, false, "****"},
                 {"rewritten, the dialog answers the cancel itself", true, true, "secret"}};
    grid.SetEdit(2, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetItemText(2, 5, "****");
        std::vector<std::optional<QString>> endTexts;
        // The hooks capture c and endTexts by reference and are replaced each round, so no hook
        // from an earlier case stays set.
        grid.SetBeginEditHook([&](int row, int column, const QString&) {
            if (c.beginRewrites) {
                grid.SetItemText(row, column, "secret");
            }
            return true;
        });
        grid.SetEndEditHook([&](int, int, const std::optional<QString>& text) {
            endTexts.push_back(text);
            return c.endAnswer;
        });
        QSignalSpy ended(&grid, &CMyListCtrl::editEnded);
        ASSERT_TRUE(grid.EditCell(2, 5));
        QTest::keyClicks(Editor(), "xyz");
        QTest::keyClick(Editor(), Qt::Key_Escape);
        EXPECT_EQ(grid.GetItemText(2, 5), c.expected);
        // A cancel reaches the end hook as nullopt. Typed text is not passed.
        EXPECT_EQ(endTexts, (std::vector<std::optional<QString>>{std::nullopt}));
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        // A cancel emits no editEnded, whichever way the hook answers.
        EXPECT_EQ(ended.count(), 0);
    }
}

TEST_F(GridTest, BeginHookCanRefuseTheEdit) {
    grid.SetEdit(3, 0);
    std::vector<QString> asked;
    grid.SetBeginEditHook([&](int row, int column, const QString& text) {
        asked.push_back(QString("%1,%2:%3").arg(row).arg(column).arg(text));
        return false;
    });
    bool endCalled = false;
    // The assignment inside return makes the hook both record the call and answer true.
    grid.SetEndEditHook([&](int, int, const std::optional<QString>&) { return endCalled = true; });
    Click(grid, 3, 0);
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    // The begin hook gets the row, the column and the cell text before any edit.
    EXPECT_EQ(asked, (std::vector<QString>{"3,0:r3c0"}));
    EXPECT_FALSE(endCalled);
}

TEST_F(GridTest, EditorShowsTheTextTheBeginHookPutInTheCell) {
    grid.SetEdit(0, 2);
    grid.SetBeginEditHook([&](int row, int column, const QString&) {
        grid.SetItemText(row, column, "stored value");
        return true;
    });
    ASSERT_TRUE(grid.EditCell(0, 2));
    // The begin hook runs before the editor takes the cell text, so it shows what the hook wrote.
    EXPECT_EQ(Editor()->text(), "stored value");
}

TEST_F(GridTest, RefusedEndKeepsWhatTheCellHolds) {
    const struct {
        const char* name;
        std::optional<QString> dialogWrites;
        QString expected;
    } cases[] = {{"plain refusal keeps the stored value", std::nullopt, "r1c3"},
                 {"the dialog writes the cell itself", QString("******"), "******"}};
    grid.SetEdit(1, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetItemText(1, 3, "r1c3");
        std::vector<std::optional<QString>> endTexts;
        grid.SetEndEditHook([&](int row, int column, const std::optional<QString>& text) {
            endTexts.push_back(text);
            if (c.dialogWrites) {
                grid.SetItemText(row, column, *c.dialogWrites);
            }
            return false;
        });
        QSignalSpy ended(&grid, &CMyListCtrl::editEnded);
        ASSERT_TRUE(grid.EditCell(1, 3));
        QTest::keyClicks(Editor(), "typed");
        // Key_Enter, the keypad key, commits just like Return.
        QTest::keyClick(Editor(), Qt::Key_Enter);
        EXPECT_EQ(grid.GetItemText(1, 3), c.expected);
        // A refused commit still passes the typed text to the hook. The grid then keeps whatever
        // the cell holds after the hook returns.
        EXPECT_EQ(endTexts, (std::vector<std::optional<QString>>{QString("typed")}));
        // Unlike a cancel, a refused commit still emits editEnded once.
        EXPECT_EQ(ended.count(), 1);
    }
}

TEST_F(GridTest, DropDownSelectsTheEntryEqualToTheCellTextElseTheFirst) {
    const struct {
        const char* cellText;
        int selected;
    } cases[] = {{"DHCP", 1}, {"Static", 0}, {"dhcp", 0}, {"Other", 0}, {"", 0}};
    grid.SetComboBox(0, 3, {"Static", "", "DHCP"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellText);
        grid.SetItemText(0, 3, c.cellText);
        ASSERT_TRUE(grid.EditCell(0, 3));
        CMyComboBox* combo = DropDown();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 2);  // empty choices are not offered
        EXPECT_EQ(combo->currentIndex(), c.selected);
        // The popup is hidden first so that Escape reaches the combo box itself and closes the
        // editor without changing the text.
        combo->hidePopup();
        QTest::keyClick(combo, Qt::Key_Escape);
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        EXPECT_EQ(grid.GetItemText(0, 3), c.cellText);
    }
}

TEST_F(GridTest, CompletingAChoiceSetsTheTextAndSignals) {
    grid.SetComboBox(2, 3, kIpTypes);
    // Setting choices puts the first choice in the cell and sets choiceIndex 0.
    EXPECT_EQ(grid.GetItemText(2, 3), "Static");
    EXPECT_EQ(Cell(2, 3).choiceIndex, 0);
    QSignalSpy selection(&grid, &CMyListCtrl::comboSelection);
    Click(grid, 2, 3);
    CMyComboBox* combo = DropDown();
    ASSERT_NE(combo, nullptr);
    // A click on a choice cell opens the drop-down with its list already showing.
    ASSERT_TRUE(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Down);
    // Down then Return picks the second entry. That sets both the text and choiceIndex and emits
    // comboSelection with the cell's row and column.
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(2, 3), "DHCP");
    EXPECT_EQ(Cell(2, 3).choiceIndex, 1);
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    ASSERT_EQ(selection.count(), 1);
    EXPECT_EQ(selection[0], (QList<QVariant>{2, 3}));
}

TEST_F(GridTest, CellKeepsItsChoicesAfterTheCallersListIsGone) {
    auto callers = std::make_unique<QStringList>(QStringList{"Static", "DHCP"});
    grid.SetComboBox(1, 3, *callers);
    (*callers)[0] = "changed";
    callers.reset();
    EXPECT_EQ(Cell(1, 3).choices, kIpTypes);
    EXPECT_EQ(Cell(1, 3).visibleChoices, 2);
    ASSERT_TRUE(grid.EditCell(1, 3));
    ASSERT_EQ(DropDown()->count(), 2);
    EXPECT_EQ(DropDown()->itemText(0), "Static");
    EXPECT_EQ(DropDown()->itemText(1), "DHCP");
}

TEST(GridRefusal, CellsThatRefuseEditingOpenNothing) {
    const struct {
        const char* name;
        std::function<void(CMyListCtrl&)> setUp;
    } cases[] = {
        {"not editable", [](CMyListCtrl&) {}},
        {"disabled text cell",
         [](CMyListCtrl& g) {
             g.SetEdit(1, 2);
             g.SetEnabled(1, 2, false);
         }},
        {"disabled choice cell",
         [](CMyListCtrl& g) {
             g.SetComboBox(1, 2, kIpTypes);
             g.SetEnabled(1, 2, false);
         }},
        {"grid-wide switch off",
         [](CMyListCtrl& g) {
             g.SetEdit(1, 2);
             g.SetEditAllowed(-1, false);
         }},
        {"choices, grid-wide switch off",
         [](CMyListCtrl& g) {
             g.SetComboBox(1, 2, kIpTypes);
             g.SetEditAllowed(-1, false);
         }},
        {"row switched off",
         [](CMyListCtrl& g) {
             g.SetEdit(1, 2);
             g.SetEditAllowed(1, false);
         }},
        {"column too narrow",
         [](CMyListCtrl& g) {
             g.SetEdit(1, 2);
             // The header's minimum section size is lowered so that the 4-pixel width really takes
             // effect.
             g.horizontalHeader()->setMinimumSectionSize(0);
             g.setColumnWidth(2, 4);
         }},
    };
    // Each case gets a new grid, so a refusal set by one case cannot carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMyListCtrl grid;
        Fill(grid, kRows, kColumns);
        Show(grid);
        c.setUp(grid);
        const QString before = grid.GetItemText(1, 2);
        bool asked = false;
        // The begin hook must not even be asked. Every refusal is decided before the hooks run.
        grid.SetBeginEditHook([&](int, int, const QString&) { return asked = true; });
        Click(grid, 1, 2);
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        // A direct EditCell is refused just as a click is.
        EXPECT_FALSE(grid.EditCell(1, 2));
        EXPECT_FALSE(asked);
        EXPECT_EQ(grid.GetItemText(1, 2), before);
    }
}

TEST_F(GridTest, DisabledCellIsGreyAndEditableAgainOnceEnabled) {
    grid.SetEdit(1, 2);
    // A nullopt text changes only the colour and keeps the text that is already there.
    grid.SetItemText(1, 2, std::nullopt, QColor(Qt::red));
    grid.SetEnabled(1, 2, false);
    const QModelIndex index = grid.Model()->index(1, 2);
    EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    grid.SetEnabled(1, 2, true);
    EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    grid.SetEditAllowed(-1, false);
    // Switching the grid-wide setting off and back on must leave the cell editable.
    grid.SetEditAllowed(-1, true);
    EXPECT_TRUE(grid.EditCell(1, 2));
}

TEST_F(GridTest, MaskedCellShowsStarsAndEditsTheRealValueBehindPasswordEcho) {
    grid.SetItemText(0, 5, "pa55");
    grid.SetEdit(0, 5);
    grid.SetMasked(0, 5);
    const QModelIndex index = grid.Model()->index(0, 5);
    // The display shows one star per character: "pa55" shows as four stars and "longer1" as seven.
    // GetItemText still returns the real value.
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), "****");
    EXPECT_EQ(grid.GetItemText(0, 5), "pa55");

    Click(grid, 0, 5);
    CMyEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // The editor holds the real text, but password echo keeps it from being shown.
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->text(), "pa55");
    EXPECT_FALSE(editor->displayText().contains("pa55"));
    QTest::keyClicks(editor, "longer1");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), "*******");
    EXPECT_EQ(grid.GetItemText(0, 5), "longer1");
}

}  // namespace
}  // namespace vistrel
