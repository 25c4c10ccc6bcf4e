#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "LinkLabel.h"

namespace quorlin::ui {

namespace {

class LinkLabelAccessible : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(LinkLabel* label)
        : QAccessibleWidget(label, QAccessible::Link)
    {
    }

    LinkLabel* label() const { return static_cast<LinkLabel*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            // Plain text as shown: a doubled ampersand shows as one.
            QString shown = label()->text();
            if (label()->textFormat() != Qt::PlainText)
                shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
            return shown;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        if (!label()->IsExposed()) {
            s.invisible = true;
            s.focusable = false;
            s.focused = false;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (label()->IsExposed())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && label()->IsExposed()) {
            label()->Activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A drop-down list told by its name, its current entry being its value. On
// Linux Qt names a drop-down list by its current entry alone and leaves the
// name to a label beside it; a list without such a label (the glossary
// selector) would be read as "All" and nothing else.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return box()->accessibleName();
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

constexpr const char* kOutOfSight = "quorlinReportOutOfSight";

// A multi-line text box that its window keeps where the user cannot see it.
// Qt's own interface reports any box that is not hidden as showing; this one
// reports it hidden while no part of it is on screen, and is otherwise an
// ordinary editable text (its text, caret, selection and editing).
class OutOfSightTextBoxAccessible : public QAccessibleWidget,
                                    public QAccessibleTextInterface,
                                    public QAccessibleEditableTextInterface {
public:
    explicit OutOfSightTextBoxAccessible(QPlainTextEdit* box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    QPlainTextEdit* box() const { return static_cast<QPlainTextEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = !box()->isReadOnly();
        s.readOnly = box()->isReadOnly();
        s.selectableText = true;
        if (outOfSight())
            s.invisible = true;
        return s;
    }

    // Out of sight, its inner parts (the viewport, the scroll bar) are not
    // offered either: each would be reported showing on its own.
    int childCount() const override { return outOfSight() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return outOfSight() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return outOfSight() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    // The text interface, over the box's document.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(clamp(startOffset));
        cursor.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return box()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(clamp(position));
        box()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = box()->toPlainText();
        const int start = qBound(0, startOffset, int(all.size()));
        const int end = qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(box()->toPlainText().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(clamp(offset));
        const QRect caret = box()->cursorRect(cursor);
        return QRect(box()->viewport()->mapToGlobal(caret.topLeft()), caret.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return box()->cursorForPosition(box()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        setCursorPosition(startIndex);
        box()->ensureCursorVisible();
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // The editable text interface.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (box()->isReadOnly())
            return;
        QTextCursor cursor(box()->document());
        cursor.setPosition(clamp(startOffset));
        cursor.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

private:
    bool outOfSight() const { return !box()->isVisible() || box()->visibleRegion().isEmpty(); }
    int clamp(int offset) const { return qBound(0, offset, characterCount()); }
};

// A child window of a workspace, named by its accessible name (else its
// title) and reported showing while any part of it is on screen. Qt's own
// interface names it by its title alone and reports it off screen as soon
// as it reaches past the workspace's edge, which screen readers take for not
// showing at all.
class SubWindowAccessible : public QAccessibleWidget {
public:
    explicit SubWindowAccessible(QMdiSubWindow* window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? widget()->windowTitle().remove(QStringLiteral("[*]")) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.movable = false;
        s.sizeable = false;
        if (widget()->isVisible() && widget()->visibleRegion().isEmpty())
            s.offscreen = true;
        return s;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Decided by the class name alone: the engine asks for objects of its
    // own hidden classes too, which must not be touched here.
    if (!object)
        return nullptr;
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
        return new LinkLabelAccessible(static_cast<LinkLabel*>(object));
    // Only a drop-down list that was given a name; the others keep Qt's interface.
    if (className == QLatin1String("QComboBox")) {
        auto* box = static_cast<QComboBox*>(object);
        if (!box->accessibleName().isEmpty() && !box->isEditable())
            return new NamedComboBoxAccessible(box);
    }
    // A window built on a plain widget is a frame; Qt would report the
    // widget's client role, which screen readers read as a filler.
    if (className == QLatin1String("QWidget")) {
        auto* widget = static_cast<QWidget*>(object);
        if (widget->isWindow())
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
    // A line drawn as a separator; Qt reports every frame as a border, which
    // screen readers read as a frame.
    if (className == QLatin1String("QFrame")) {
        auto* frame = static_cast<QFrame*>(object);
        if (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)
            return new QAccessibleWidget(frame, QAccessible::Separator);
    }
    if (className == QLatin1String("QMdiSubWindow"))
        return new SubWindowAccessible(static_cast<QMdiSubWindow*>(object));
    if (className == QLatin1String("QPlainTextEdit") && object->property(kOutOfSight).toBool())
        return new OutOfSightTextBoxAccessible(static_cast<QPlainTextEdit*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void ReportWhenOutOfSight(QPlainTextEdit* box)
{
    InstallAccessibility();
    box->setProperty(kOutOfSight, true);
}

} // namespace quorlin::ui
