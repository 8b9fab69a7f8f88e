/*
 * Paints the grid's cells and builds their in-place editors from the cell records in GridModel.
 * paint leaves every cell to Qt's default drawing except progress cells, which get a bar with a
 * percentage or caption. createEditor picks a line edit for editable cells and a drop-down for
 * cells with choices, then hands each new editor to the callback given at construction.
 * setEditorData fills an editor once and marks it, so later dataChanged redraws from worker
 * updates leave the typed text alone. updateEditorGeometry places each kind of editor at its own
 * offset over the cell.
 */
#include "app/grid/grid_delegate.h"

#include <QPainter>

#include <algorithm>
#include <utility>

#include "app/grid/cmy_combo_box.h"
#include "app/grid/cmy_edit.h"
#include "app/grid/grid_model.h"

namespace vistrel {

namespace {

// Set once an editor holds its cell's value: later redraws of the cell (a
// worker's update) must not overwrite what the user is typing.
constexpr const char* kFilledProperty = "vistrelEditorFilled";

const QColor kProgressBackground(224, 224, 224);

void FillLineEdit(CMyEdit& edit, const GridCell& cell, Qt::Alignment alignment) {
    edit.setAlignment(alignment | Qt::AlignVCenter);
    edit.setEchoMode(cell.masked ? QLineEdit::Password : QLineEdit::Normal);
    // A maxLength of 0 or less puts no bound on the editor.
    if (cell.maxLength > 0) {
        // A longer text already stored is shown whole; only typing is bounded.
        edit.setMaxLength(std::max(cell.maxLength, static_cast<int>(cell.text.size())));
    }
    edit.setText(cell.text);
    // Selecting everything makes the first keystroke replace the whole value rather than append to
    // it.
    edit.selectAll();
}

void FillComboBox(CMyComboBox& combo, const GridCell& cell) {
    for (const QString& choice : cell.choices) {
        // Empty choices are skipped, so a position in the drop-down need not match the same
        // position in cell.choices.
        if (!choice.isEmpty()) {
            combo.addItem(choice);
        }
    }
    combo.setMaxVisibleItems(cell.visibleChoices);
    const int matching = combo.findText(cell.text);
    // A stored text that matches no choice opens the drop-down on its first entry.
    combo.setCurrentIndex(matching >= 0 ? matching : 0);
}

}  // namespace

GridDelegate::GridDelegate(const GridModel& model, EditorCreated editorCreated, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), editorCreated_(std::move(editorCreated)) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Out-of-range indices give a null cell and fall back to Qt's default painting.
    const GridCell* cell = model_.CellAt(index.row(), index.column());
    if (cell == nullptr || !cell->progress) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem styled = option;
    // initStyleOption pulls the cell's font, palette and other data from the model into the copy
    // before the bar is drawn.
    initStyleOption(&styled, index);
    PaintProgress(painter, styled, *cell);
}

void GridDelegate::PaintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                                 const GridCell& cell) const {
    const QRect& area = option.rect;
    const QPalette& palette = option.palette;
    painter->save();
    // The bar fills up to width minus one, the frame's inner edge. Example: a 201-pixel cell at
    // 33% gives 200 * 33 / 100 = 66 filled pixels, and the rest starts 66 pixels in.
    const int filledWidth = (area.width() - 1) * cell.percent / 100;
    const QRect filled(area.left(), area.top(), filledWidth, area.height());
    const QRect rest(area.left() + filledWidth, area.top(), area.width() - filledWidth,
                     area.height());
    painter->fillRect(area, kProgressBackground);
    painter->fillRect(filled, palette.color(QPalette::Highlight));
    // The frame last, so a full bar does not cover it.
    painter->setPen(palette.color(QPalette::Dark));
    painter->drawRect(area.adjusted(0, 0, -1, -1));
    if (cell.showProgressText) {
        const QString text = cell.progressText.isEmpty() ? QStringLiteral("%1%").arg(cell.percent)
                                                         : cell.progressText;
        painter->setFont(option.font);
        // The same centred text is drawn twice over the whole cell, clipped once to the filled
        // part and once to the rest, so a glyph crossing the bar's edge changes colour mid-glyph
        // and stays readable on both backgrounds.
        const auto drawClipped = [&](const QRect& clip, const QColor& colour) {
            painter->setClipRect(clip);
            painter->setPen(colour);
            painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
        };
        drawClipped(filled, palette.color(QPalette::HighlightedText));
        drawClipped(rest, palette.color(QPalette::Text));
    }
    // restore also drops the clip rectangle set by drawClipped, so other cells are not clipped.
    painter->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    const GridCell* cell = model_.CellAt(index.row(), index.column());
    if (cell == nullptr) {
        return nullptr;
    }
    QWidget* editor = nullptr;
    // A cell that is both editable and has choices gets the line edit; a cell with neither gets no
    // editor at all.
    if (cell->editable) {
        editor = new CMyEdit(parent);
    } else if (cell->hasChoices) {
        editor = new CMyComboBox(parent);
    }
    if (editor != nullptr) {
        editorCreated_(editor);
    }
    return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const GridCell* cell = model_.CellAt(index.row(), index.column());
    // A second call for the same editor returns here, so a worker's redraw cannot overwrite what
    // the user is typing.
    if (cell == nullptr || editor->property(kFilledProperty).toBool()) {
        return;
    }
    editor->setProperty(kFilledProperty, true);
    if (auto* edit = qobject_cast<CMyEdit*>(editor)) {
        FillLineEdit(*edit, *cell, model_.ColumnAlignment(index.column()));
    } else if (auto* combo = qobject_cast<CMyComboBox*>(editor)) {
        FillComboBox(*combo, *cell);
    }
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
    if (qobject_cast<CMyComboBox*>(editor) != nullptr) {
        // The drop-down is moved one pixel right and one pixel up; the line edit is inset two
        // pixels on the left and right.
        editor->setGeometry(option.rect.translated(1, -1));
    } else {
        editor->setGeometry(option.rect.adjusted(2, 0, -2, 0));
    }
}

bool GridDelegate::eventFilter(QObject*, QEvent*) {
    // Returning false for every event skips QStyledItemDelegate's own handling of Tab, Enter,
    // Escape and focus loss.
    return false;
}

}  // namespace vistrel
