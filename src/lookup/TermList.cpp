/*
 * Shows terms in a scrolling one-column list whose rows share one height, so a row's place is its
 * number times rowHeight_ less the scroll offset. Show and Append hand a TermView to the model and
 * then refresh the scroll ranges; painting, hit testing and scrolling all work from rowHeight_ and
 * the scroll bars, which count pixels. The public methods count positions from 1 and use 0 for
 * none, while model rows and the screen reader's items count from 0. Input ends in itemClicked and
 * itemDoubleClicked, which carry no arguments: the selection tells which term is meant.
 */
#include "TermList.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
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
        // The row number is the whole identity of an index; no pointer is stored, so making one
        // costs nothing per term.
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
        // Going from empty to empty skips the reset. Any other change resets, even to equal terms,
        // and a reset invalidates the indexes that views hold.
        if (terms_.empty() && terms.empty())
            return;
        beginResetModel();
        terms_ = terms;
        endResetModel();
    }

    void append(const TermView& terms)
    {
        // Zero new rows would give a last row before the first, a range that beginInsertRows does
        // not accept.
        if (terms.empty())
            return;
        // Views must hear of the rows before terms_ grows, and the last row is inclusive: 3 terms
        // added to 5 are announced as rows 5 to 7.
        const int first = static_cast<int>(terms_.size());
        beginInsertRows({}, first, first + static_cast<int>(terms.size()) - 1);
        terms_.Append(terms);
        endInsertRows();
    }

    QString at(int row) const { return terms_.Text(row); }

private:
    TermView terms_;
};

// The cast holds because the constructor installs a TermModel; giving the list another model
// through setModel would break each caller.
TermModel* modelOf(const QAbstractItemView* view)
{
    return static_cast<TermModel*>(view->model());
}


// What a screen reader sees: a list whose items are the terms, made when
// asked for (the rows a reader visits), not one per term.
class TermItemAccessible : public QAccessibleInterface {
public:
    // Keeps a row number, not a term: after the list's contents change, the same object speaks for
    // whatever term now stands at that row. The QPointer turns null when the list is destroyed,
    // which isValid tests first.
    TermItemAccessible(TermList* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return isValid() && (t == QAccessible::Name || t == QAccessible::Value) ? list_->Item(row_ + 1) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, while accessibility clients expect screen
        // coordinates.
        const QRect area = list_->visualRect(list_->model()->index(row_, 0));
        return QRect(list_->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        st.selectable = true;
        st.focusable = true;
        st.selected = list_->SelectedIndex() == row_ + 1;
        st.focused = list_->hasFocus() && list_->currentIndex().row() == row_;
        // A row too far away for visualRect has an empty rectangle, which intersects nothing, so
        // it too is reported as invisible.
        st.invisible = !list_->viewport()->rect().intersects(list_->visualRect(list_->model()->index(row_, 0)));
        return st;
    }
    int row() const { return row_; }

private:
    QPointer<TermList> list_;
    int row_;
};

// Holds the registered id of each row object handed out so far, so that asking twice for a row
// gives the same object. The hash grows with the rows visited, not with the length of the list.
class TermListAccessible : public QAccessibleWidget {
public:
    explicit TermListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}
    ~TermListAccessible() override
    {
        // Registered interfaces belong to Qt's accessibility cache and would outlive this object
        // if they were not deleted by id.
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->Count(); }
    QAccessibleInterface* child(int index) const override
    {
        // Tested before the hash is read: items made for a longer list stay in it, and must not be
        // handed out while their row does not exist.
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto it = items_.constFind(index); it != items_.cend())
            return QAccessible::accessibleInterface(*it);
        auto* item = new TermItemAccessible(list(), index);
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const TermItemAccessible*>(child);
        return item && item->isValid() ? item->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates. Beside the column or below the last row indexAt
        // finds nothing, and no child is returned.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // The cast relies on accessibleTermList, which makes this object only when asked under
    // TermList's class name.
    TermList* list() const { return static_cast<TermList*>(widget()); }
    mutable QHash<int, QAccessible::Id> items_;
};

// Qt asks with the object's class name and then with those of its base classes, so a class derived
// from TermList is served too. Returning nullptr leaves the object to the other factories.
QAccessibleInterface* accessibleTermList(const QString& key, QObject* object)
{
    if (key == QLatin1String(TermList::staticMetaObject.className()) && object && object->isWidgetType())
        return new TermListAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

TermList::TermList(QWidget* parent)
    : QAbstractItemView(parent)
{
    // A function-local static, so the factory is installed with the first list and not again for
    // later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleTermList);
        return true;
    }();
    Q_UNUSED(accessible);
    columns_ = new QHeaderView(Qt::Horizontal, this);
    setModel(new TermModel(this));
    // The header reads the same model, which gives it its single section and, through headerData,
    // its heading.
    columns_->setModel(model());
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A list: Tab leaves it.
    setTabKeyNavigation(false);
    columns_->setStretchLastSection(false);
    columns_->setSectionsMovable(false);
    columns_->setSectionsClickable(false);
    columns_->setHighlightSections(false);
    columns_->setSectionResizeMode(QHeaderView::Interactive);
    // A report list's column heading stands at the column's leading edge.
    columns_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The column's width decides both the horizontal scroll range and the width of the row
    // rectangles, so dragging it needs a new layout.
    connect(columns_, &QHeaderView::sectionResized, this, [this] { layoutChanged(); });
    // Comes after the model and the header are set up, because it ends in updateGeometries, which
    // counts the rows and measures the header.
    fitRowHeight();

    connect(this, &QAbstractItemView::clicked, this, [this] { emit itemClicked(); });
}

// Every row is as high as one line of the list's font with the item's margins.
void TermList::fitRowHeight()
{
    // The style is asked to measure a sample item. Without the HasDisplay flag it would leave the
    // text out of the size.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral("Xg");
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    // The lower bound of 1 matters: rowHeight_ is a divisor in rowAt and setSelection, and must
    // not become 0 whatever the style or font reports.
    rowHeight_ = std::max({1, size.height(), fontMetrics().height()});
    layoutChanged();
}

// Must follow a change of row count, row height or column width. The scroll ranges come first, so
// that the repaint works with offsets that fit the new content.
void TermList::layoutChanged()
{
    updateGeometries();
    viewport()->update();
}

int TermList::sizeHintForRow(int row) const
{
    return row >= 0 && row < Count() ? rowHeight_ : -1;
}

int TermList::sizeHintForColumn(int column) const
{
    return column == 0 ? columns_->sectionSize(0) : -1;
}

// Adds the scroll offset and divides: with rows of 20 and an offset of 50, y = 15 is content pixel
// 65, which is row 3. The sum is made in 64 bits because the offset may be close to INT_MAX. The
// result -1 stands both for a negative y and for a point below the last row.
int TermList::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const qint64 row = (static_cast<qint64>(y) + verticalOffset()) / rowHeight_;
    return row < Count() ? static_cast<int>(row) : -1;
}

int TermList::rowsPerPage() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

int TermList::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TermList::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool TermList::isIndexHidden(const QModelIndex&) const
{
    // Row positions are plain multiples of rowHeight_, which leaves no way to skip a hidden row.
    return false;
}

// The inverse of rowAt: row 3 with rows of 20 and an offset of 50 has its top at 10. A row above
// the viewport has a negative top.
QRect TermList::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.column() != 0)
        return {};
    const qint64 top = static_cast<qint64>(index.row()) * rowHeight_ - verticalOffset();
    // Tops beyond half the int range give an empty rectangle, which leaves room to add a height
    // without overflow. Callers must take an empty result for a valid index as "far away", not as
    // "no such row".
    if (top < INT_MIN / 2 || top > INT_MAX / 2)
        return {};
    return QRect(-horizontalOffset(), static_cast<int>(top), columns_->sectionSize(0), rowHeight_);
}

QModelIndex TermList::indexAt(const QPoint& point) const
{
    // The column may be narrower than the viewport; the blank space to its right belongs to no
    // item.
    const int x = point.x() + horizontalOffset();
    if (x < 0 || x >= columns_->sectionSize(0))
        return {};
    const int row = rowAt(point.y());
    return row < 0 ? QModelIndex() : model()->index(row, 0);
}

// Computes the new offset in 64 bits from the row's number, not from visualRect, which is empty
// for distant rows. The scroll bar then limits the value to its range, so the range must already
// match the row count.
void TermList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const qint64 top = static_cast<qint64>(index.row()) * rowHeight_;
    const qint64 height = viewport()->height();
    qint64 value = verticalOffset();
    switch (hint) {
    // Moves as little as possible: a row fully in view causes no scrolling. With rows of 20, a
    // viewport of 100 and an offset of 0, row 7 ends at 160, so the offset becomes 60 and the row
    // sits at the bottom edge.
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + rowHeight_ > value + height)
            value = top + rowHeight_ - height;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + rowHeight_ - height;
        break;
    case PositionAtCenter:
        value = top - (height - rowHeight_) / 2;
        break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(value, 0, INT_MAX)));
    // The one column begins at the left edge.
    horizontalScrollBar()->setValue(0);
    update(index);
}

// Returns the row a key leads to without selecting anything; the base class does that with the
// result. When there is no current row, any movement key starts at row 0.
QModelIndex TermList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    const int count = Count();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0);
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(count - 1, row + 1);
        break;
    // Home and End go to the first and the last term.
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MovePageUp: {
        const int above = rowAt(visualRect(current).bottom() - viewport()->height());
        row = above < 0 ? 0 : above;
        break;
    }
    case MovePageDown: {
        // Looks one viewport height below the current row's top: with rows of 20, a viewport of
        // 100, an offset of 200 and the current row at y = 0, content pixel 300 is row 15. Past
        // the end rowAt gives -1, and the last row is taken.
        const int below = rowAt(visualRect(current).top() + viewport()->height());
        row = below < 0 ? count - 1 : below;
        break;
    }
    case MoveLeft:
    case MoveRight:
        break;
    }
    return model()->index(row, 0);
}

// Turns a viewport rectangle into a run of whole rows; its horizontal extent plays no part. With
// rows of 20 and an offset of 50, y from 0 to 30 covers rows 2 to 4.
void TermList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const int count = Count();
    const qint64 first = std::max<qint64>(0, (static_cast<qint64>(area.top()) + verticalOffset()) / rowHeight_);
    const qint64 last = std::min<qint64>(count - 1, (static_cast<qint64>(area.bottom()) + verticalOffset()) / rowHeight_);
    QItemSelection selection;
    // The second test is needed because division rounds toward zero: a rectangle ending at content
    // pixel -5 would otherwise yield row 0. An empty list gives last = -1 and so selects nothing.
    if (first <= last && area.bottom() + verticalOffset() >= 0)
        selection.select(model()->index(static_cast<int>(first), 0), model()->index(static_cast<int>(last), 0));
    // An empty selection is passed on as well, so that a command with the Clear flag still drops
    // the old one.
    selectionModel()->select(selection, command);
}

QRegion TermList::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid())
            continue;
        // Only the two end rows are measured, so a range of millions costs the same as a short
        // one. An end too far away is replaced by the viewport's edge. If both ends lie far above,
        // from is the top edge and to is one less, and nothing is added; far below works likewise.
        const QRect top = visualRect(model()->index(range.top(), 0));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0));
        // Rows far off the screen give no rectangle; the part on screen is what counts.
        const int from = top.isValid() ? top.top() : (range.top() * static_cast<qint64>(rowHeight_) < verticalOffset() ? area.top() : area.bottom() + 1);
        const int to = bottom.isValid() ? bottom.bottom() : (range.bottom() * static_cast<qint64>(rowHeight_) < verticalOffset() ? area.top() - 1 : area.bottom());
        if (from <= to)
            region += QRect(-horizontalOffset(), from, columns_->sectionSize(0), to - from + 1);
    }
    return region;
}

void TermList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int count = Count();
    if (count == 0)
        return;
    const QRect area = event->rect();
    // Only rows touched by the exposed rectangle are painted, so the cost depends on the screen
    // and not on the row count. If the rectangle starts below the last row there is nothing to
    // draw; if it merely ends there, painting stops at the last row.
    const int first = rowAt(std::max(0, area.top()));
    if (first < 0)
        return;
    const int lastOnScreen = rowAt(area.bottom());
    const int last = lastOnScreen < 0 ? count - 1 : lastOnScreen;
    // Built once and copied for each row, so that the selected and focus flags set for one row do
    // not carry over to the next.
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus() && current.isValid();
    QItemSelectionModel* selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0);
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        option.palette.setCurrentColorGroup(isEnabled() ? QPalette::Normal : QPalette::Disabled);
        // The row's background panel has to come first, since the delegate draws the text over it.
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void TermList::updateGeometries()
{
    // Setting margins or scroll ranges can resize the viewport, which leads back here; the flag
    // stops that recursion. The null test covers calls made before the constructor has created the
    // header.
    if (inGeometry_ || !columns_)
        return;
    inGeometry_ = true;
    const int headerHeight = columns_->isHidden() ? 0 : columns_->sizeHint().height();
    // The margin must be set before the viewport's geometry is read, because it moves the viewport
    // down to make room for the header. With a frame of 1 and a header of 24, the viewport starts
    // at 25 and the header goes to 1.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    columns_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    // Total height in 64 bits, as rows times height can exceed an int. 1000 rows of 20 in a
    // viewport of 300 give a range of 0 to 19700; content that fits gives 0 to 0, and a greater
    // height is cut at INT_MAX.
    const qint64 height = static_cast<qint64>(Count()) * rowHeight_;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(rowHeight_);
    vertical->setPageStep(std::max(1, area.height()));
    vertical->setRange(0, static_cast<int>(std::clamp<qint64>(height - area.height(), 0, INT_MAX)));

    QScrollBar* horizontal = horizontalScrollBar();
    const int width = columns_->length();
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setPageStep(std::max(1, area.width()));
    horizontal->setRange(0, std::max(0, width - area.width()));
    // A smaller range can pull the scroll value back, and the header has to stand at the same
    // offset as the rows.
    columns_->setOffset(horizontal->value());
    inGeometry_ = false;
    QAbstractItemView::updateGeometries();
}

// A screen reader follows the current term.
void TermList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The event carries the row as child number, and the reader then fetches that item through
    // TermListAccessible::child. Without keyboard focus nothing is announced, so filling the list
    // does not interrupt the reader.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void TermList::scrollContentsBy(int dx, int dy)
{
    // Takes the bar's absolute value instead of adding dx, so header and rows cannot drift apart.
    if (dx != 0)
        columns_->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void TermList::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    // Both events can change the measured row height, and with it each row's position and the
    // scroll range.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowHeight();
}

// A double click anywhere in the list counts, also on the empty part below
// the last item or in an empty list (the view itself reports items only).
void TermList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class goes first, so that its own press and selection handling is done when
    // itemDoubleClicked is raised. In an empty list SelectedIndex is 0 at that moment, which
    // receivers must expect.
    QAbstractItemView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit itemDoubleClicked();
}

void TermList::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out so that both keys act alike.
    // Enter with Ctrl, Shift or Alt takes the general path below.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (SelectedIndex() > 0) {
            // As a double click: its first click copies the term, then it is displayed.
            event->accept();
            emit itemClicked();
            emit itemDoubleClicked();
            return;
        }
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End
                       || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // Remembered before the base class handles the key, to tell afterwards whether the selection
    // really moved.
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
    QAbstractItemView::keyPressEvent(event);
    // If the base class moved the current row but left nothing selected, that row is selected
    // here, so that a movement key ends on a selected term.
    if (moves && SelectedIndex() == 0 && currentIndex().isValid())
        Select(currentIndex().row() + 1);
    const int after = SelectedIndex();
    // Down on the last row leaves the position unchanged and raises nothing. The key is not
    // tested, so a selection changed by type-ahead search counts as a click too.
    if (after > 0 && after != before)
        emit itemClicked();
}

void TermList::Show(const TermView& terms)
{
    modelOf(this)->show(terms);
    // Also drops the current row, so the next movement key starts at the top. The layout comes
    // last because it needs the new row count.
    selectionModel()->clear();
    layoutChanged();
}

void TermList::Append(const TermView& terms)
{
    // New rows go after the existing ones, so the selected position and the current row stay
    // valid.
    modelOf(this)->append(terms);
    layoutChanged();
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
    // Returns before a block of terms is built for nothing. Otherwise all texts form one block and
    // cost one insertion and one layout.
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
    // Position 0 gives an empty text, so a result of SelectedIndex can be passed in unchecked.
    if (position < 1 || position > Count())
        return {};
    return modelOf(this)->at(position - 1);
}

int TermList::SelectedIndex() const
{
    // Single selection over one column means at most one index here.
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

// Any position outside 1 to Count, such as 0, clears the selection and the current row. No
// itemClicked is raised from here; keyPressEvent does that itself after calling it.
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
