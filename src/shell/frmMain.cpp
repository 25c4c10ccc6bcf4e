#include "frmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolBar>

#include "BuildSettings.h"
#include "GlossaryIndex.h"
#include "MDI.h"
#include "Messages.h"
#include "SharedState.h"
#include "TermSearch.h"
#include "TextRules.h"
#include "WB.h"

namespace {

constexpr int kTwipsPerPixel = 15;

QPointer<frmMain>& loadedViewer()
{
    static QPointer<frmMain> viewer;
    return viewer;
}

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int toTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

int toPixels(int twips)
{
    return twips / kTwipsPerPixel;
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
        QStringLiteral("<form method=\"get\" action=\"%1/custom\" target=\"_top\">").arg(engine),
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

frmMain* frmMain::Use()
{
    if (frmMain* viewer = Loaded())
        return viewer;
    MDI* mdi = MDI::instance();
    if (!mdi || !mdi->workspace)
        return nullptr;
    auto* viewer = new frmMain(nullptr);
    mdi->workspace->addSubWindow(viewer, Qt::SubWindow | Qt::FramelessWindowHint);
    viewer->move(0, 0);
    loadedViewer() = viewer;
    viewer->Form_Load();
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
    font.setPointSizeF(8.25);
    setFont(font);

    auto* client = new QWidget(this);
    wb = new WB(client);
    wb->setObjectName(QStringLiteral("WB"));
    wb->move(0, 0);
    lblCaption = new QLabel(QStringLiteral("You must be connected to the internet in order to use this software."),
                            client);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->move(toPixels(240), 0);
    lblCaption->adjustSize();
    lblCaption->hide();
    Text1 = new QLineEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->hide();
    const auto& settings = quorlin::store::CurrentSettings();
    Text1->setText(WebSearchFormTemplate(fromStd(settings.WebSearchSentinel), fromStd(settings.WebSearchClientId)));
    setWidget(client);

    // Without a caption bar there is no close box: the usual key closes it,
    // wherever the focus is in the main window (it is mostly in the left
    // pane). A shortcut of the sub-window itself would only see keys typed
    // inside it, so the key belongs to the main window while the viewer lives.
    MDI* mdi = MDI::instance();
    auto* closeKey = new QShortcut(QKeySequence::Close, mdi ? static_cast<QWidget*>(mdi) : this);
    closeKey->setContext(mdi ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    // Gone with the viewer at once: a key left behind would make the next
    // viewer's key ambiguous.
    if (mdi)
        connect(this, &QObject::destroyed, closeKey, [closeKey] { delete closeKey; });
}

frmMain::~frmMain() = default;

bool frmMain::Form_Load()
{
    if (ConnectedState != 1) {
        wb->SetOnline(false);
        wb->hide();
        lblCaption->show();
        return true;
    }
    wb->SetOnline(true);
    wb->show();
    lblCaption->hide();
    const QString sentinel = fromStd(quorlin::store::CurrentSettings().WebSearchSentinel);
    if (CurrentLink.isEmpty()) {
        CurrentLink = fromStd(quorlin::store::CurrentSettings().ViewerDefaultAddress);
    } else if (CurrentLink == sentinel) {
        if (!showWebSearchForm())
            return false;
        CurrentLink.clear();
        return true;
    }
    if (!wb->Navigate(CurrentLink))
        return false;
    CurrentLink.clear();
    return true;
}

bool frmMain::showWebSearchForm()
{
    MDI* mdi = MDI::instance();
    if (!mdi || !mdi->txtKey)
        return false;
    if (!wb->ReplaceBody(Text1->text()))
        return false;
    const QString keyword = ui::TrimSpaces(mdi->txtKey->text());
    if (!wb->SetFieldValue(QStringLiteral("q"), keyword))
        return false;
    if (!wb->ClickElement(QStringLiteral("sa")))
        return false;
    // The keyword itself, used as an address, follows the submitted form.
    // An empty or refused keyword leaves the form's result page.
    if (!keyword.isEmpty())
        wb->Navigate(keyword);
    return true;
}

void frmMain::Form_Resize()
{
    MDI* mdi = MDI::instance();
    if (!mdi || !mdi->picLeft || !mdi->picTop || !mdi->picBottom || !mdi->TB)
        return;
    ViewerLayoutInput in;
    in.mdiWidth = toTwips(mdi->frameGeometry().width());
    in.mdiHeight = toTwips(mdi->frameGeometry().height());
    in.picLeftWidth = toTwips(mdi->picLeft->width());
    in.picTopHeight = toTwips(mdi->picTop->height());
    in.picBottomHeight = toTwips(mdi->picBottom->height());
    in.toolbarHeight = toTwips(mdi->TB->height());
    const ViewerLayout layout = ComputeViewerLayout(in);
    if (layout.viewerWidth)
        resize(toPixels(*layout.viewerWidth), height());
    if (layout.viewerHeight)
        resize(width(), toPixels(*layout.viewerHeight));
    wb->SetWidthTwips(toTwips(contentsRect().width()));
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
}

void ShowTermNotFound()
{
    MDI* mdi = MDI::instance();
    ui::ShowMessage(lookup::TermNotFoundText(), QMessageBox::Information, QMessageBox::Ok, mdi);
    if (mdi && mdi->txtKey)
        mdi->txtKey->setFocus();
}

void OpenViewer(const QString* address, bool show)
{
    frmMain* viewer = frmMain::Use();
    if (!viewer)
        return;
    if (address && !address->isEmpty())
        viewer->wb->Navigate(*address);
    if (!show)
        return;
    viewer->show();
    if (MDI* mdi = MDI::instance(); mdi && mdi->workspace)
        mdi->workspace->setActiveSubWindow(viewer);
    viewer->raise();
}
