#include "TermList.h"

#include <algorithm>

#include <QCoreApplication>

#include <QAbstractListModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace quorlin::lookup {

namespace {

// The terms of a TermView; a term's text is made only when the view asks
// for it (the rows on screen).
class TermModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(terms_.size());
    }

    // Asked for every row painted or selected; answered without the base
    // class's checks through the other virtual functions.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (row < 0 || column != 0 || parent.isValid() || row >= terms_.size())
            return {};
        return createIndex(row, 0);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= terms_.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return terms_.Text(index.row());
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

    void show(const TermView& terms)
    {
        if (terms_.empty() && terms.empty())
            return;
        beginResetModel();
        terms_ = terms;
        endResetModel();
    }

    void append(const TermView& terms)
    {
        if (terms.empty())
            return;
        const int first = static_cast<int>(terms_.size());
        beginInsertRows({}, first, first + static_cast<int>(terms.size()) - 1);
        terms_.Append(terms);
        endInsertRows();
    }

    QString at(int row) const { return terms_.Text(row); }

private:
    TermView terms_;
};

TermModel* modelOf(const QAbstractItemView* view)
{
    return static_cast<TermModel*>(view->model());
}

} // namespace

TermList::TermList(QWidget* parent)
    : QTableView(parent)
{
    setModel(new TermModel(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A list, not a grid of cells: no lines, no row numbers, Tab leaves it.
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitRowHeight();

    QHeaderView* columns = horizontalHeader();
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // A report list's column heading stands at the column's leading edge.
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(this, &QAbstractItemView::clicked, this, [this] { emit itemClicked(); });
}

// Every row is as high as one line of the list's font with the item's margins.
void TermList::fitRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral("Xg");
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(size.height(), fontMetrics().height()));
}

void TermList::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowHeight();
}

// A double click anywhere in the list counts, also on the empty part below
// the last item or in an empty list (the view itself reports items only).
void TermList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit itemDoubleClicked();
}

// Home and End go to the first and the last term, as in a list (a table
// would go to the first and last cell of the row).
QModelIndex TermList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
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
        QTableView::keyPressEvent(event);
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
    QTableView::keyPressEvent(event);
    if (moves && SelectedIndex() == 0 && currentIndex().isValid())
        Select(currentIndex().row() + 1);
    const int after = SelectedIndex();
    if (after > 0 && after != before)
        emit itemClicked();
}

void TermList::Show(const TermView& terms)
{
    modelOf(this)->show(terms);
    selectionModel()->clear();
}

void TermList::Append(const TermView& terms)
{
    modelOf(this)->append(terms);
}

void TermList::Clear()
{
    Show(TermView());
}

void TermList::AddItem(const QString& text)
{
    AddItems(QStringList{text});
}

void TermList::AddItems(const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    TermView view;
    view.AppendAll(GlossaryTerms::FromTexts(texts));
    Append(view);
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
    const QModelIndexList rows = selectionModel()->selectedIndexes();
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
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

} // namespace quorlin::lookup
