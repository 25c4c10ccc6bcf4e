#include "frmAbout.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include "Accessibility.h"
#include "AppIcon.h"
#include "AppTitle.h"
#include "BuildSettings.h"
#include "Contrast.h"
#include "DesktopFont.h"
#include "LinkLabel.h"
#include "Mirror.h"
#include "Twips.h"
#include "modHelp.h"

namespace quorlin::links {

using ui::Twips;

namespace {

QFont verdana(double points, bool bold = false)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(ui::ScaledPoints(points));
    font.setBold(bold);
    return font;
}

void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(ui::TwipsRect(left, top, width, height));
}

// A link's blue, or under a dark palette a lighter blue that reads on it.
QString linkStyle()
{
    return QStringLiteral("color: %1;")
        .arg(ui::ColoursFor(ui::Band::Link, QApplication::palette()).text.name());
}

} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    ui::InstallAccessibility();
    // Lengths and fixed fonts follow a desktop font larger than the design's.
    ui::FollowDesktopFont();
    setWindowTitle(ui::AppTitle());
    setWindowIcon(quorlin::AppIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(Twips(7065), Twips(3420));

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    place(cmdOK, 5745, 3000, 1260, 345);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    place(Picture1, 150, 90, 510, 510);
    Picture1->setPixmap(quorlin::AppIcon().pixmap(Twips(510), Twips(510)));
    Picture1->setAccessibleName(tr("Quorlin icon"));

    Label2 = new QLabel(ui::AppTitle(), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(verdana(9.75, true));
    place(Label2, 840, 90, 3570, 240);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(verdana(8.25));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setText(tr(
        "Quorlin is a glossary of psychic and tarot terms. Choose a glossary or All, type a "
        "keyword or pick a term, and its definition page opens inside the program. Search "
        "terms by their beginning or by any piece of them, or hand a keyword to a web search. "
        "New terms and updates are published on %1.").arg(modHelp::SiteHost()));
    place(Label1, 870, 390, 6135, 1185);

    auto* homePage = new ui::LinkLabel(tr("Visit us at %1").arg(modHelp::SiteHost()), this);
    homePage->SetPage(modHelp::PageAddress(QStringLiteral("home-page")));
    lblHomePage = homePage;
    lblHomePage->setObjectName(QStringLiteral("lblHomePage"));
    lblHomePage->setFont(verdana(8.25));
    lblHomePage->setStyleSheet(linkStyle());
    lblHomePage->setCursor(Qt::PointingHandCursor);
    lblHomePage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblHomePage, 2955, 1680, 4050, 195);

    Label3 = new QLabel(tr(
        "Home Business Opportunity. Start your own Internet business and make money online. "
        "Get this software fully branded for your website."), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(verdana(8.25, true));
    Label3->setWordWrap(true);
    place(Label3, 120, 2070, 6885, 435);

    auto* coBrand = new ui::LinkLabel(tr("Click here for more details."), this);
    coBrand->SetPage(modHelp::PageAddress(QStringLiteral("fully-branded")));
    lblCoBrand = coBrand;
    lblCoBrand->setObjectName(QStringLiteral("lblCoBrand"));
    lblCoBrand->setFont(verdana(8.25));
    lblCoBrand->setStyleSheet(linkStyle());
    lblCoBrand->setCursor(Qt::PointingHandCursor);
    lblCoBrand->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblCoBrand, 4650, 2565, 2355, 195);

    // A one-pixel line in the palette's mid tone; drawn as a line, it is
    // told to assistive technology as a separator.
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setLineWidth(1);
    QPalette linePalette = Line1->palette();
    linePalette.setColor(QPalette::WindowText, linePalette.color(QPalette::Mid));
    Line1->setPalette(linePalette);
    Line1->setGeometry(Twips(-60), Twips(2910), Twips(7080 + 60), 1);

    lblHomePage->installEventFilter(this);
    lblCoBrand->installEventFilter(this);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(homePage, &ui::LinkLabel::activated, this, &frmAbout::lblHomePage_Click);
    connect(coBrand, &ui::LinkLabel::activated, this, &frmAbout::lblCoBrand_Click);

    // OK comes first in the tab order and holds the focus.
    setTabOrder(cmdOK, lblHomePage);
    setTabOrder(lblHomePage, lblCoBrand);
    cmdOK->setFocus(Qt::OtherFocusReason);
    // Right to left, every control stands mirrored, as a layout would put it.
    ui::MirrorChildren(this);
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::lblHomePage_Click()
{
    modHelp::OpenHomePage();
}

void frmAbout::lblCoBrand_Click()
{
    modHelp::OpenFullyBrandedPage();
}

void frmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmAbout::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isModal() && isVisible() && isMinimized()) {
        // Restored once the window system has finished minimising it.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        });
    }
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click ends over the link: a press that is dragged off it opens nothing.
        const auto* label = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && label && label->rect().contains(mouse->position().toPoint())) {
            if (watched == lblHomePage) {
                lblHomePage_Click();
                return true;
            }
            if (watched == lblCoBrand) {
                lblCoBrand_Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorlin::links
