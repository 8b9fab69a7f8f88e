#pragma once

#include <QAbstractItemDelegate>
#include <QColor>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <optional>

namespace vistrel {

struct GridCell;
class GridModel;
class GridUpdates;

// The batch dialogs' grid: one camera per row, cells with their own colours,
// an in-place editor, a drop-down choice or a progress bar. A click on an
// enabled editable cell opens its editor; the owning dialog may veto, rewrite
// or refuse edits through the hooks. Rows keep their order (no sorting).
class CMyListCtrl : public QTableView {
    Q_OBJECT
  public:
    // Before a text edit opens; false refuses it. The hook may change the
    // cell's text, and the editor then shows the changed text.
    using BeginEditHook = std::function<bool(int row, int column, const QString& text)>;
    // When a text edit closes, with the typed text, or none when cancelled.
    // With a text: true stores it, false keeps the stored value (the hook may
    // have written the cell itself). Without: false puts back the text the
    // cell had before the edit opened.
    using EndEditHook =
        std::function<bool(int row, int column, const std::optional<QString>& text)>;

    static constexpr int kProgressPercentColumn = 4;

    explicit CMyListCtrl(QWidget* parent = nullptr);

    void InsertColumn(int column, const QString& heading, int width,
                      Qt::Alignment alignment = Qt::AlignLeft);
    // Out-of-range positions append; returns the row's index.
    int InsertItem(int row, const QString& text);

    // Setters with a row or column out of range do nothing.
    // No colour: the grid's default.
    void SetItemText(int row, int column, const std::optional<QString>& text,
                     std::optional<QColor> textColour = std::nullopt,
                     std::optional<QColor> backColour = std::nullopt);
    // An empty text removes the tooltip.
    void SetItemToolTip(int row, int column, const QString& text);
    void SetEdit(int row, int column);
    // The cell keeps its own copy of texts and shows the first.
    void SetComboBox(int row, int column, const QStringList& texts);
    void SetProgress(int row, int column);
    // Column kProgressPercentColumn; grids with fewer columns ignore it. Clamped to 0..100.
    void SetProgressPercent(int row, int percent);
    void SetEnabled(int row, int column, bool enabled);
    // Row -1: the switch for the whole grid; otherwise every cell of the row.
    void SetEditAllowed(int row, bool allowed);
    // One '*' per character is shown; the editor holds the real text behind password echo.
    void SetMasked(int row, int column);
    // The editor stops taking characters at length; a longer stored text is
    // shown whole, so nothing is cut without the installer seeing it.
    void SetMaxLength(int row, int column, int length);

    // The stored text (a masked cell's real text); empty when out of range.
    QString GetItemText(int row, int column) const;
    int GetItemCount() const;
    // The lowest selected row.
    std::optional<int> FirstSelectedRow() const;
    // The open editor or drop-down, or null.
    QWidget* GetEditControl() const;
    // Opens the cell's editor or drop-down as a click does; false when the
    // cell refuses (disabled, not editable, editing switched off, hook veto).
    bool EditCell(int row, int column);

    void SetBeginEditHook(BeginEditHook hook) { beginEdit_ = std::move(hook); }
    void SetEndEditHook(EndEditHook hook) { endEdit_ = std::move(hook); }

    using QAbstractItemView::edit;

    GridModel* Model() const { return model_; }
    // The way worker threads write cells.
    GridUpdates& Updates() const { return *updates_; }

  signals:
    // After a text edit ended with a text, whether the hook stored it or not.
    void editEnded(int row, int column);
    // After a drop-down choice was completed and written.
    void comboSelection(int row, int column);

  protected:
    // Every opening, Qt's own included, goes through the checks and hooks.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

  private:
    struct EditSession {
        QPersistentModelIndex index;
        QString remembered;  // the text before the begin hook could change it
        bool choice = false;
        QPointer<QWidget> editor;
        bool ending = false;  // the end hook runs; a second end is ignored
        bool committed = false;
    };

    bool CanOpen(const GridCell& cell, int column) const;
    void TrackEditor(QWidget* editor);
    void EndOpenEdit();
    void CommitText(int row, int column, const QString& text);
    void CommitChoice(int row, int column, const QString& choice);
    void CancelText(const EditSession& session);

    GridModel* model_;
    GridUpdates* updates_;
    BeginEditHook beginEdit_;
    EndEditHook endEdit_;
    std::optional<EditSession> session_;
    bool editAllowed_ = true;
};

}  // namespace vistrel
