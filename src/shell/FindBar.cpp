/*
 * Builds the find bar and turns typing, clicks and keys into FindRequested signals; it does no
 * searching itself. Whoever handles the signal reports back through ShowResult, which fills the
 * match count. The bar starts hidden, Open shows it, and close hides it and ends the search. The
 * text box holds the only copy of the search text, so it survives closing and is offered again by
 * the next Open.
 */
#include "FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace quorlin::shell {

FindBar::FindBar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setAccessibleName(tr("Find in page"));

    findText = new QLineEdit(this);
    findText->setObjectName(QStringLiteral("findText"));
    findText->setAccessibleName(tr("Find in page"));
    findText->setPlaceholderText(tr("Find in page"));
    findText->setClearButtonEnabled(true);
    findText->installEventFilter(this);

    auto button = [this](const QString& name, const QString& text, const QString& description) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(description);
        b->setAccessibleName(text);
        b->setAccessibleDescription(description);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoRaise(true);
        return b;
    };
    findPrevious = button(QStringLiteral("findPrevious"), tr("Previous"), tr("The match before (Shift+Return)"));
    findNext = button(QStringLiteral("findNext"), tr("Next"), tr("The next match (Return)"));
    findClose = button(QStringLiteral("findClose"), tr("Close"), tr("Close the find bar (Escape)"));

    matchCount = new QLabel(this);
    matchCount->setObjectName(QStringLiteral("matchCount"));
    matchCount->setAccessibleName(tr("Matches"));
    // Reserves room for "888 of 888", so the bar's layout holds still while counts stay within
    // three digits.
    matchCount->setMinimumWidth(matchCount->fontMetrics().horizontalAdvance(tr("%1 of %2").arg(888).arg(888)));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    layout->addWidget(findText, 1);
    layout->addWidget(findPrevious);
    layout->addWidget(findNext);
    layout->addWidget(matchCount);
    layout->addWidget(findClose);
    setTabOrder(findText, findPrevious);
    setTabOrder(findPrevious, findNext);
    setTabOrder(findNext, findClose);

    // textChanged also fires when the text is set by code or cleared with the clear button. Empty
    // text is still sent on, because that is what ends the search.
    connect(findText, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            matchCount->clear();
        emit FindRequested(text, false);
    });
    connect(findNext, &QToolButton::clicked, this, [this] { emit FindRequested(findText->text(), false); });
    connect(findPrevious, &QToolButton::clicked, this, [this] { emit FindRequested(findText->text(), true); });
    connect(findClose, &QToolButton::clicked, this, [this] { close(); });
    hide();
}

void FindBar::Open()
{
    show();
    raise();
    // Focus is set after show(), since a hidden widget cannot take it; selecting the text lets
    // typing replace the last search.
    findText->setFocus(Qt::ShortcutFocusReason);
    findText->selectAll();
}

void FindBar::ShowResult(int activeMatch, int matches)
{
    // An answer may arrive after the box was emptied; it must not bring a count or "No matches"
    // back.
    if (findText->text().isEmpty())
        matchCount->clear();
    else if (matches == 0)
        matchCount->setText(tr("No matches"));
    else
        matchCount->setText(tr("%1 of %2").arg(activeMatch).arg(matches));
}

// Hides QWidget::close() for calls inside this class. The empty request goes out before Closed, so
// the search has been ended by the time listeners hear of the closing.
void FindBar::close()
{
    hide();
    emit FindRequested(QString(), false);
    emit Closed();
}

// Return, Shift+Return and Escape belong to the bar while its text box has
// the focus, ahead of the window's own keys for them.
bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findText && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
            // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes the key come
            // back as a KeyPress, and the action is taken only then, so one press acts once.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (k == Qt::Key_Escape)
                close();
            else
                emit FindRequested(findText->text(), key->modifiers().testFlag(Qt::ShiftModifier));
            // Consumed here, so neither the text box nor its parents handle the key a second time.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quorlin::shell
