#pragma once
// The term list lstKeys: a one-column report list headed "Keywords", a table
// view of rows of one height over a model that reads the term index in place
// (TermView). Showing a million terms is one model reset: nothing is copied
// or laid out per term, a row's place follows from its number. Items stay in
// the order given.
#include <QStringList>
#include <QTableView>

#include "TermIndex.h"

namespace quorlin::lookup {

class TermList : public QTableView {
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
    QHeaderView* header() const { return horizontalHeader(); }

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

private:
    void fitRowHeight();
};

} // namespace quorlin::lookup
