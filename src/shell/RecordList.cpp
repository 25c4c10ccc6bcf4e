/*
 * Builds one dialog in two forms, chosen by the kind given at construction, and turns clicks and
 * keys into signals. The double click, the buttons and the key filter on the tree ask CurrentRow
 * before they emit a row, so -1 is not sent. None of these paths touches the rows. They change in
 * SetRows, which rebuilds the tree and puts the choice back near its old place.
 */
#include "RecordList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppTitle.h"

namespace quorlin::shell {

RecordList::RecordList(Kind kind, QWidget* parent)
    : QDialog(parent)
    , kind_(kind)
{
    const bool history = kind == Kind::History;
    setObjectName(history ? QStringLiteral("historyList") : QStringLiteral("favouritesList"));
    setWindowTitle(history ? tr("History - %1").arg(ui::AppTitle()) : tr("Favourites - %1").arg(ui::AppTitle()));
    setModal(false);
    // Closing also deletes the dialog, so it must live on the heap, and a plain pointer to it is
    // stale afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    entries = new QTreeWidget(this);
    entries->setObjectName(QStringLiteral("entries"));
    entries->setAccessibleName(history ? tr("Terms displayed, newest first") : tr("Favourite terms"));
    entries->setRootIsDecorated(false);
    entries->setUniformRowHeights(true);
    entries->setSelectionMode(QAbstractItemView::SingleSelection);
    entries->setAllColumnsShowFocus(true);
    QStringList headers = {tr("Term"), tr("Glossary")};
    if (history)
        headers.append(tr("Displayed"));
    entries->setHeaderLabels(headers);
    entries->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Key presses go to the focused tree, not to the dialog, so the filter sits on the tree to see
    // them first.
    entries->installEventFilter(this);

    cmdShow = new QPushButton(tr("&Display"), this);
    cmdShow->setObjectName(QStringLiteral("cmdShow"));
    cmdRemove = new QPushButton(history ? tr("C&lear History") : tr("&Remove"), this);
    cmdRemove->setObjectName(history ? QStringLiteral("cmdClear") : QStringLiteral("cmdRemove"));
    cmdClose = new QPushButton(tr("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // Return belongs to the list (it displays the chosen entry).
    for (QPushButton* b : {cmdShow, cmdRemove, cmdClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdShow);
    buttons->addWidget(cmdRemove);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(entries, 1);
    layout->addLayout(buttons);
    resize(560, 420);

    connect(entries, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (CurrentRow() >= 0)
            emit Chosen(CurrentRow());
    });
    connect(cmdShow, &QPushButton::clicked, this, [this] {
        if (CurrentRow() >= 0)
            emit Chosen(CurrentRow());
    });
    // `history` is captured by value because the constructor's local is gone when a click comes.
    // Clearing concerns the whole list and needs no chosen row.
    connect(cmdRemove, &QPushButton::clicked, this, [this, history] {
        if (history)
            emit ClearRequested();
        else if (CurrentRow() >= 0)
            emit RemoveRequested(CurrentRow());
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
}

void RecordList::SetRows(const QList<QStringList>& rows)
{
    // Read before clear(), which leaves no current item to ask about.
    const int keep = CurrentRow();
    entries->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const QStringList& row : rows)
        items.append(new QTreeWidgetItem(row));
    entries->addTopLevelItems(items);
    // With five rows and the last chosen, `keep` is 4; if four rows come back, the bound makes it
    // 3, the new last row. With nothing chosen before, -1 becomes 0. An empty list is skipped
    // because its upper bound would be -1.
    if (!items.isEmpty())
        entries->setCurrentItem(items.at(qBound(0, keep, static_cast<int>(items.size()) - 1)));
    cmdShow->setEnabled(!items.isEmpty());
    cmdRemove->setEnabled(!items.isEmpty());
}

int RecordList::CurrentRow() const
{
    QTreeWidgetItem* item = entries->currentItem();
    return item ? entries->indexOfTopLevelItem(item) : -1;
}

bool RecordList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == entries && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && CurrentRow() >= 0) {
            emit Chosen(CurrentRow());
            // Returning true keeps the key from the tree, which would otherwise handle it too.
            return true;
        }
        // In the history Delete falls through to the base class, as Return does when no row is
        // chosen.
        if (key == Qt::Key_Delete && kind_ == Kind::Favourites && CurrentRow() >= 0) {
            emit RemoveRequested(CurrentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorlin::shell
