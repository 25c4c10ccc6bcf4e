#include "frmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QResizeEvent>

#include "BuildSettings.h"
#include "DesktopFont.h"
#include "FindBar.h"
#include "Logging.h"
#include "Mirror.h"
#include "TextRules.h"
#include "Twips.h"
#include "WB.h"

namespace quorlin::shell {

namespace {

QPointer<frmMain>& loadedViewer()
{
    static QPointer<frmMain> viewer;
    return viewer;
}

std::optional<int> positive(int value)
{
    if (value > 0)
        return value;
    return std::nullopt;
}

} // namespace

ViewerLayout ComputeViewerLayout(const ViewerLayoutInput& in)
{
    ViewerLayout out;
    out.viewerWidth = positive(in.mdiWidth - in.picLeftWidth - 250);
    out.viewerHeight = positive(in.mdiHeight);
    out.browserHeight =
        positive(in.mdiHeight - in.picTopHeight - in.picBottomHeight - in.toolbarHeight - 750);
    return out;
}

QString WebSearchFormTemplate(const QString& searchEngine, const QString& clientId)
{
    const QString engine = searchEngine.toHtmlEscaped();
    const QStringList lines = {
        QStringLiteral("<center>"),
        // Sent in the charset the form's fields "ie" and "oe" name.
        QStringLiteral("<form method=\"get\" action=\"%1/custom\" target=\"_top\" accept-charset=\"ISO-8859-1\">")
            .arg(engine),
        QStringLiteral("<table bgcolor=\"#ffffff\">"),
        QStringLiteral("<tr>"),
        QStringLiteral("<td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">"),
        QStringLiteral("<a href=\"%1/\">").arg(engine),
        QStringLiteral("<img src=\"%1/logos/Logo_25wht.gif\" border=\"0\" alt=\"Google\" align=\"middle\">")
            .arg(engine),
        QStringLiteral("</a>"),
        QStringLiteral("<input type=\"text\" name=\"q\" size=\"31\" maxlength=\"255\" value=\"\">"),
        QStringLiteral("<input type=\"submit\" name=\"sa\" value=\"Search\">"),
        QStringLiteral("<input type=\"hidden\" name=\"client\" value=\"%1\">").arg(clientId.toHtmlEscaped()),
        QStringLiteral("<input type=\"hidden\" name=\"forid\" value=\"1\">"),
        QStringLiteral("<input type=\"hidden\" name=\"ie\" value=\"ISO-8859-1\">"),
        QStringLiteral("<input type=\"hidden\" name=\"oe\" value=\"ISO-8859-1\">"),
        QStringLiteral("<input type=\"hidden\" name=\"cof\" value=\"GALT:#008000;GL:1;DIV:#336699;VLC:663399;"
                       "AH:center;BGC:FFFFFF;LBGC:336699;ALC:0000FF;LC:0000FF;T:000000;GFNT:0000FF;"
                       "GIMP:0000FF;FORID:1;\">"),
        QStringLiteral("<input type=\"hidden\" name=\"hl\" value=\"en\">"),
        QStringLiteral("</td>"),
        QStringLiteral("</tr>"),
        QStringLiteral("</table>"),
        QStringLiteral("</form>"),
        QStringLiteral("</center>"),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

frmMain* frmMain::Loaded()
{
    return loadedViewer().data();
}

frmMain* frmMain::Use(ViewerHandOff& handOff)
{
    if (frmMain* viewer = Loaded())
        return viewer;
    if (!handOff.workspace)
        return nullptr;
    auto* viewer = new frmMain(nullptr);
    viewer->SetLayoutInput(handOff.sizes);
    handOff.workspace->addSubWindow(viewer, Qt::SubWindow | Qt::FramelessWindowHint);
    viewer->move(0, 0);
    ui::KeepAtLeadingEdge(viewer);
    viewer->wb->SetZoom(handOff.zoom);
    loadedViewer() = viewer;
    if (!viewer->Form_Load(handOff.online, handOff.address, handOff.keyword))
        qCWarning(quorlin::log::viewer).noquote() << "the load step stopped at" << handOff.address;
    viewer->show();
    return viewer;
}

frmMain::frmMain(QWidget* parent)
    : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(ui::ScaledPoints(8.25));
    setFont(font);
    // Borderless, it has no caption to be read by.
    setAccessibleName(tr("Definition viewer"));

    auto* client = new QWidget(this);
    wb = new WB(client);
    wb->setObjectName(QStringLiteral("WB"));
    wb->move(0, 0);
    lblCaption = new QLabel(tr("You must be connected to the internet in order to use this software."),
                            client);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->move(ui::Twips(240), 0);
    lblCaption->adjustSize();
    lblCaption->hide();
    // An address the browser refuses is named in a notice of the same kind,
    // as plain text: nothing of it is opened, run or read as markup.
    lblRefused = new QLabel(client);
    lblRefused->setObjectName(QStringLiteral("lblRefused"));
    lblRefused->setTextFormat(Qt::PlainText);
    lblRefused->setWordWrap(true);
    lblRefused->move(ui::Twips(240), 0);
    lblRefused->hide();
    connect(wb, &WB::Refused, this, [this](const QString& address) {
        lblRefused->setText(tr("The viewer does not open this address: %1").arg(address));
        placeRefusedNotice();
        wb->hide();
        lblRefused->show();
    });
    connect(wb, &WB::RequestStarted, this, [this] {
        if (lblRefused->isHidden())
            return;
        lblRefused->hide();
        wb->show();
    });
    Text1 = new QLineEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->hide();
    const auto& settings = quorlin::settings::CurrentSettings();
    Text1->setText(WebSearchFormTemplate(ui::FromStd(settings.WebSearchSentinel), ui::FromStd(settings.WebSearchClientId)));
    findBar = new FindBar(client);
    connect(findBar, &FindBar::FindRequested, wb, [this](const QString& text, bool backward) {
        wb->Find(text, backward);
    });
    connect(wb, &WB::FindFinished, findBar, &FindBar::ShowResult);
    connect(findBar, &FindBar::Closed, wb, [this] { wb->FocusPage(); });
    setWidget(client);
}

bool frmMain::OpenFindBar()
{
    if (!wb->IsOnline() || !wb->isVisible())
        return false;
    placeFindBar();
    findBar->Open();
    return true;
}

// Over the top right corner (right to left: the top left corner) of the
// part of the page the workspace shows; the viewer stands at the
// workspace's leading edge, so that part is as wide as the narrower of the two.
void frmMain::placeFindBar()
{
    if (!findBar || !widget())
        return;
    int right = wb->width();
    if (QMdiArea* area = mdiArea())
        right = qMin(right, area->viewport()->width());
    const QSize hint = findBar->sizeHint();
    const int width = qBound(1, qMax(hint.width(), ui::Twips(5400)), qMax(1, right - 8));
    ui::PlaceMirrored(findBar, QRect(qMax(0, right - width - 8), 8, width, hint.height()));
}

frmMain::~frmMain() = default;

bool frmMain::Form_Load(bool online, QString& link, const QString& keyword)
{
    if (!online) {
        wb->SetOnline(false);
        wb->hide();
        lblCaption->show();
        return true;
    }
    wb->SetOnline(true);
    wb->show();
    lblCaption->hide();
    const QString sentinel = ui::FromStd(quorlin::settings::CurrentSettings().WebSearchSentinel);
    if (link.isEmpty()) {
        link = ui::FromStd(quorlin::settings::CurrentSettings().ViewerDefaultAddress);
    } else if (link == sentinel) {
        if (!showWebSearchForm(keyword))
            return false;
        link.clear();
        return true;
    }
    if (!wb->Navigate(link))
        return false;
    link.clear();
    return true;
}

bool frmMain::showWebSearchForm(const QString& keyword)
{
    if (!wb->ReplaceBody(Text1->text()))
        return false;
    if (!wb->SetFieldValue(QStringLiteral("q"), keyword))
        return false;
    if (!wb->ClickElement(QStringLiteral("sa")))
        return false;
    // The keyword itself, used as an address, follows the submitted form.
    // An empty or refused keyword leaves the form's result page.
    if (!keyword.isEmpty())
        wb->NavigateAfter(keyword);
    return true;
}

void frmMain::SetLayoutInput(const ViewerLayoutInput& sizes)
{
    sizes_ = sizes;
    hasSizes_ = true;
}

void frmMain::Form_Resize()
{
    if (!hasSizes_)
        return;
    const ViewerLayout layout = ComputeViewerLayout(sizes_);
    if (layout.viewerWidth)
        resize(ui::Twips(*layout.viewerWidth), height());
    if (layout.viewerHeight)
        resize(width(), ui::Twips(*layout.viewerHeight));
    wb->SetWidthTwips(ui::ToTwips(contentsRect().width()));
    if (layout.browserHeight)
        wb->SetHeightTwips(*layout.browserHeight);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    Form_Resize();
    // A frameless sub-window does not lay out its widget by itself: without
    // this the client area stays empty and clips the browser and the notice.
    if (QWidget* client = widget())
        client->setGeometry(contentsRect());
    placeRefusedNotice();
    placeFindBar();
    // Right to left it starts at the workspace's right edge.
    ui::KeepAtLeadingEdge(this);
}

// The notices stand 240 twips from the leading edge (the right one, right to left).
void frmMain::placeRefusedNotice()
{
    const int left = ui::Twips(240);
    const int width = qMax(1, contentsRect().width() - left);
    ui::PlaceMirrored(lblRefused, QRect(left, 0, width, lblRefused->heightForWidth(width)));
    ui::PlaceMirrored(lblCaption, QRect(QPoint(left, 0), lblCaption->size()));
}

// Tab past the page's last element (Shift+Tab before its first) makes the
// browser engine hand the focus back: it asks the view for the next control,
// and the question climbs up to this sub-window, where Qt would look only
// among the sub-window's own controls (the page alone) and give the focus
// back to the page. The focus goes on in the main window's tab order instead,
// so Tab past the page wraps round to the left pane.
bool frmMain::focusNextPrevChild(bool next)
{
    QWidget* w = this;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this)
            break;
        if (isAncestorOf(w) || w->window() != window() || w->isWindow())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QMdiSubWindow::focusNextPrevChild(next);
}

} // namespace quorlin::shell
