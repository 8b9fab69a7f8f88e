#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace vistrel {

struct GridCell;
class GridModel;

// Paints the grid's cells (progress bars included) and makes their in-place
// editors: a line edit for editable cells, a drop-down for cells with choices.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using EditorCreated = std::function<void(QWidget* editor)>;

    GridDelegate(const GridModel& model, EditorCreated editorCreated, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  protected:
    // The editors end themselves (Enter, Escape, focus loss); the default
    // filter would end them a second time, differently.
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void PaintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                       const GridCell& cell) const;

    const GridModel& model_;
    EditorCreated editorCreated_;
};

}  // namespace vistrel
