#pragma once
// The term list lstKeys: a one-column report list headed "Keywords", rows of
// one height over a model that reads the term index in place (TermView).
// Showing ten million terms is one model reset: nothing is copied, laid out
// or kept per term (a row's place follows from its number), so changing the
// number of rows costs the same whatever the number.
// Items stay in the order given.
#include <QAbstractItemView>
#include <QStringList>

class QHeaderView;

#include "TermIndex.h"

namespace quorlin::lookup {

class TermList : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TermList(QWidget* parent = nullptr);

    void Show(const TermView& terms);           // the list becomes these terms (one reset)
    void Append(const TermView& terms);         // appends these terms (one insertion)
    void Clear();                               // remove all items; nothing selected
    void AddItem(const QString& text);          // append one item
    void AddItems(const QStringList& texts);    // append many items in one insertion
    int Count() const;                          // item count
    QString Item(int position) const;           // item at a position counted from 1
    int SelectedIndex() const;                  // position counted from 1 of the selected item, 0 for none
    QString SelectedText() const;               // text of the selected item ("" for none)
    void Select(int position);                  // selects the item at a position counted from 1

    // The column header; its first section is the "Keywords" column.
    QHeaderView* header() const { return columns_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    // Also raised from the keyboard: moving the selection with the keys
    // counts as a click on the newly selected item, Enter as a double click.
    // A double click is raised wherever it falls in the list, items or not.
    void itemClicked();
    void itemDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void fitRowHeight();
    void layoutChanged();
    int rowAt(int y) const;  // the row under a viewport height, -1 for none
    int rowsPerPage() const;

    QHeaderView* columns_ = nullptr;
    int rowHeight_ = 1;
    bool inGeometry_ = false;
};

} // namespace quorlin::lookup
