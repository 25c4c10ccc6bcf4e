// The browser's page tools: zoom, find in the page, printing and the page's
// plain text.
#include "WB.h"

#include <QChildEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QPrinter>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace quorlin::shell {

// Keeps the wanted zoom in zoom_ and passes page commands to the engine view, whose answers come
// back later as signals or a callback. This setup needs view_ to exist already, since it connects
// to the view and its page. Engine answers are dropped once dying_ is set, and the commands that
// need a page refuse while offline.
void WB::setUpPageTools()
{
    view_->setZoomFactor(zoom_);
    // The page's own widget comes with the first page: its wheel is watched
    // from then on.
    view_->installEventFilter(this);
    for (QWidget* child : view_->findChildren<QWidget*>())
        child->installEventFilter(this);
    // The engine may set a page's zoom anew when another site loads.
    connect(view_, &QWebEngineView::loadFinished, this, [this] {
        if (view_ && !dying_ && !qFuzzyCompare(view_->zoomFactor(), zoom_))
            view_->setZoomFactor(zoom_);
    });
    connect(view_->page(), &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult& result) {
        if (!dying_)
            emit FindFinished(result.activeMatch(), result.numberOfMatches());
    });
    connect(view_, &QWebEngineView::printFinished, this, [this](bool ok) {
        printing_ = false;
        if (!dying_)
            emit PrintFinished(ok);
    });
}

bool WB::eventFilter(QObject* watched, QEvent* event)
{
    if (view_ && !dying_) {
        if (watched == view_ && event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
        } else if (event->type() == QEvent::Wheel && (watched == view_ || view_->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
                // One step per event, whatever its size: a delta of 240 gives 1, -120 gives -1. A
                // purely sideways turn gives no step but is still consumed, so the page never sees
                // a Ctrl+wheel.
                const int delta = wheel->angleDelta().y();
                if (delta != 0)
                    emit ZoomStepRequested(delta > 0 ? 1 : -1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WB::SetZoom(qreal factor)
{
    // A factor of 0.1 becomes 0.25 and 8.0 becomes 5.0. Without a view the value is still kept,
    // and setUpPageTools applies it later.
    zoom_ = qBound<qreal>(0.25, factor, 5.0);
    if (view_)
        view_->setZoomFactor(zoom_);
}

qreal WB::PageZoom() const
{
    return view_ ? view_->zoomFactor() : 0.0;
}

bool WB::Find(const QString& text, bool backward)
{
    if (!online_ || !view_ || dying_)
        return false;
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    view_->page()->findText(text, flags);
    // True means only that the search was started; the match counts follow through FindFinished.
    return true;
}

bool WB::Print(QPrinter* printer)
{
    if (!online_ || !view_ || dying_ || printing_ || !printer)
        return false;
    // Refuses a second job until printFinished clears it, so the printer must outlive this call.
    printing_ = true;
    view_->print(printer);
    return true;
}

bool WB::PagePlainText(std::function<void(const QString&)> done)
{
    if (!online_ || !view_ || dying_)
        return false;
    // The text may arrive after this object is gone; done is then never called.
    QPointer<WB> guard(this);
    view_->page()->toPlainText([guard, done = std::move(done)](const QString& text) {
        if (guard && !guard->dying_)
            done(text);
    });
    return true;
}

} // namespace quorlin::shell
