#include "TermList.h"

#include <QCoreApplication>

#include <QAbstractListModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace lookup {

namespace {

// A flat list of strings. Appending a batch is one row insertion, which keeps
// loading hundreds of thousands of terms cheap for the view.
class TermModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(terms_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= terms_.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return terms_.at(index.row());
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QCoreApplication::translate("lookup", "Keywords");
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    void clear()
    {
        if (terms_.isEmpty())
            return;
        beginResetModel();
        terms_.clear();
        endResetModel();
    }

    void append(const QStringList& texts)
    {
        if (texts.isEmpty())
            return;
        const int first = static_cast<int>(terms_.size());
        beginInsertRows({}, first, first + static_cast<int>(texts.size()) - 1);
        terms_.append(texts);
        endInsertRows();
    }

    const QString& at(int row) const { return terms_.at(row); }

private:
    QStringList terms_;
};

TermModel* modelOf(const QTreeView* view)
{
    return static_cast<TermModel*>(view->model());
}

} // namespace

TermList::TermList(QWidget* parent)
    : QTreeView(parent)
{
    setModel(new TermModel(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    connect(this, &QAbstractItemView::clicked, this, [this] { emit itemClicked(); });
}

// A double click anywhere in the list counts, also on the empty part below
// the last item or in an empty list (the view itself reports items only).
void TermList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit itemDoubleClicked();
}

void TermList::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (SelectedIndex() > 0) {
            // As a double click: its first click copies the term, then it is displayed.
            event->accept();
            emit itemClicked();
            emit itemDoubleClicked();
            return;
        }
        QTreeView::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End
                       || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    const int before = SelectedIndex();
    const QModelIndex current = currentIndex();
    if (moves && before == 0 && current.isValid() && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // The list has a current item but nothing selected yet (the focus just
        // arrived): the first arrow picks that item instead of skipping it.
        event->accept();
        Select(current.row() + 1);
        emit itemClicked();
        return;
    }
    QTreeView::keyPressEvent(event);
    if (moves && SelectedIndex() == 0 && currentIndex().isValid())
        Select(currentIndex().row() + 1);
    const int after = SelectedIndex();
    if (after > 0 && after != before)
        emit itemClicked();
}

void TermList::Clear()
{
    modelOf(this)->clear();
    selectionModel()->clear();
}

void TermList::AddItem(const QString& text)
{
    modelOf(this)->append(QStringList{text});
}

void TermList::AddItems(const QStringList& texts)
{
    modelOf(this)->append(texts);
}

int TermList::Count() const
{
    return modelOf(this)->rowCount();
}

QString TermList::Item(int position) const
{
    if (position < 1 || position > Count())
        return {};
    return modelOf(this)->at(position - 1);
}

int TermList::SelectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return 0;
    return rows.first().row() + 1;
}

QString TermList::SelectedText() const
{
    const int position = SelectedIndex();
    return position == 0 ? QString() : Item(position);
}

void TermList::Select(int position)
{
    if (position < 1 || position > Count()) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = model()->index(position - 1, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

} // namespace lookup
