#include "SuggestionList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QScreen>
#include <QVBoxLayout>

namespace quorlin::lookup {

SuggestionList::SuggestionList(QLineEdit* box, ScopeSource scope, SuggestionRequests* requests)
    : QFrame(box, Qt::ToolTip | Qt::FramelessWindowHint)
    , box_(box)
    , scope_(std::move(scope))
    , requests_(requests ? requests : new SuggestionRequests(this))
    , list_(new QListWidget(this))
    , switch_(new QAction(tr("Suggest as You Type"), this))
{
    setObjectName(QStringLiteral("lstSuggestions"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAccessibleName(tr("Suggestions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    box_->installEventFilter(this);
    if (scope_)
        connect(box_, &QLineEdit::textEdited, this, &SuggestionList::edited);
    connect(requests_, &SuggestionRequests::Ready, this, &SuggestionList::show);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });

    switch_->setCheckable(true);
    switch_->setChecked(enabled_);
    connect(switch_, &QAction::toggled, this, [this](bool on) {
        SetEnabled(on);
        SetSuggestionsEnabled(on);
    });
    box_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = box_->createStandardContextMenu();
        menu->addSeparator();
        menu->addAction(switch_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(box_->mapToGlobal(at));
    });
}

void SuggestionList::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    {
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(enabled);
    }
    if (!enabled) {
        requests_->Drop();
        hide();
    }
}

QStringList SuggestionList::Texts() const
{
    QStringList texts;
    for (int i = 0; i < list_->count(); ++i)
        texts.append(list_->item(i)->text());
    return texts;
}

int SuggestionList::CurrentRow() const
{
    return isVisible() ? list_->currentRow() : -1;
}

void SuggestionList::edited(const QString& text)
{
    const Scope scope = scope_();
    Request(text, scope.text, scope.entries);
}

void SuggestionList::Request(const QString& keyword, const QString& scope, const QStringList& entries)
{
    if (enabled_)
        requests_->Request(keyword, scope, entries);
}

void SuggestionList::Close()
{
    requests_->Drop();
    hide();
}

void SuggestionList::show(const QString& keyword, const QList<SuggestionItem>& items)
{
    // An answer for a keyword the box no longer holds is not shown.
    if (!enabled_ || keyword != box_->text() || items.isEmpty()) {
        items_.clear();
        list_->clear();
        hide();
        return;
    }
    items_ = items;
    list_->clear();
    for (const SuggestionItem& item : items)
        list_->addItem(item.glossary.isEmpty() ? item.term : tr("%1 (%2)").arg(item.term, item.glossary));
    list_->setCurrentRow(-1);
    place();
    QFrame::show();
}

void SuggestionList::place()
{
    const int rows = list_->count();
    const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : box_->height();
    const int height = rowHeight * rows + 2 * frameWidth() + 2 * list_->frameWidth();
    const QPoint at = box_->mapToGlobal(QPoint(0, box_->height()));
    setGeometry(at.x(), at.y(), std::max(box_->width(), list_->sizeHintForColumn(0) + 8), height);
}

void SuggestionList::choose(int row)
{
    if (row < 0 || row >= items_.size())
        return;
    const QString term = items_.at(row).term;
    requests_->Drop();
    hide();
    box_->setText(term);
    box_->setFocus(Qt::OtherFocusReason);
    emit Chosen(term);
}

bool SuggestionList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::FocusOut) {
        // A click into the list leaves the focus in the box (the list takes
        // none); anything else that takes it closes the list.
        if (QApplication::focusWidget() != box_)
            hide();
    }
    if (watched != box_ || event->type() != QEvent::KeyPress || !isVisible())
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int count = list_->count();
    switch (key->key()) {
    case Qt::Key_Down:
        list_->setCurrentRow(std::min(list_->currentRow() + 1, count - 1));
        return true;
    case Qt::Key_Up:
        list_->setCurrentRow(std::max(list_->currentRow() - 1, -1));
        return true;
    case Qt::Key_Escape:
        requests_->Drop();
        hide();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (list_->currentRow() >= 0) {
            choose(list_->currentRow());
            return true;
        }
        hide();
        return false; // the box's own Enter
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace quorlin::lookup
