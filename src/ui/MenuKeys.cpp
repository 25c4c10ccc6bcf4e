#include "MenuKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>

namespace quorlin::ui {

namespace {

class MnemonicFilter : public QObject {
public:
    explicit MnemonicFilter(QMenu* menu)
        : QObject(menu)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier);
        if (!menu || modifiers != Qt::NoModifier || key->text().size() != 1)
            return false;
        const QChar letter = key->text().at(0).toUpper();
        int sharing = 0;
        QAction* available = nullptr;
        int availableCount = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            if (mnemonic.isEmpty() || (mnemonic[0].toCombined() & 0xffff) != static_cast<int>(letter.unicode()))
                continue;
            ++sharing;
            if (action->isEnabled()) {
                available = action;
                ++availableCount;
            }
        }
        // Only the case Qt gets wrong: one available entry among several.
        if (sharing < 2 || availableCount != 1 || available->menu())
            return false;
        QPointer<QAction> chosen(available);
        menu->setActiveAction(available);
        // As a click does: the menus close, then the entry runs.
        for (QWidget* open = menu; open && qobject_cast<QMenu*>(open);) {
            QWidget* parent = open->parentWidget();
            open->hide();
            open = parent;
        }
        if (chosen)
            chosen->activate(QAction::Trigger);
        return true;
    }
};

} // namespace

void SkipUnavailableMnemonics(QMenu* menu)
{
    if (menu)
        menu->installEventFilter(new MnemonicFilter(menu));
}

} // namespace quorlin::ui
