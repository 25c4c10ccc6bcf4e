// The main window as a window of the desktop: its native window, made once
// before the first show, and the placement it remembers for the user.
#include "MDI.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWidget>
#include <QScreen>
#include <QWindow>

namespace quorlin::shell {

namespace {

// Calls `changed` after every move, resize and change of state of the window.
class PlacementWatch final : public QObject {
public:
    PlacementWatch(QWidget* window, std::function<void()> changed)
        : QObject(window), changed_(std::move(changed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            changed_();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> changed_;
};

bool onSomeScreen(const QRect& geometry)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry() & geometry;
        // Enough of the window to grab and move it.
        if (shared.width() >= 100 && shared.height() >= 50)
            return true;
    }
    return false;
}

} // namespace

// The viewer's browser draws through the window system's GPU surface. A
// window made without such a surface is destroyed and made again when the
// browser first appears in it: it gets another native window and loses its
// maximized state. A hidden widget of the same kind, there from the start,
// makes the window with that surface once; it never shows and takes no
// input. The native window is then made here, before the first show.
void MDI::prepareNativeWindow()
{
    auto* surface = new QQuickWidget(this);
    surface->setObjectName(QStringLiteral("surfaceKeeper"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->setFocusPolicy(Qt::NoFocus);
    surface->resize(0, 0);
    surface->hide();
    create();

    new PlacementWatch(this, [this] { rememberPlacement(); });
}

void MDI::ShowAsRemembered()
{
    if (!lastPlacement_) {
        showMaximized();
        return;
    }
    if (onSomeScreen(lastPlacement_->geometry))
        setGeometry(lastPlacement_->geometry);
    if (lastPlacement_->maximized)
        showMaximized();
    else
        show();
}

// The restored geometry, also while the window is maximized, and the state.
void MDI::rememberPlacement()
{
    if (!remembering_ || !isVisible() || isMinimized() || isFullScreen())
        return;
    const quorlin::userdata::WindowPlacement now{normalGeometry(), isMaximized()};
    if (!now.geometry.isValid() || (lastPlacement_ && *lastPlacement_ == now))
        return;
    lastPlacement_ = now;
    quorlin::userdata::RememberPlacement(now);
}

} // namespace quorlin::shell
