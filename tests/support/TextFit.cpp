#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

namespace quorlin::test {

namespace {

// The part of `w` that is on screen inside its window: its rectangle cut by
// every parent's.
QRect visibleRect(const QWidget* w)
{
    QRect visible = w->rect();
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        visible &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
        if (p->isWindow())
            break;
    }
    return visible;
}

// Wholly covered by a sibling stacked above it.
bool covered(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return false;
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above && !above->isWindow() && !above->isHidden() && above->geometry().contains(w->geometry()))
            return true;
    }
    return false;
}

bool seen(const QWidget* w, const QWidget* window)
{
    return w->isVisibleTo(window) && !visibleRect(w).isEmpty() && !covered(w);
}

// A caption as drawn: a mnemonic's ampersand is not drawn, a doubled one shows as one.
QString shownCaption(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

QString measures(int need, int room)
{
    return QStringLiteral("needs %1 px, has %2 px").arg(need).arg(room);
}

void checkLabel(const QLabel* label, QList<CutText>& out)
{
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
        return;
    const QFontMetrics fm(label->font());
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const bool mnemonic = label->textFormat() != Qt::PlainText;
    const QString shown = mnemonic ? shownCaption(label->text()) : label->text();
    if (label->wordWrap()) {
        const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                           int(label->alignment()) | Qt::TextWordWrap, shown);
        if (need.height() > room.height())
            out.append({label->objectName(), shown, QStringLiteral("wrapped height ") + measures(need.height(), room.height())});
        return;
    }
    const int width = fm.horizontalAdvance(shown);
    if (width > room.width())
        out.append({label->objectName(), shown, QStringLiteral("width ") + measures(width, room.width())});
    // Upright, the line's ink must fit (its leading and the font's unused
    // descent may fall outside).
    const int ink = fm.tightBoundingRect(shown).height();
    if (ink > room.height())
        out.append({label->objectName(), shown, QStringLiteral("line height ") + measures(ink, room.height())});
}

void checkButton(const QAbstractButton* button, QList<CutText>& out)
{
    if (button->text().isEmpty() || qobject_cast<const QToolButton*>(button))
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QFontMetrics fm(button->font());
    const QString shown = shownCaption(button->text());
    const int width = fm.horizontalAdvance(shown);
    if (width > room.width())
        out.append({button->objectName(), shown, QStringLiteral("width ") + measures(width, room.width())});
}

void checkGroupBox(const QGroupBox* box, QList<CutText>& out)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QFontMetrics fm(box->font());
    const int width = fm.horizontalAdvance(shownCaption(box->title()));
    if (label.right() >= box->width() || width > box->width())
        out.append({box->objectName(), box->title(), QStringLiteral("title ") + measures(label.right() + 1, box->width())});
}

} // namespace

QList<CutText> CutTexts(const QWidget* window)
{
    QList<CutText> out;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!seen(w, window))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            checkLabel(label, out);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            checkButton(button, out);
        else if (const auto* box = qobject_cast<const QGroupBox*>(w))
            checkGroupBox(box, out);
    }
    return out;
}

QString Describe(const QList<CutText>& cuts)
{
    QStringList lines;
    for (const CutText& c : cuts)
        lines.append(QStringLiteral("%1 \"%2\": %3").arg(c.object, c.text.left(50), c.why));
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorlin::test
