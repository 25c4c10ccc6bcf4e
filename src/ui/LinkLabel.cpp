#include "LinkLabel.h"

#include "Accessibility.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace quorlin::ui {

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    InstallAccessibility();
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::SetPage(const QString& page)
{
    setAccessibleDescription(page);
}

bool LinkLabel::IsCovered() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return false;
    const QObjectList& siblings = parent->children();
    // Later children lie above earlier ones.
    for (qsizetype i = siblings.indexOf(const_cast<LinkLabel*>(this)) + 1; i < siblings.size(); ++i) {
        const auto* other = qobject_cast<const QWidget*>(siblings.at(i));
        if (!other || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        const bool opaque = other->autoFillBackground() || other->testAttribute(Qt::WA_OpaquePaintEvent)
            || other->testAttribute(Qt::WA_StyledBackground);
        if (opaque && other->geometry().contains(geometry()))
            return true;
    }
    return false;
}

bool LinkLabel::IsExposed() const
{
    return isVisible() && !IsCovered();
}

void LinkLabel::Activate()
{
    emit activated();
}

void LinkLabel::updateFocusPolicy()
{
    setFocusPolicy(isHidden() || IsCovered() ? Qt::NoFocus : Qt::StrongFocus);
}

bool LinkLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
        updateFocusPolicy();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event)
{
    // The order of the siblings may have changed since the label was shown;
    // a label nobody can see passes the focus on.
    updateFocusPolicy();
    if (focusPolicy() == Qt::NoFocus) {
        focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
        return;
    }
    QLabel::focusInEvent(event);
    update();
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        Activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    // The frame the style draws can be faint on a coloured band: a dotted
    // line in the text's colour makes the focus plain on every background.
    QPen pen(palette().color(foregroundRole()));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quorlin::ui
