/*
 * A table view over a GridModel whose editing runs only through EditCell. EditCell checks that the
 * cell may open and runs the begin hook for text cells. It then records an EditSession, and the
 * base view creates the editor, which the delegate passes to TrackEditor. TrackEditor wires the
 * editor's end signals to commitData and closeEditor. commitData stores the text through
 * CommitText, subject to the end hook, or through CommitChoice, and marks the session committed.
 * closeEditor clears the session, restores the remembered text of a text edit that never
 * committed, and signals only committed sessions.
 */
#include "app/grid/cmy_list_ctrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>

#include "app/grid/cmy_combo_box.h"
#include "app/grid/cmy_edit.h"
#include "app/grid/grid_delegate.h"
#include "app/grid/grid_model.h"
#include "app/grid/grid_updates.h"

namespace vistrel {

namespace {

// Narrower columns are treated as hidden: no editor fits.
constexpr int kNarrowestEditableColumn = 5;

}  // namespace

CMyListCtrl::CMyListCtrl(QWidget* parent)
    : QTableView(parent), model_(new GridModel(this)), updates_(new GridUpdates(*model_, this)) {
    setModel(model_);
    setItemDelegate(new GridDelegate(
        *model_, [this](QWidget* editor) { TrackEditor(editor); }, this));
    // Editors open through EditCell only, so the checks and hooks always run.
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Rows are one font line plus 6 pixels high.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
}

void CMyListCtrl::InsertColumn(int column, const QString& heading, int width,
                               Qt::Alignment alignment) {
    // The model returns the index the column actually landed at, and the width goes there.
    setColumnWidth(model_->InsertColumn(column, heading, alignment), width);
}

int CMyListCtrl::InsertItem(int row, const QString& text) {
    return model_->InsertRow(row, text);
}

void CMyListCtrl::SetItemText(int row, int column, const std::optional<QString>& text,
                              std::optional<QColor> textColour, std::optional<QColor> backColour) {
    // Both colours are always overwritten, so passing none clears an earlier colour, while a
    // missing text leaves the text alone.
    model_->ChangeCell(row, column, [&](GridCell& cell) {
        if (text) {
            cell.text = *text;
        }
        cell.textColour = textColour;
        cell.backColour = backColour;
    });
}

void CMyListCtrl::SetItemToolTip(int row, int column, const QString& text) {
    model_->ChangeCell(row, column, [&](GridCell& cell) { cell.toolTip = text; });
}

void CMyListCtrl::SetEdit(int row, int column) {
    model_->ChangeCell(row, column, [](GridCell& cell) { cell.editable = true; });
}

void CMyListCtrl::SetComboBox(int row, int column, const QStringList& texts) {
    // An empty list clears the choices: hasChoices is false and the index is -1, and the text is
    // kept. Otherwise the first entry is selected and shown.
    model_->ChangeCell(row, column, [&](GridCell& cell) {
        cell.choices = texts;
        cell.hasChoices = !texts.isEmpty();
        cell.visibleChoices = 2;
        cell.choiceIndex = texts.isEmpty() ? -1 : 0;
        if (!texts.isEmpty()) {
            cell.text = texts.front();
        }
    });
}

void CMyListCtrl::SetProgress(int row, int column) {
    model_->ChangeCell(row, column, [](GridCell& cell) {
        cell.progress = true;
        cell.percent = 0;
        cell.showProgressText = true;
    });
}

void CMyListCtrl::SetProgressPercent(int row, int percent) {
    // Goes through ApplyPatches, and only when the grid has kProgressPercentColumn; otherwise the
    // call is ignored.
    if (model_->columnCount() > kProgressPercentColumn) {
        model_->ApplyPatches({CellPatch{row, kProgressPercentColumn, std::nullopt, percent}});
    }
}

void CMyListCtrl::SetEnabled(int row, int column, bool enabled) {
    model_->ChangeCell(row, column, [&](GridCell& cell) { cell.enabled = enabled; });
}

void CMyListCtrl::SetEditAllowed(int row, bool allowed) {
    // -1 switches the grid-wide flag; any other row sets clickable on each of its cells and leaves
    // the flag alone.
    if (row == -1) {
        editAllowed_ = allowed;
        return;
    }
    for (int column = 0; column < model_->columnCount(); ++column) {
        model_->ChangeCell(row, column, [&](GridCell& cell) { cell.clickable = allowed; });
    }
}

void CMyListCtrl::SetMasked(int row, int column) {
    model_->ChangeCell(row, column, [](GridCell& cell) { cell.masked = true; });
}

void CMyListCtrl::SetMaxLength(int row, int column, int length) {
    model_->ChangeCell(row, column, [length](GridCell& cell) { cell.maxLength = length; });
}

QString CMyListCtrl::GetItemText(int row, int column) const {
    const GridCell* cell = model_->CellAt(row, column);
    // A cell out of range gives an empty text.
    return cell != nullptr ? cell->text : QString();
}

int CMyListCtrl::GetItemCount() const {
    return model_->rowCount();
}

std::optional<int> CMyListCtrl::FirstSelectedRow() const {
    std::optional<int> first;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // This takes the smallest top. Ranges for rows 4 to 5 and row 1 give 1, and no selection
        // gives none.
        first = std::min(range.top(), first.value_or(range.top()));
    }
    return first;
}

QWidget* CMyListCtrl::GetEditControl() const {
    // Null when no edit session is open.
    return session_ ? session_->editor.data() : nullptr;
}

bool CMyListCtrl::CanOpen(const GridCell& cell, int column) const {
    // For example, a 4-pixel-wide column never opens, whatever its cell allows.
    return editAllowed_ && cell.enabled && cell.clickable && (cell.editable || cell.hasChoices) &&
           columnWidth(column) >= kNarrowestEditableColumn;
}

bool CMyListCtrl::EditCell(int row, int column) {
    // Any open editor commits first, so there is at most one session at a time.
    EndOpenEdit();
    const GridCell* cell = model_->CellAt(row, column);
    if (cell == nullptr || !CanOpen(*cell, column)) {
        return false;
    }
    const QModelIndex index = model_->index(row, column);
    EditSession session;
    session.index = index;
    session.remembered = cell->text;
    // CanOpen required editable or choices, so a cell that is not editable is a choice cell.
    session.choice = !cell->editable;
    // The hook may change the model: cell is not used after it.
    if (!session.choice && beginEdit_ && !beginEdit_(row, column, session.remembered)) {
        return false;
    }
    scrollTo(index);
    // Set before the base edit so TrackEditor, called from the delegate during it, can store the
    // editor in it.
    session_ = std::move(session);
    // The base class opens the editor; the delegate reports it to TrackEditor.
    if (!QTableView::edit(index, AllEditTriggers, nullptr) || !session_->editor) {
        // If the base view refuses, or no editor was reported, no session is left behind.
        session_.reset();
        return false;
    }
    if (auto* combo = qobject_cast<CMyComboBox*>(session_->editor.data())) {
        // Opening the list at once lets one click both open the cell and show its choices.
        combo->showPopup();
    }
    return true;
}

bool CMyListCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // QAbstractItemView::edit(index) passes AllEditTriggers, so outside calls also go through
    // EditCell's checks. Other triggers reach the base, which opens nothing with NoEditTriggers
    // set.
    if (trigger == AllEditTriggers) {
        return EditCell(index.row(), index.column());
    }
    return QTableView::edit(index, trigger, event);
}

void CMyListCtrl::TrackEditor(QWidget* editor) {
    // An editor made outside a session is not stored, but its signals are still wired.
    if (session_) {
        session_->editor = editor;
    }
    if (auto* edit = qobject_cast<CMyEdit*>(editor)) {
        connect(edit, &CMyEdit::editAccepted, this, [this, edit] {
            commitData(edit);
            closeEditor(edit, QAbstractItemDelegate::NoHint);
        });
        // A cancel only closes the editor; closeEditor puts back the remembered text of a text
        // cell.
        connect(edit, &CMyEdit::editCancelled, this,
                [this, edit] { closeEditor(edit, QAbstractItemDelegate::RevertModelCache); });
    } else if (auto* combo = qobject_cast<CMyComboBox*>(editor)) {
        connect(combo, &CMyComboBox::choiceCompleted, this, [this, combo] {
            commitData(combo);
            closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        connect(combo, &CMyComboBox::choiceCancelled, this,
                [this, combo] { closeEditor(combo, QAbstractItemDelegate::RevertModelCache); });
    }
}

void CMyListCtrl::EndOpenEdit() {
    if (QWidget* editor = GetEditControl()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void CMyListCtrl::mousePressEvent(QMouseEvent* event) {
    // An open editor or drop-down ends with what it holds before the click is handled.
    EndOpenEdit();
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // EditCell may still refuse; right clicks and clicks outside cells only select.
    if (event->button() == Qt::LeftButton && index.isValid()) {
        EditCell(index.row(), index.column());
    }
}

void CMyListCtrl::commitData(QWidget* editor) {
    // ending is set before the hooks run, so stale editors and any re-entrant commit from a hook
    // do nothing.
    if (!session_ || session_->editor != editor || session_->ending) {
        return;
    }
    session_->ending = true;
    const int row = session_->index.row();
    const int column = session_->index.column();
    if (auto* combo = qobject_cast<CMyComboBox*>(editor)) {
        CommitChoice(row, column, combo->currentText());
    } else if (auto* edit = qobject_cast<CMyEdit*>(editor)) {
        CommitText(row, column, edit->text());
    }
    // The end hook may itself have closed the editor.
    if (session_ && session_->editor == editor) {
        // This is set even when the end hook refused the text, so editEnded still fires in that
        // case.
        session_->committed = true;
    }
}

void CMyListCtrl::CommitText(int row, int column, const QString& text) {
    // With no hook any text is stored; a false answer leaves the cell's text unchanged.
    if (!endEdit_ || endEdit_(row, column, text)) {
        model_->ChangeCell(row, column, [&](GridCell& cell) { cell.text = text; });
    }
}

void CMyListCtrl::CommitChoice(int row, int column, const QString& choice) {
    // An empty choice leaves the cell as it is.
    if (choice.isEmpty()) {
        return;
    }
    model_->ChangeCell(row, column, [&](GridCell& cell) {
        cell.text = choice;
        cell.choiceIndex = static_cast<int>(cell.choices.indexOf(choice));
    });
}

void CMyListCtrl::CancelText(const EditSession& session) {
    const int row = session.index.row();
    const int column = session.index.column();
    // A hook that returns true for a cancel keeps the current text. A hook returning false, as
    // CheckCredentialLengths does, restores the remembered text.
    if (endEdit_ && endEdit_(row, column, std::nullopt)) {
        return;
    }
    model_->ChangeCell(row, column, [&](GridCell& cell) { cell.text = session.remembered; });
}

void CMyListCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Hiding the editor takes its focus away; that must not end it a second time.
    disconnect(editor, nullptr, this, nullptr);
    std::optional<EditSession> ended;
    if (session_ && session_->editor == editor) {
        // The session is taken out before the base close, so anything reached during that close
        // sees no open session.
        ended.swap(session_);
    }
    // A text session that never reached commitData, such as one ended by Escape, gets its old text
    // back. Choice cells wrote nothing, so they need no restore.
    if (ended && !ended->ending && !ended->choice) {
        CancelText(*ended);
    }
    QTableView::closeEditor(editor, hint);
    if (!ended || !ended->committed) {
        return;
    }
    const int row = ended->index.row();
    const int column = ended->index.column();
    // Choice cells report comboSelection and text cells report editEnded, both with the ended
    // session's cell.
    if (ended->choice) {
        emit comboSelection(row, column);
    } else {
        emit editEnded(row, column);
    }
}

}  // namespace vistrel
