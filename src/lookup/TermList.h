#pragma once
// The term list lstKeys: a one-column report list headed "Keywords" over a
// model of strings. Adding a glossary's terms is one model insertion, so
// half a million terms load without a pause. Items stay in insertion order.
#include <QTreeView>
#include <QStringList>

namespace lookup {

class TermList : public QTreeView {
    Q_OBJECT
public:
    explicit TermList(QWidget* parent = nullptr);

    void Clear();                               // remove all items; nothing selected
    void AddItem(const QString& text);          // append one item
    void AddItems(const QStringList& texts);    // append many items in one insertion
    int Count() const;                          // item count
    QString Item(int position) const;           // item at a position counted from 1
    int SelectedIndex() const;                  // position counted from 1 of the selected item, 0 for none
    QString SelectedText() const;               // text of the selected item ("" for none)
    void Select(int position);                  // selects the item at a position counted from 1

signals:
    // Also raised from the keyboard: moving the selection with the keys
    // counts as a click on the newly selected item, Enter as a double click.
    // A double click is raised wherever it falls in the list, items or not.
    void itemClicked();
    void itemDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace lookup
