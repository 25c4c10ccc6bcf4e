/*
 * Converts hand-set geometry between left-to-right terms and the container's own direction, one
 * rectangle or a whole set of children at a time. A dynamic property on the container holds the
 * mirrored width and doubles as the mark that its children are mirrored now.
 */
#include "Mirror.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace quorlin::ui {

namespace {

constexpr const char* kMirroredWidth = "quorlinMirroredWidth";

void mirrorWithin(QWidget* container, int width)
{
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Child dialogs and other top-level windows have screen positions, which must not be
        // mirrored.
        if (!child || child->isWindow())
            continue;
        const QRect place = child->geometry();
        // In a container 200 wide, a child at x 10 and 50 wide moves to 140; the same step takes
        // it back to 10.
        child->move(width - place.x() - place.width(), place.y());
    }
}

} // namespace

QRect VisualRect(const QWidget* container, const QRect& logical)
{
    return QStyle::visualRect(container->layoutDirection(), container->rect(), logical);
}

void PlaceMirrored(QWidget* w, const QRect& logical)
{
    w->setGeometry(w->parentWidget() ? VisualRect(w->parentWidget(), logical) : logical);
}

void KeepAtLeadingEdge(QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (parent && parent->layoutDirection() == Qt::RightToLeft)
        w->move(parent->width() - w->width(), w->y());
}

void MirrorChildren(QWidget* container)
{
    // A second mirroring would undo the first, so a container already marked is left alone.
    if (container->layoutDirection() != Qt::RightToLeft || container->property(kMirroredWidth).isValid())
        return;
    mirrorWithin(container, container->width());
    container->setProperty(kMirroredWidth, container->width());
}

void UnmirrorChildren(QWidget* container)
{
    const QVariant width = container->property(kMirroredWidth);
    if (!width.isValid())
        return;
    mirrorWithin(container, width.toInt());
    container->setProperty(kMirroredWidth, QVariant());
}

} // namespace quorlin::ui
