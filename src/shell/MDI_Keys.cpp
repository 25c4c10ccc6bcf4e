// The main window's keys for the viewer: F6 and Shift+F6 move the focus
// between the left pane and the page, Escape stops the page's load and, from
// inside the page, returns to the keyword box; Alt+Left, Alt+Right and F5 go
// back, forward and reload; Alt+Home and Ctrl+Shift+E open the browser's home
// and search pages. The toolbar's tooltips name them. None of them is a
// letter of a menu or of a control, and none is a key a text box keeps for
// itself (the usual Ctrl+E moves to the end of a line edit on Linux, and the
// keyword box would take it before the window).
//
// They act on a loaded viewer only: unlike the toolbar's buttons, a key
// never opens the viewer, so Escape or F5 pressed in the left pane before
// any display opens nothing.
#include "MDI.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QToolBar>

#include "WB.h"
#include "frmMain.h"

namespace quorlin::shell {

namespace {

struct ViewerKey {
    const char* buttonKey;
    QKeySequence sequence;
};

const ViewerKey* viewerKeys(int* count)
{
    static const ViewerKey keys[] = {
        {"Back", QKeySequence(Qt::ALT | Qt::Key_Left)},
        {"Forward", QKeySequence(Qt::ALT | Qt::Key_Right)},
        {"Stop", QKeySequence(Qt::Key_Escape)},
        {"Refresh", QKeySequence(Qt::Key_F5)},
        {"Home", QKeySequence(Qt::ALT | Qt::Key_Home)},
        {"Search", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
    };
    *count = static_cast<int>(std::size(keys));
    return keys;
}

} // namespace

void MDI::buildNavigationKeys()
{
    int count = 0;
    const ViewerKey* keys = viewerKeys(&count);
    for (int i = 0; i < count; ++i) {
        const QString buttonKey = QString::fromLatin1(keys[i].buttonKey);
        auto* shortcut = new QShortcut(keys[i].sequence, this);
        shortcut->setObjectName(QStringLiteral("key") + buttonKey);
        shortcut->setContext(Qt::WindowShortcut);
        if (buttonKey == QLatin1String("Stop"))
            connect(shortcut, &QShortcut::activated, this, [this] { leavePage(); });
        else
            connect(shortcut, &QShortcut::activated, this, [this, buttonKey] { viewerKey(buttonKey); });
        for (QAction* action : TB->actions()) {
            if (action->data().toString() != buttonKey)
                continue;
            //: A toolbar button's tooltip: its word, then its key.
            action->setToolTip(tr("%1 (%2)").arg(action->text(), keys[i].sequence.toString(QKeySequence::NativeText)));
        }
    }
    for (const QKeySequence& sequence : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setObjectName(sequence == QKeySequence(Qt::Key_F6) ? QStringLiteral("keyNextPane")
                                                                     : QStringLiteral("keyPreviousPane"));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { switchPane(); });
    }
    // F6 from the page goes back to the control of the left pane that had the focus last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && picLeft && picLeft->isAncestorOf(now))
            paneFocus_ = now;
    });
}

void MDI::viewerKey(const QString& buttonKey)
{
    if (frmMain::Loaded())
        TB_ButtonClick(buttonKey);
}

// With two places to go, F6 and Shift+F6 both go to the other one.
void MDI::switchPane()
{
    frmMain* viewer = frmMain::Loaded();
    if (viewer && viewer->wb && viewer->wb->PageHasFocus()) {
        QWidget* back = paneFocus_ ? paneFocus_.data() : static_cast<QWidget*>(txtKey);
        if (!back->isVisible() || !back->isEnabled())
            back = txtKey;
        back->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    if (viewer && viewer->wb && viewer->isVisible())
        viewer->wb->FocusPage();
}

void MDI::leavePage()
{
    frmMain* viewer = frmMain::Loaded();
    if (!viewer)
        return;
    const bool inPage = viewer->wb && viewer->wb->PageHasFocus();
    TB_ButtonClick(QStringLiteral("Stop"));
    if (inPage)
        txtKey->setFocus(Qt::ShortcutFocusReason);
}

} // namespace quorlin::shell
