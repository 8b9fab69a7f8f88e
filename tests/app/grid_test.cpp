// The batch dialogs' editable grid, its worker update path and the row
// reporter, on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cmy_combo_box.h"
#include "app/cmy_edit.h"
#include "app/cmy_list_ctrl.h"
#include "app/grid_model.h"
#include "app/grid_updates.h"
#include "app/qt_row_reporter.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vistrel {
namespace {

// Six columns, 0 to 5: the progress tests use column 4 and the reporter tests use column 5 for
// status, so both must exist in the fixture grid.
constexpr int kColumns = 6;
constexpr int kRows = 4;
const QStringList kIpTypes{"Static", "DHCP"};

// Builds the "r<row>c<column>" text each cell starts with; for example, (1, 2) gives "r1c2". Tests
// compare against it to show that a cell was left untouched.
QString CellName(int row, int column) {
    return QString("r%1c%2").arg(row).arg(column);
}

// Columns of 80 pixels; every cell holds its own name.
void Fill(CMyListCtrl& grid, int rows, int columns) {
    // Columns are inserted before any row, so SetItemText below has a column to write into; the
    // headers read "C0" to "C5".
    for (int column = 0; column < columns; ++column) {
        grid.InsertColumn(column, QString("C%1").arg(column), 80);
    }
    for (int row = 0; row < rows; ++row) {
        // Inserts the row with empty text. The inner loop then overwrites every cell, column 0
        // included, with its own name.
        grid.InsertItem(row, {});
        for (int column = 0; column < columns; ++column) {
            grid.SetItemText(row, column, CellName(row, column));
        }
    }
}

// Six columns of 80 pixels take 480 pixels, so a 600-pixel-wide window keeps every cell visible
// for Click. The wait for activation lets key clicks and focus changes reach the editors.
void Show(CMyListCtrl& grid) {
    grid.resize(600, 300);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
}

void Click(CMyListCtrl& grid, int row, int column) {
    // visualRect is in viewport coordinates, so the click goes to the viewport at the cell's
    // centre rather than to the grid widget.
    const QPoint centre = grid.visualRect(grid.Model()->index(row, column)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
}

// Each test gets a new 4 by 6 grid, filled and shown, so editors, hooks and switches never carry
// over from another test.
class GridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Fill(grid, kRows, kColumns);
        Show(grid);
    }

    // qobject_cast yields null when no editor is open or when the open control is the other kind.
    // Tests use this to tell a text editor from a drop-down.
    CMyEdit* Editor() const { return qobject_cast<CMyEdit*>(grid.GetEditControl()); }
    CMyComboBox* DropDown() const { return qobject_cast<CMyComboBox*>(grid.GetEditControl()); }
    // Dereferences CellAt without a check, so it is only used with coordinates inside the grid.
    const GridCell& Cell(int row, int column) const { return *grid.Model()->CellAt(row, column); }

    CMyListCtrl grid;
};

// SetEdit only marks the cell editable; the click opens the editor. Return stores the text, closes
// the editor and emits editEnded(row, column) once.
TEST_F(GridTest, ClickOpensEditorAndEnterStoresTheTypedText) {
    grid.SetEdit(1, 2);
    // The spy is created before the click, so it counts only the signal from this edit.
    QSignalSpy ended(&grid, &CMyListCtrl::editEnded);
    Click(grid, 1, 2);
    CMyEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "r1c2");
    EXPECT_EQ(editor->selectedText(), "r1c2");  // typing replaces it
    QTest::keyClicks(editor, "cam-7");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(1, 2), "cam-7");
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0], (QList<QVariant>{1, 2}));
}

// Both cells are marked editable first. The second click must store "typed" in (0, 1) before it
// opens a fresh editor on (2, 3) holding "r2c3".
TEST_F(GridTest, ClickOnAnotherCellEndsTheEditWithTheTypedTextThenOpensTheNewCell) {
    grid.SetEdit(0, 1);
    grid.SetEdit(2, 3);
    Click(grid, 0, 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), "typed");
    Click(grid, 2, 3);
    EXPECT_EQ(grid.GetItemText(0, 1), "typed");
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "r2c3");
}

// Mouse, tab and other focus losses store the text and close the editor. Losing focus to a popup
// or to another window keeps the editor open and leaves the cell unchanged.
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
        // The cell is reset each round, so a store shows as "after" and no store shows as
        // "before".
        grid.SetItemText(1, 1, "before");
        ASSERT_TRUE(grid.EditCell(1, 1));
        CMyEdit* editor = Editor();
        editor->setText("after");
        // A synthetic focus-out event is sent straight to the editor, so each reason can be tried
        // without really moving focus.
        QFocusEvent focusOut(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(editor, &focusOut);
        EXPECT_EQ(grid.GetItemText(1, 1), c.ends ? "after" : "before");
        EXPECT_EQ(grid.GetEditControl() == nullptr, c.ends);
        // An editor that stayed open is cancelled here, so the next round's EditCell starts with
        // no edit in progress.
        if (!c.ends) {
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
        // Returning true from the begin hook lets the edit open. The first two cases differ only
        // in whether the hook writes "secret" into the cell.
        grid.SetBeginEditHook([&](int row, int column, const QString&) {
            if (c.beginRewrites) {
                grid.SetItemText(row, column, "secret");
            }
            return true;
        });
        // On a cancel the end hook receives nullopt. Returning false lets the grid put back the
        // pre-edit "****"; returning true leaves whatever the cell holds, here "secret".
        grid.SetEndEditHook([&](int, int, const std::optional<QString>& text) {
            endTexts.push_back(text);
            return c.endAnswer;
        });
        QSignalSpy ended(&grid, &CMyListCtrl::editEnded);
        ASSERT_TRUE(grid.EditCell(2, 5));
        QTest::keyClicks(Editor(), "xyz");
        QTest::keyClick(Editor(), Qt::Key_Escape);
        EXPECT_EQ(grid.GetItemText(2, 5), c.expected);
        // Exactly one end-hook call with nullopt proves that Escape passes no text, not even the
        // typed "xyz".
        EXPECT_EQ(endTexts, (std::vector<std::optional<QString>>{std::nullopt}));
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        // A cancelled edit emits no editEnded, whatever the hooks do.
        EXPECT_EQ(ended.count(), 0);
    }
}

TEST_F(GridTest, BeginHookCanRefuseTheEdit) {
    grid.SetEdit(3, 0);
    std::vector<QString> asked;
    // The begin hook sees the cell's current text, here "r3c0", and returning false stops the
    // editor from opening.
    grid.SetBeginEditHook([&](int row, int column, const QString& text) {
        asked.push_back(QString("%1,%2:%3").arg(row).arg(column).arg(text));
        return false;
    });
    bool endCalled = false;
    // The assignment sets the flag and also serves as the hook's return value.
    grid.SetEndEditHook([&](int, int, const std::optional<QString>&) { return endCalled = true; });
    Click(grid, 3, 0);
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    EXPECT_EQ(asked, (std::vector<QString>{"3,0:r3c0"}));
    // The end hook is only reached for an edit that began, so a refused begin never calls it.
    EXPECT_FALSE(endCalled);
}

TEST_F(GridTest, EditorShowsTheTextTheBeginHookPutInTheCell) {
    grid.SetEdit(0, 2);
    // The hook runs before the editor is created, so the editor is filled from the cell as the
    // hook left it.
    grid.SetBeginEditHook([&](int row, int column, const QString&) {
        grid.SetItemText(row, column, "stored value");
        return true;
    });
    ASSERT_TRUE(grid.EditCell(0, 2));
    EXPECT_EQ(Editor()->text(), "stored value");
}

// The end hook receives the typed text and returns false. The cell then keeps what it holds after
// the hook: the stored "r1c3", or whatever the hook wrote.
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
        // The cell is reset each round because the second case leaves stars behind.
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
        // Key_Enter (the keypad key) ends the edit the same way Return does.
        QTest::keyClick(Editor(), Qt::Key_Enter);
        EXPECT_EQ(grid.GetItemText(1, 3), c.expected);
        EXPECT_EQ(endTexts, (std::vector<std::optional<QString>>{QString("typed")}));
        // editEnded fires once even though the end hook refused the text.
        EXPECT_EQ(ended.count(), 1);
    }
}

// Matching is exact and case-sensitive, so "dhcp", "Other" and "" all fall back to the first
// entry.
TEST_F(GridTest, DropDownSelectsTheEntryEqualToTheCellTextElseTheFirst) {
    const struct {
        const char* cellText;
        int selected;
    } cases[] = {{"DHCP", 1}, {"Static", 0}, {"dhcp", 0}, {"Other", 0}, {"", 0}};
    // The empty middle choice is dropped, so "DHCP" becomes index 1 of the two entries offered.
    grid.SetComboBox(0, 3, {"Static", "", "DHCP"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellText);
        grid.SetItemText(0, 3, c.cellText);
        ASSERT_TRUE(grid.EditCell(0, 3));
        CMyComboBox* combo = DropDown();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 2);  // empty choices are not offered
        EXPECT_EQ(combo->currentIndex(), c.selected);
        // Closing the list first means Escape reaches the combo box itself and cancels the edit.
        combo->hidePopup();
        QTest::keyClick(combo, Qt::Key_Escape);
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        // Cancelling leaves the cell text as it was, even "Other", which no entry matches.
        EXPECT_EQ(grid.GetItemText(0, 3), c.cellText);
    }
}

TEST_F(GridTest, CompletingAChoiceSetsTheTextAndSignals) {
    grid.SetComboBox(2, 3, kIpTypes);
    // SetComboBox puts the first choice in the cell right away, with choiceIndex 0.
    EXPECT_EQ(grid.GetItemText(2, 3), "Static");
    EXPECT_EQ(Cell(2, 3).choiceIndex, 0);
    QSignalSpy selection(&grid, &CMyListCtrl::comboSelection);
    Click(grid, 2, 3);
    CMyComboBox* combo = DropDown();
    ASSERT_NE(combo, nullptr);
    // A click on a choice cell opens its list straight away, so the keys go to the list view.
    ASSERT_TRUE(combo->view()->isVisible());
    // Down then Return picks the second entry, "DHCP". That both stores the text and index and
    // closes the editor, and comboSelection fires once with (2, 3).
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(2, 3), "DHCP");
    EXPECT_EQ(Cell(2, 3).choiceIndex, 1);
    EXPECT_EQ(grid.GetEditControl(), nullptr);
    ASSERT_EQ(selection.count(), 1);
    EXPECT_EQ(selection[0], (QList<QVariant>{2, 3}));
}

TEST_F(GridTest, CellKeepsItsChoicesAfterTheCallersListIsGone) {
    // The caller's list is changed and then freed after the call. The cell still holding "Static"
    // and "DHCP" shows that SetComboBox keeps its own copy.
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

// Each case builds its own grid, because the grid-wide and row switches would otherwise affect the
// later cases.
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
             // Row -1 is the grid-wide switch; -2 counts as out of range, as
             // SettersOutOfRangeDoNothing expects.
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
             // The minimum section size is lowered to 0 so that the 4-pixel width is applied
             // rather than raised to the style's minimum.
             g.horizontalHeader()->setMinimumSectionSize(0);
             g.setColumnWidth(2, 4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMyListCtrl grid;
        Fill(grid, kRows, kColumns);
        Show(grid);
        c.setUp(grid);
        const QString before = grid.GetItemText(1, 2);
        bool asked = false;
        // The begin hook only records whether it was reached. Each refusal here happens before the
        // hook is asked.
        grid.SetBeginEditHook([&](int, int, const QString&) { return asked = true; });
        Click(grid, 1, 2);
        EXPECT_EQ(grid.GetEditControl(), nullptr);
        // EditCell must refuse too, so the refusal does not depend on how the edit is started.
        EXPECT_FALSE(grid.EditCell(1, 2));
        EXPECT_FALSE(asked);
        EXPECT_EQ(grid.GetItemText(1, 2), before);
    }
}

TEST_F(GridTest, DisabledCellIsGreyAndEditableAgainOnceEnabled) {
    grid.SetEdit(1, 2);
    // nullopt text changes only the colour and keeps the cell's text.
    grid.SetItemText(1, 2, std::nullopt, QColor(Qt::red));
    grid.SetEnabled(1, 2, false);
    const QModelIndex index = grid.Model()->index(1, 2);
    // While disabled, the cell is painted in the palette's disabled text colour in place of its
    // own red.
    EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    grid.SetEnabled(1, 2, true);
    EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Turning the grid-wide switch off and back on must not leave the cell refused.
    grid.SetEditAllowed(-1, false);
    grid.SetEditAllowed(-1, true);
    EXPECT_TRUE(grid.EditCell(1, 2));
}

TEST_F(GridTest, MaskedCellShowsStarsAndEditsTheRealValueBehindPasswordEcho) {
    grid.SetItemText(0, 5, "pa55");
    grid.SetEdit(0, 5);
    grid.SetMasked(0, 5);
    const QModelIndex index = grid.Model()->index(0, 5);
    // The masked display shows one star per stored character: the four characters of "pa55" give
    // "****".
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), "****");
    EXPECT_EQ(grid.GetItemText(0, 5), "pa55");

    Click(grid, 0, 5);
    CMyEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->text(), "pa55");
    // Password echo keeps the real value out of the text the editor displays.
    EXPECT_FALSE(editor->displayText().contains("pa55"));
    QTest::keyClicks(editor, "longer1");
    QTest::keyClick(editor, Qt::Key_Return);
    // The text was all selected, so the seven typed characters replace it; after the store, seven
    // stars are shown.
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), "*******");
    EXPECT_EQ(grid.GetItemText(0, 5), "longer1");
}

// The cell as painted, with the row unselected.
QImage PaintedCell(CMyListCtrl& grid, int row, int column) {
    // Grabs only the cell's rectangle of the viewport, so the image coordinates start at the
    // cell's top-left corner.
    return grid.viewport()->grab(grid.visualRect(grid.Model()->index(row, column))).toImage();
}

// Pixels that differ between the two pictures.
QRect Difference(const QImage& a, const QImage& b) {
    // Returns the bounding box of every pixel where the two images differ, or an empty rectangle
    // if none differ. Both images must have the same size.
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Sum of absolute RGB differences, ignoring alpha; for example, (255,0,0) against (250,10,0) gives
// 5 + 10 + 0 = 15.
int Distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_F(GridTest, ProgressCellAtFiftyPercentIsHalfFilledWithCentredPercentText) {
    grid.SetProgress(1, 4);
    grid.SetProgressPercent(1, 50);
    const QImage bar = PaintedCell(grid, 1, 4);
    const QColor highlight = grid.palette().color(QPalette::Highlight);
    const QColor grey(224, 224, 224);
    const int width = bar.width();
    // Uses the same integer split as the bar edge. For a width of 80, (79 * 50) / 100 = 39, so
    // columns 1 to 38 should be highlight and 39 to 78 should be grey.
    const int boundary = (width - 1) * 50 / 100;
    // The top rows inside the frame hold no text.
    for (int x = 1; x < width - 1; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bar.pixelColor(x, 2), x < boundary ? highlight : grey);
    }

    // Repainting with the text turned off gives a bar-only picture, so the difference between the
    // two images is exactly the text's pixels.
    grid.Model()->ChangeCell(1, 4, [](GridCell& cell) { cell.showProgressText = false; });
    const QImage bare = PaintedCell(grid, 1, 4);
    // Writing "50%" explicitly and getting the same image proves the default painted text is the
    // percentage.
    grid.Model()->ChangeCell(1, 4, [](GridCell& cell) {
        cell.showProgressText = true;
        cell.progressText = "50%";
    });
    EXPECT_EQ(PaintedCell(grid, 1, 4), bar) << "the text is 50%";

    const QRect text = Difference(bar, bare);
    ASSERT_FALSE(text.isEmpty());
    // The text's bounding box must be centred in the cell to within 2 pixels in each direction.
    EXPECT_NEAR(text.center().x(), width / 2, 2);
    EXPECT_NEAR(text.center().y(), bar.height() / 2, 2);
    // Over the bar the text is in the highlight-text colour, beside it in the cell's.
    const QColor highlightText = grid.palette().color(QPalette::HighlightedText);
    const QColor cellText = grid.palette().color(QPalette::Text);
    // Each side starts from its background and keeps the pixel furthest from it. That pixel is the
    // most glyph-like, since anti-aliased edges blend toward the background.
    QColor onBar = highlight;
    QColor besideBar = grey;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor pixel = bar.pixelColor(x, y);
            if (x < boundary && Distance(pixel, highlight) > Distance(onBar, highlight)) {
                onBar = pixel;
            }
            if (x >= boundary && Distance(pixel, grey) > Distance(besideBar, grey)) {
                besideBar = pixel;
            }
        }
    }
    // On the bar, that pixel must be nearer the highlighted-text colour; beside the bar, it must
    // be nearer the normal text colour.
    EXPECT_LT(Distance(onBar, highlightText), Distance(onBar, cellText));
    EXPECT_LT(Distance(besideBar, cellText), Distance(besideBar, highlightText));
}

// Encodes every cell, row by row, as its text, its flags, whether a colour is set, its percent and
// its choices. Any change to any of these fields makes two snapshots differ.
QStringList Snapshot(const CMyListCtrl& grid) {
    QStringList cells;
    const GridModel& model = *grid.Model();
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const GridCell& c = *model.CellAt(row, column);
            cells << QString("%1|%2%3%4%5%6%7%8|%9|%10")
                         .arg(c.text)
                         .arg(c.enabled)
                         .arg(c.progress)
                         .arg(c.editable)
                         .arg(c.hasChoices)
                         .arg(c.clickable)
                         .arg(c.masked)
                         .arg(c.textColour.has_value())
                         .arg(c.percent)
                         .arg(c.choices.join(','));
        }
    }
    return cells;
}

// Covers -1, one past the end and, for SetEditAllowed, -2, where -1 is valid as the grid-wide
// switch. No setter, and no worker post, may change a cell or emit dataChanged.
TEST_F(GridTest, SettersOutOfRangeDoNothing) {
    const struct {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"text, row -1", [&] { grid.SetItemText(-1, 0, "x"); }},
        {"text, row past the end", [&] { grid.SetItemText(kRows, 0, "x"); }},
        {"text, column -1", [&] { grid.SetItemText(0, -1, "x", QColor(Qt::red)); }},
        {"text, column past the end", [&] { grid.SetItemText(0, kColumns, "x"); }},
        {"edit", [&] { grid.SetEdit(kRows, 1); }},
        {"choices", [&] { grid.SetComboBox(0, kColumns, kIpTypes); }},
        {"progress", [&] { grid.SetProgress(-1, 4); }},
        {"percent, row past the end", [&] { grid.SetProgressPercent(kRows, 50); }},
        {"percent, row -1", [&] { grid.SetProgressPercent(-1, 50); }},
        {"enabled", [&] { grid.SetEnabled(0, kColumns, false); }},
        {"edit allowed, row past the end", [&] { grid.SetEditAllowed(kRows, false); }},
        {"edit allowed, row -2", [&] { grid.SetEditAllowed(-2, false); }},
        {"masked", [&] { grid.SetMasked(kRows, 0); }},
        {"worker text",
         [&] {
             grid.Updates().PostText(kRows, 0, "x");
             grid.Updates().PostText(0, -1, "x");
             // Worker posts only take effect once posted events are delivered, so both are drained
             // before the snapshot is compared.
             QCoreApplication::sendPostedEvents();
         }},
        {"worker percent",
         [&] {
             grid.Updates().PostPercent(-1, 4, 10);
             QCoreApplication::sendPostedEvents();
         }},
    };
    const QStringList before = Snapshot(grid);
    // One spy spans every case, so any case that emits dataChanged leaves the count above 0.
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(Snapshot(grid), before);
        EXPECT_EQ(changed.count(), 0);
    }
    // Out-of-range reads give empty text, and no setter has added a row.
    EXPECT_EQ(grid.GetItemText(kRows, 0), "");
    EXPECT_EQ(grid.GetItemText(0, -1), "");
    EXPECT_FALSE(grid.EditCell(kRows, 0));
    EXPECT_EQ(grid.GetItemCount(), kRows);
}

TEST(GridColumns, ProgressPercentNeedsAFifthColumn) {
    CMyListCtrl grid;
    Fill(grid, 2, 4);
    grid.SetProgress(0, 3);
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    // SetProgressPercent takes only a row and writes column 4, as the other tests show. This
    // four-column grid has no column 4, so the call changes nothing even though column 3 is a
    // progress cell.
    grid.SetProgressPercent(0, 60);
    EXPECT_EQ(grid.Model()->CellAt(0, 3)->percent, 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GridTest, PercentIsClampedToZeroToHundred) {
    const struct {
        int given;
        int kept;
    } cases[] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {150, 100}, {INT_MIN, 0}, {INT_MAX, 100}};
    grid.SetProgress(2, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Setting 7 before each try means an ignored value would still read 7. This is checked for
        // the direct setter and for the worker path.
        grid.SetProgressPercent(2, 7);
        grid.SetProgressPercent(2, c.given);
        EXPECT_EQ(Cell(2, 4).percent, c.kept);
        grid.SetProgressPercent(2, 7);
        grid.Updates().PostPercent(2, 4, c.given);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(Cell(2, 4).percent, c.kept);
    }
}

TEST_F(GridTest, FirstSelectedRowIsTheLowestSelectedRow) {
    EXPECT_EQ(grid.FirstSelectedRow(), std::nullopt);
    const auto select = [&](int row) {
        // Selecting row 3 and then row 1 shows that the result is the lowest selected row, not the
        // first one selected.
        grid.selectionModel()->select(grid.Model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(3);
    select(1);
    EXPECT_EQ(grid.FirstSelectedRow(), 1);
}

TEST_F(GridTest, WorkerPostsWaitForOneDrainWhereTheLatestValuePerCellWins) {
    grid.SetProgress(2, 4);
    // The key-text lookup turns PostKey's key into display text, so "OK" is shown as "text of OK".
    grid.Updates().SetKeyText(
        [](const std::string& key) { return "text of " + QString::fromStdString(key); });
    QSignalSpy changed(grid.Model(), &GridModel::dataChanged);
    // The UI thread is blocked in join: a post that waited for it would hang here.
    std::thread worker([&] {
        for (int i = 0; i <= 100; ++i) {
            grid.Updates().PostText(2, 1, QString("text %1").arg(i));
            grid.Updates().PostPercent(2, 4, i);
        }
        grid.Updates().PostText(1, 1, "other row");
        grid.Updates().PostKey(0, 5, "OK");
    });
    // Nothing is processed before the join, so the posts must not have changed any cell or emitted
    // any signal yet.
    worker.join();
    EXPECT_EQ(grid.GetItemText(2, 1), "r2c1");
    EXPECT_EQ(changed.count(), 0);

    // One drain applies only the last of the 101 posts to each cell: "text 100" and a percent of
    // 100.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grid.GetItemText(2, 1), "text 100");
    EXPECT_EQ(Cell(2, 4).percent, 100);
    EXPECT_EQ(grid.GetItemText(1, 1), "other row");
    EXPECT_EQ(grid.GetItemText(0, 5), "text of OK");
    // One redraw per column; column 1 spans both of its rows.
    ASSERT_EQ(changed.count(), 3);
    // The first signal spans column 1 from (1, 1) to (2, 1). The other two cover column 4 and
    // column 5.
    EXPECT_EQ(changed[0][0].toModelIndex(), grid.Model()->index(1, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), grid.Model()->index(2, 1));
}

// Eight threads write 1024 rows a hundred times each while an editor is open
// with typed text on a cell that one of them writes too.
TEST(GridStress, EveryCellEndsWithItsLastValueAndTheOpenEditorKeepsItsText) {
    constexpr int kStressRows = 1024;
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    constexpr int kEditedColumn = 3;
    constexpr int kProgressColumn = 4;
    // Each thread owns one column, so no cell is written by two threads and every cell's last
    // value comes from round 100.
    const int threadColumn[kThreads] = {0, 1, 2, 3, 4, 5, 6, 7};
    CMyListCtrl grid;
    Fill(grid, kStressRows, 10);
    grid.SetEdit(500, kEditedColumn);
    for (int row = 0; row < kStressRows; ++row) {
        grid.SetProgress(row, kProgressColumn);
    }
    Show(grid);
    // Brings row 500 into view so the editor opens on a visible cell.
    grid.scrollTo(grid.Model()->index(500, kEditedColumn));
    ASSERT_TRUE(grid.EditCell(500, kEditedColumn));
    auto* editor = qobject_cast<CMyEdit*>(grid.GetEditControl());
    QTest::keyClicks(editor, "typed by hand");
    // A reset would close the open editor, so these spies check that the worker updates only ever
    // signal changed data.
    QSignalSpy aboutToReset(grid.Model(), &GridModel::modelAboutToBeReset);
    QSignalSpy reset(grid.Model(), &GridModel::modelReset);

    // Each worker decrements the counter when it is done. Meanwhile the UI thread keeps processing
    // events, so drains happen in between the posts.
    std::atomic<int> running = kThreads;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, column = threadColumn[t]] {
            GridUpdates& updates = grid.Updates();
            for (int round = 1; round <= kRounds; ++round) {
                for (int row = 0; row < kStressRows; ++row) {
                    if (column == kProgressColumn) {
                        updates.PostPercent(row, column, round);
                    } else {
                        updates.PostText(row, column, QString("%1/%2").arg(row).arg(round));
                    }
                }
            }
            --running;
        });
    }
    while (running > 0) {
        QCoreApplication::processEvents();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // A final drain after the joins applies any posts queued after the last processEvents.
    QCoreApplication::sendPostedEvents();

    for (int row = 0; row < kStressRows; ++row) {
        for (const int column : threadColumn) {
            if (column == kProgressColumn) {
                ASSERT_EQ(grid.Model()->CellAt(row, column)->percent, kRounds) << row;
            } else {
                ASSERT_EQ(grid.GetItemText(row, column), QString("%1/%2").arg(row).arg(kRounds))
                    << row << "," << column;
            }
        }
    }
    EXPECT_EQ(aboutToReset.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(grid.GetEditControl(), editor);
    EXPECT_EQ(editor->text(), "typed by hand");
    // The model cell under the open editor took the worker's value while the editor kept its typed
    // text. Return then stores the typed text over it.
    EXPECT_EQ(grid.GetItemText(500, kEditedColumn), QString("500/%1").arg(kRounds));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(500, kEditedColumn), "typed by hand");
}

class ReporterTest : public ::testing::Test {
  protected:
    // The expectations below map status text to column 5, detail to column 2 and percent to column
    // 4.
    static constexpr RowColumns kColumnsUsed{5, 2, 4};

    void SetUp() override {
        Fill(grid, kRows, kColumns);
        grid.SetProgress(1, 4);
    }

    // Runs body on a worker thread and waits on the UI thread for runFinished.
    void RunOnWorker(QtRowReporter& reporter, const std::function<void()>& body) {
        // The spy is made before the thread starts, so a runFinished delivered early is still
        // counted.
        QSignalSpy done(&reporter, &QtRowReporter::runFinished);
        std::thread worker(body);
        worker.join();
        // runFinished is delivered through the UI thread's event loop, so the spy's wait runs that
        // loop for up to five seconds after the worker has returned.
        ASSERT_TRUE(done.wait(5000));
    }

    CMyListCtrl grid;
};

TEST_F(ReporterTest, UpdatesReachTheirColumnsBeforeTheRowIsReportedFinished) {
    std::vector<QThread*> lookupThreads;
    QtRowReporter reporter(grid.Updates(), kColumnsUsed, [&](const std::string& key) {
        lookupThreads.push_back(QThread::currentThread());
        return "text of " + QString::fromStdString(key);
    });
    struct Seen {
        int row;
        RowOutcome outcome;
        QString status;
        int percent;
        QThread* thread;
    };
    std::vector<Seen> finished;
    // The slot reads the cells at the moment the signal arrives. Seeing "text of OK" and 100 shows
    // that the row's updates were applied before rowFinished.
    QObject::connect(&reporter, &QtRowReporter::rowFinished, [&](int row, RowOutcome outcome) {
        finished.push_back({row, outcome, grid.GetItemText(row, 5),
                            grid.Model()->CellAt(row, 4)->percent, QThread::currentThread()});
    });
    RunOnWorker(reporter, [&] {
        reporter.Update(1, {"Working", "v1.2", 30});
        reporter.Update(1, {"", "", -1});  // keeps what the row shows
        reporter.Update(1, {"OK", "", 100});
        reporter.Finished(1, RowOutcome::kSucceeded);
        reporter.RunFinished();
    });
    EXPECT_EQ(grid.GetItemText(1, 5), "text of OK");
    EXPECT_EQ(grid.GetItemText(1, 2), "v1.2");
    EXPECT_EQ(grid.Model()->CellAt(1, 4)->percent, 100);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].row, 1);
    EXPECT_EQ(finished[0].outcome, RowOutcome::kSucceeded);
    EXPECT_EQ(finished[0].status, "text of OK");
    EXPECT_EQ(finished[0].percent, 100);
    EXPECT_EQ(finished[0].thread, QThread::currentThread());
    // The status key is looked up at least once, and only ever on the UI thread.
    ASSERT_FALSE(lookupThreads.empty());
    for (QThread* thread : lookupThreads) {
        EXPECT_EQ(thread, QThread::currentThread());
    }
}

TEST_F(ReporterTest, ColumnsNotMappedAreLeftAlone) {
    // With no detail or percent column mapped, only the status column is written, and the lookup
    // returns the key unchanged.
    QtRowReporter reporter(grid.Updates(), RowColumns{5, std::nullopt, std::nullopt},
                           [](const std::string& key) { return QString::fromStdString(key); });
    RunOnWorker(reporter, [&] {
        reporter.Update(1, {"Fail", "connection refused", 80});
        reporter.Update(size_t{1} << 40, {"Fail", "", -1});  // no such grid row
        reporter.RunFinished();
    });
    EXPECT_EQ(grid.GetItemText(1, 5), "Fail");
    EXPECT_EQ(grid.GetItemText(1, 2), "r1c2");
    EXPECT_EQ(grid.Model()->CellAt(1, 4)->percent, 0);
    // Row 0's status column keeps its text, so the out-of-range row was not applied to another
    // row.
    EXPECT_EQ(grid.GetItemText(0, 5), "r0c5");
}

}  // namespace
}  // namespace vistrel

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the variable must be set first;
    // QApplication must exist before any test creates a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
