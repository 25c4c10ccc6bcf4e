#include "MDI.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "Accessibility.h"
#include "AppIcon.h"
#include "Contrast.h"
#include "DesktopFont.h"
#include "LinkLabel.h"
#include "MenuKeys.h"
#include "Mirror.h"
#include "BuildSettings.h"
#include "GlossaryIndex.h"
#include "KeywordBox.h"
#include "SuggestionList.h"
#include "Messages.h"
#include "Logging.h"
#include "TermList.h"
#include "TextRules.h"
#include "Twips.h"
#include "frmAbout.h"
#include "AppTitle.h"
#include "frmMain.h"
#include "modHelp.h"

namespace quorlin::shell {

using ui::ToTwips;
using ui::Twips;

namespace {

MDI* g_instance = nullptr;

QFont verdana(bool bold = false, bool underline = false)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(ui::ScaledPoints(8.25));
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(ui::TwipsRect(left, top, width, height));
}

ui::LinkLabel* linkLabel(const QString& text, const QString& name, const char* page, QWidget* parent)
{
    auto* label = new ui::LinkLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    label->SetPage(modHelp::PageAddress(QString::fromLatin1(page)));
    return label;
}

// The label's text at its design font when that fits `room` pixels, else at
// the largest smaller size that does (down to a floor), so that no word of it
// is cut off.
void fitText(QLabel* label, int room)
{
    QFont font = label->property("designFont").value<QFont>();
    constexpr qreal kSmallest = 5.0;
    const int margins = label->contentsMargins().left() + label->contentsMargins().right();
    while (font.pointSizeF() > kSmallest
           && QFontMetrics(font).horizontalAdvance(label->text()) + margins > room)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

// Label4 and Picture1 (which lies over it) stand at their design lefts just
// after the buttons. Buttons that reach further, with their captions under
// the images, push the pair to the right by as much, keeping it clear of them.
// Where the toolbar then ends before the pair's design widths, they end with
// it, and their texts are set small enough to stay whole. Everything is
// worked out from the toolbar's leading edge and mirrored with the buttons
// when the toolbar lays them out right to left.
void placeToolbarBand(const QToolBar* toolbar, const QWidget* lastButton, QLabel* label4, QWidget* picture1,
                      QLabel* label61)
{
    constexpr int kGap = 4;
    const QRect last = ui::VisualRect(toolbar, lastButton->geometry());
    const int shift = qMax(0, last.right() + 1 + kGap - Twips(2400));
    const int right = toolbar->width();
    const int left4 = Twips(2400) + shift;
    const int left1 = Twips(2880) + shift;
    label4->setGeometry(ui::VisualRect(
        toolbar, QRect(left4, Twips(300), qBound(1, right - left4, Twips(6255)), label4->height())));
    picture1->setGeometry(ui::VisualRect(
        toolbar, QRect(left1, Twips(60), qBound(1, right - left1, Twips(6525)), picture1->height())));
    label61->setGeometry(ui::VisualRect(
        picture1, QRect(0, Twips(-30), qMin(Twips(5520), picture1->width()), label61->height())));
    fitText(label4, label4->width());
    fitText(label61, label61->width());
}

// Where the Exit button stands over the right end of a bottom-band label
// (the restored window is narrower than the label's design width), the
// label's text wraps short of the button, so the button covers none of it;
// only when the wrapped text still fits the label's height, else the text
// stays as it is. The label's place is not changed. Worked out in
// left-to-right terms; right to left the room is kept on the other side.
void keepTextClearOf(QLabel* label, const QWidget* button)
{
    constexpr int kGap = 4;
    int room = 0;
    if (label->geometry().intersects(button->geometry()))
        room = qBound(0, label->geometry().right() + 1 - (button->x() - kGap), label->width() - 1);
    if (room > 0) {
        label->setContentsMargins(0, 0, room, 0);
        if (label->heightForWidth(label->width()) > label->height())
            room = 0;
    }
    const bool rightToLeft = label->layoutDirection() == Qt::RightToLeft;
    label->setContentsMargins(rightToLeft ? room : 0, 0, rightToLeft ? 0 : room, 0);
}

// The band's colours for the application's palette: the design's own under a
// light palette, a variant with readable contrast under a dark one.
void setColours(QLabel* label, ui::Band band)
{
    const ui::BandColours colours = ui::ColoursFor(band, QApplication::palette());
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; }")
                             .arg(colours.background.name(), colours.text.name()));
}

} // namespace

MDI::MDI(QWidget* parent)
    : QMainWindow(parent)
{
    g_instance = this;
    setObjectName(QStringLiteral("MDI"));
    setWindowTitle(ui::AppTitle());
    setWindowIcon(quorlin::AppIcon());
    ui::InstallAccessibility();
    // Lengths and fixed fonts follow a desktop font larger than the design's.
    ui::FollowDesktopFont();

    buildMenus();
    buildToolbar();
    buildControls();
    buildViewerKeys();
    buildUserMenus();

    // Restored, the window is centred with a client area of 9900 x 7080.
    const QSize client(Twips(9900), Twips(7080));
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    prepareNativeWindow();
}

MDI::~MDI()
{
    if (g_instance == this)
        g_instance = nullptr;
}

MDI* MDI::instance()
{
    return g_instance;
}

void MDI::buildMenus()
{
    mnuFile = menuBar()->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuUpdate = mnuFile->addAction(tr("&Update"));
    mnuUpdate->setObjectName(QStringLiteral("mnuUpdate"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileSep1"));
    mnuExit = mnuFile->addAction(tr("E&xit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));

    mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuOnline = mnuHelp->addAction(tr("&Online Help"));
    mnuOnline->setObjectName(QStringLiteral("mnuOnline"));
    mnuVisit = mnuHelp->addAction(tr("&Visit Us Online"));
    mnuVisit->setObjectName(QStringLiteral("mnuVisit"));
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelpSep1"));
    mnuUpdateSoftware = mnuHelp->addAction(tr("Check for Software &Update"));
    mnuUpdateSoftware->setObjectName(QStringLiteral("mnuUpdateSoftware"));
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelpSep2"));
    mnuAbout = mnuHelp->addAction(tr("&About Software"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuMakeMoney = mnuHelp->addAction(tr("Make Money &Online"));
    mnuMakeMoney->setObjectName(QStringLiteral("mnuMakeMoney"));
    // The entry is never made available; it stays greyed.
    mnuMakeMoney->setEnabled(false);
    // A mnemonic letter that an unavailable entry shares with an available
    // one opens the available one ("O" for Online Help).
    ui::SkipUnavailableMnemonics(mnuFile);
    ui::SkipUnavailableMnemonics(mnuHelp);
    // The usual keys for help and for leaving; Exit runs the whole exit sequence.
    mnuOnline->setShortcut(QKeySequence(Qt::Key_F1));
    mnuExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(mnuUpdate, &QAction::triggered, this, [this] { mnuUpdate_Click(); });
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(); });
    connect(mnuOnline, &QAction::triggered, this, [this] { mnuOnline_Click(); });
    connect(mnuVisit, &QAction::triggered, this, [this] { mnuVisit_Click(); });
    connect(mnuUpdateSoftware, &QAction::triggered, this, [this] { mnuUpdateSoftware_Click(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
    connect(mnuMakeMoney, &QAction::triggered, this, [this] { mnuMakeMoney_Click(); });
}

void MDI::buildToolbar()
{
    TB = new QToolBar(this);
    TB->setObjectName(QStringLiteral("TB"));
    TB->setMovable(false);
    TB->setFloatable(false);
    TB->setIconSize(QSize(24, 24));
    // Each button shows its key word under its image, and as its tooltip.
    TB->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    TB->setContextMenuPolicy(Qt::PreventContextMenu);
    TB->setAccessibleName(tr("Browser toolbar"));
    addToolBar(Qt::TopToolBarArea, TB);

    // The key identifies the button to the handler; the caption is its word.
    static const struct { const char* key; const char* caption; const char* image; const char* description; } buttons[] = {
        {"Back", QT_TR_NOOP("Back"), "back", QT_TR_NOOP("One page back in the viewer")},
        {"Forward", QT_TR_NOOP("Forward"), "forward", QT_TR_NOOP("One page forward in the viewer")},
        {"Stop", QT_TR_NOOP("Stop"), "stop", QT_TR_NOOP("Stop loading the page")},
        {"Refresh", QT_TR_NOOP("Refresh"), "refresh", QT_TR_NOOP("Load the page again")},
        {"Home", QT_TR_NOOP("Home"), "home", QT_TR_NOOP("Open the browser's home page")},
        {"Search", QT_TR_NOOP("Search"), "search", QT_TR_NOOP("Open the browser's search page")},
    };
    for (const auto& button : buttons) {
        const QString key = QString::fromLatin1(button.key);
        IL.append(QIcon(QStringLiteral(":/quorlin/toolbar/%1.svg").arg(QLatin1String(button.image))));
        QAction* action = TB->addAction(IL.last(), tr(button.caption));
        action->setObjectName(QStringLiteral("TB_") + key);
        action->setData(key);
        action->setToolTip(tr(button.caption));
        if (QWidget* widget = TB->widgetForAction(action)) {
            widget->setAccessibleDescription(tr(button.description));
            // Reached by Tab like every other control; the arrow keys go from button to button.
            widget->setFocusPolicy(Qt::TabFocus);
        }
        connect(action, &QAction::triggered, this, [this, key] { TB_ButtonClick(key); });
    }
    TB->layout()->setSpacing(0);
    TB->layout()->setContentsMargins(0, 0, 0, 0);
    // Tall enough for the captions under the images, never lower than the design's 540.
    TB->setFixedHeight(qMax(Twips(540), TB->sizeHint().height()));

    auto* label4 = linkLabel(tr("Orvessa Dream Interpreter - the meaning of your dreams, A to Z"),
                             QStringLiteral("Label4"), "home-page", TB);
    Label4 = label4;
    setColours(Label4, ui::Band::RedBand);
    Label4->setCursor(Qt::ArrowCursor);
    place(Label4, 2400, 300, 6255, 375);

    Picture1 = new QWidget(TB);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true);
    Picture1->setStyleSheet(QStringLiteral("background-color: %1;")
                                .arg(ui::ColoursFor(ui::Band::WhiteBand, QApplication::palette())
                                         .background.name()));
    place(Picture1, 2880, 60, 6525, 375);

    auto* label61 = linkLabel(tr("Psychic & tarot forum: %1/forum").arg(modHelp::SiteHost()),
                              QStringLiteral("Label61"), "home-page", Picture1);
    Label61 = label61;
    setColours(Label61, ui::Band::WhiteBand);
    Label61->setFont(verdana(false, true));
    Label61->setAlignment(Qt::AlignCenter);
    Label61->setCursor(Qt::PointingHandCursor);
    place(Label61, 0, -30, 5520, 465);

    Label61->installEventFilter(this);
    Label4->installEventFilter(this);
    connect(label61, &ui::LinkLabel::activated, this, [this] { Label61_Click(); });
    connect(label4, &ui::LinkLabel::activated, this, [this] { Label4_Click(); });
    // The band follows the last button once the toolbar has laid its buttons
    // out, and the toolbar's width.
    Label4->setProperty("designFont", Label4->font());
    Label61->setProperty("designFont", Label61->font());
    if (QWidget* last = TB->widgetForAction(TB->actions().constLast()))
        last->installEventFilter(this);
    TB->installEventFilter(this);
}

void MDI::buildControls()
{
    buildPanes();
    buildLookupPane();
    buildBottomBand();
    connectControls();
}

// The client area: the workspace that holds the viewer and the three
// docked bands around it.
void MDI::buildPanes()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    workspace = new QMdiArea(client);
    workspace->setObjectName(QStringLiteral("workspace"));
    workspace->setBackground(QApplication::palette().brush(QPalette::Button));

    picTop = new QWidget(client);
    picTop->setObjectName(QStringLiteral("picTop"));
    picTop->setAutoFillBackground(true);

    picLeft = new QWidget(client);
    picLeft->setObjectName(QStringLiteral("picLeft"));
    picLeft->setAutoFillBackground(true);

    picBottom = new QWidget(client);
    picBottom->setObjectName(QStringLiteral("picBottom"));
    picBottom->setAutoFillBackground(true);
}

// The lookup pane, in tab order.
void MDI::buildLookupPane()
{
    cboNames = new QComboBox(picLeft);
    cboNames->setObjectName(QStringLiteral("cboNames"));
    cboNames->setEditable(false);
    cboNames->setFont(verdana());
    place(cboNames, 120, 0, 2715, 315);

    cboNames->setAccessibleName(tr("Glossary"));

    optWildCard = new QRadioButton(tr("Use WildCard (*)"), picLeft);
    optWildCard->setObjectName(QStringLiteral("optWildCard"));
    place(optWildCard, 90, 330, 2205, 315);
    optExact = new QRadioButton(tr("Exact Search"), picLeft);
    optExact->setObjectName(QStringLiteral("optExact"));
    place(optExact, 90, 615, 2205, 315);
    optGoogle = new QRadioButton(tr("Google Search"), picLeft);
    optGoogle->setObjectName(QStringLiteral("optGoogle"));
    place(optGoogle, 90, 900, 2205, 315);
    optExact->setChecked(true);

    Label1 = new QLabel(tr("Type in the Key&word to find:"), picLeft);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(verdana());
    place(Label1, 120, 1200, 2445, 195);

    txtKey = new QLineEdit(picLeft);
    txtKey->setObjectName(QStringLiteral("txtKey"));
    place(txtKey, 60, 1470, 2775, 375);
    Label1->setBuddy(txtKey);
    txtKey->setAccessibleName(tr("Keyword"));
    txtKey->setAccessibleDescription(tr("Type in the Keyword to find:"));
    txtKey->installEventFilter(this);
    lookup::KeepOneLine(txtKey);
    // The window asks for the suggestions (txtKey_Edited); the list shows the answers.
    lstSuggestions = new lookup::SuggestionList(txtKey, {});
    lstSuggestions->SetEnabled(lookup::SuggestionsEnabled());

    cmdSearch = new QPushButton(tr("&Search"), picLeft);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setFont(verdana());
    cmdSearch->setAutoDefault(true);  // Enter presses the focused button, as Space does
    place(cmdSearch, 60, 1860, 2775, 435);

    lstKeys = new lookup::TermList(picLeft);
    lstKeys->setObjectName(QStringLiteral("lstKeys"));
    lstKeys->setFont(verdana());
    lstKeys->setAccessibleName(tr("Terms"));
    place(lstKeys, 60, 2280, 2775, 5865);

    cmdDisplay = new QPushButton(tr("&Display"), picLeft);
    cmdDisplay->setObjectName(QStringLiteral("cmdDisplay"));
    cmdDisplay->setFont(verdana());
    cmdDisplay->setAutoDefault(true);  // Enter presses the focused button, as Space does
    place(cmdDisplay, 60, 8160, 2775, 585);
}

// The bottom band: the co-branding offer lies under the home-business
// offer, which is the one the user sees and clicks.
void MDI::buildBottomBand()
{
    auto* coBrand = linkLabel(tr(
        "Co-brand this software for your site.  Increase loyalty and traffic to your site. "
        "Put your site's name &  link here. See \"Help\" for details.    "
        "Click Here for more info on co-branding."), QStringLiteral("lblCoBrand"), "co-brand", picBottom);
    lblCoBrand = coBrand;
    lblCoBrand->setFont(verdana(true, true));
    lblCoBrand->setWordWrap(true);
    setColours(lblCoBrand, ui::Band::Link);
    lblCoBrand->setCursor(Qt::PointingHandCursor);
    place(lblCoBrand, 60, 0, 9345, 615);

    auto* fullBrand = linkLabel(tr(
        "Home Business Opportunity. Start your own Internet business and make money online. "
        "Get this software fully branded for your website. Click here for more details."),
        QStringLiteral("lblFullBrand"), "fully-branded", picBottom);
    lblFullBrand = fullBrand;
    lblFullBrand->setFont(verdana(true, true));
    lblFullBrand->setWordWrap(true);
    setColours(lblFullBrand, ui::Band::Link);
    lblFullBrand->setCursor(Qt::PointingHandCursor);
    place(lblFullBrand, 60, 0, 9345, 615);

    cmdExit = new QPushButton(tr("E&xit"), picBottom);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setAutoDefault(true);  // Enter presses the focused button, as Space does
    place(cmdExit, 13800, 120, 990, 360);

    lblCoBrand->installEventFilter(this);
    lblFullBrand->installEventFilter(this);
    connect(coBrand, &ui::LinkLabel::activated, this, [this] { lblCoBrand_Click(); });
    connect(fullBrand, &ui::LinkLabel::activated, this, [this] { lblFullBrand_Click(); });
}

// The controls' handlers and the tab order of the lookup pane and the Exit button.
void MDI::connectControls()
{
    connect(cboNames, &QComboBox::activated, this, [this] { cboNames_Click(); });
    connect(txtKey, &QLineEdit::textChanged, this, [this] { txtKey_Change(); });
    connect(txtKey, &QLineEdit::textEdited, this, [this] { txtKey_Edited(); });
    connect(cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
    connect(cmdDisplay, &QPushButton::clicked, this, [this] { cmdDisplay_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(optExact, &QRadioButton::clicked, this, [this] { optExact_Click(); });
    connect(optWildCard, &QRadioButton::clicked, this, [this] { optWildCard_Click(); });
    connect(optGoogle, &QRadioButton::clicked, this, [this] { optGoogle_Click(); });
    connect(lstKeys, &lookup::TermList::itemClicked, this, [this] { lstKeys_Click(); });
    connect(lstKeys, &lookup::TermList::itemDoubleClicked, this, [this] { lstKeys_DblClick(); });

    setTabOrder(cboNames, optWildCard);
    setTabOrder(optWildCard, optExact);
    setTabOrder(optExact, optGoogle);
    setTabOrder(optGoogle, txtKey);
    setTabOrder(txtKey, cmdSearch);
    setTabOrder(cmdSearch, lstKeys);
    setTabOrder(lstKeys, cmdDisplay);
    // Then the bands' links and the Exit button; the viewer's page comes
    // last, and Tab from there wraps round to the selector.
    setTabOrder(cmdDisplay, lblFullBrand);
    setTabOrder(lblFullBrand, cmdExit);
    // The toolbar's buttons, then its two bands.
    QWidget* previous = cmdExit;
    for (QAction* action : TB->actions()) {
        if (QWidget* button = TB->widgetForAction(action)) {
            setTabOrder(previous, button);
            previous = button;
        }
    }
    setTabOrder(previous, Label61);
    setTabOrder(Label61, Label4);
    setTabOrder(Label4, lblCoBrand);

    buildNavigationKeys();
}

// The viewer has no caption bar and so no close box: the usual close key
// closes it, wherever the focus is in this window (it is mostly in the left
// pane), so the key belongs to this window rather than to the viewer.
void MDI::buildViewerKeys()
{
    auto* closeKey = new QShortcut(this);
    closeKey->setObjectName(QStringLiteral("viewerCloseKey"));
    // The platform's close key, and Ctrl+F4 wherever the platform's list lacks it.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    if (!keys.contains(ctrlF4))
        keys.append(ctrlF4);
    closeKey->setKeys(keys);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, [] {
        if (frmMain* viewer = frmMain::Loaded())
            viewer->close();
    });
}

ViewerLayoutInput MDI::viewerSizes() const
{
    ViewerLayoutInput in;
    in.mdiWidth = ToTwips(frameGeometry().width());
    in.mdiHeight = ToTwips(frameGeometry().height());
    in.picLeftWidth = ToTwips(picLeft->width());
    in.picTopHeight = ToTwips(picTop->height());
    in.picBottomHeight = ToTwips(picBottom->height());
    in.toolbarHeight = ToTwips(TB->height());
    return in;
}

// Docks the bands in the client area: picTop along the top, picBottom along
// the bottom, picLeft on the left between them; the workspace takes the rest.
void MDI::dockPanes()
{
    QWidget* client = centralWidget();
    if (!client)
        return;
    const int width = client->width();
    const int height = client->height();
    const int topH = Twips(645);
    const int bottomH = Twips(525);
    const int leftW = Twips(2925);
    picTop->setGeometry(0, 0, width, topH);
    picBottom->setGeometry(0, qMax(topH, height - bottomH), width, bottomH);
    const int middle = qMax(0, picBottom->y() - topH);
    // Right to left, the pane docks at the right edge, as a layout would put it.
    ui::PlaceMirrored(picLeft, QRect(0, topH, leftW, middle));
    ui::PlaceMirrored(workspace, QRect(leftW, topH, qMax(0, width - leftW), middle));
    picBottom->raise();
    if (frmMain* viewer = frmMain::Loaded())
        ui::KeepAtLeadingEdge(viewer);
}

void MDI::MDIForm_Resize()
{
    const QRect frame = frameGeometry();
    const int windowHeight = ToTwips(frame.height());
    const int windowWidth = ToTwips(frame.width());

    // The rules below place the controls in left-to-right terms; right to
    // left, their places are mirrored afterwards.
    ui::UnmirrorChildren(picLeft);
    ui::UnmirrorChildren(picBottom);

    // The pane's height follows its docking between the two bands.
    dockPanes();

    // The rule is laid out for the design's 540-twip toolbar; a toolbar grown
    // to fit its captions pushes the pane down, and the list gives that room
    // back so the Display button stays clear of the bottom band.
    const int toolbarGrowth = qMax(0, ToTwips(TB->height()) - 540);
    const int listHeight = windowHeight - 5200 - toolbarGrowth;
    if (listHeight >= 0)
        lstKeys->resize(lstKeys->width(), Twips(listHeight));
    cmdDisplay->move(cmdDisplay->x(), lstKeys->y() + lstKeys->height());
    cmdDisplay->resize(cmdDisplay->width(), Twips(500));

    const int left = 0;
    for (QWidget* w : {static_cast<QWidget*>(cboNames), static_cast<QWidget*>(txtKey),
                       static_cast<QWidget*>(lstKeys), static_cast<QWidget*>(cmdSearch),
                       static_cast<QWidget*>(cmdDisplay)})
        w->move(left, w->y());

    const int paneWidth = ToTwips(picLeft->width());
    cboNames->resize(Twips(paneWidth - 75), cboNames->height());
    txtKey->resize(Twips(paneWidth - 75), txtKey->height());
    lstKeys->resize(Twips(paneWidth - 50), lstKeys->height());
    cmdSearch->resize(Twips(paneWidth - 50), cmdSearch->height());
    cmdDisplay->resize(Twips(paneWidth - 50), cmdDisplay->height());

    cmdExit->move(Twips(windowWidth - ToTwips(cmdExit->width()) - 300), cmdExit->y());
    keepTextClearOf(lblFullBrand, cmdExit);
    keepTextClearOf(lblCoBrand, cmdExit);

    ui::MirrorChildren(picLeft);
    ui::MirrorChildren(picBottom);

    // The viewer follows: its resize step runs on the new sizes (a borderless
    // child window cannot be resized by the user).
    if (frmMain* viewer = frmMain::Loaded()) {
        viewer->SetLayoutInput(viewerSizes());
        viewer->Form_Resize();
    }
}

QStringList MDI::glossaryEntries() const
{
    QStringList entries;
    entries.reserve(cboNames->count());
    for (int i = 0; i < cboNames->count(); ++i)
        entries.append(cboNames->itemText(i));
    return entries;
}

void MDI::MDIForm_Load()
{
    try {
        ConnectedState = modHelp::CheckConnection() ? 1 : 0;
    } catch (const std::exception& error) {
        ConnectedState = 0;
        qCWarning(quorlin::log::shell).noquote() << "connection check failed, working offline -" << error.what();
    } catch (...) {
        ConnectedState = 0;
        qCWarning(quorlin::log::shell).noquote() << "connection check failed, working offline";
    }

    cboNames->addItem(QStringLiteral("All"));
    cboNames->setCurrentIndex(0);
    cboNames_Click();

    const lookup::Index index = lookup::BuildIndex();
    cboNames->addItems(index.names);
    lstKeys->Append(index.terms);

    lstKeys->header()->resizeSection(0, Twips(ToTwips(lstKeys->width()) - 200));
}

void MDI::cboNames_Click()
{
    const lookup::FilterResult result = lookup::Filter(cboNames->currentText(), glossaryEntries());
    if (result.clear)
        lstKeys->Show(result.terms);
    else
        lstKeys->Append(result.terms);
    if (result.missing)
        ui::ShowMessage(lookup::MissingDictionaryText(*result.missing), QMessageBox::Critical,
                            QMessageBox::Ok, this);
}

void MDI::lblCoBrand_Click() { modHelp::OpenCoBrandPage(); }
void MDI::lblFullBrand_Click() { modHelp::OpenFullyBrandedPage(); }
void MDI::Label61_Click() { modHelp::OpenHomePage(); }
void MDI::Label4_Click() { modHelp::OpenHomePage(); }
void MDI::mnuOnline_Click() { modHelp::OpenHelpPage(); }
void MDI::mnuVisit_Click() { modHelp::OpenHomePage(); }
void MDI::mnuUpdateSoftware_Click() { modHelp::OpenDownloadPage(); }
void MDI::mnuMakeMoney_Click() { modHelp::OpenFullyBrandedPage(); }

void MDI::mnuAbout_Click()
{
    links::frmAbout about(this);
    about.exec();
}

// The layout runs once the window has loaded: the load step sees the
// design geometry, and the first resize follows when the window is shown.
void MDI::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (loaded_)
        MDIForm_Resize();
}

void MDI::showEvent(QShowEvent* event)
{
    if (!loaded_ && !event->spontaneous()) {
        loaded_ = true;
        MDIForm_Load();
        // The window opens ready for typing a keyword.
        txtKey->setFocus(Qt::OtherFocusReason);
    }
    QMainWindow::showEvent(event);
    MDIForm_Resize();
}

bool MDI::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && TB && Label4 && Picture1
        && watched == TB->widgetForAction(TB->actions().constLast())) {
        placeToolbarBand(TB, static_cast<QWidget*>(watched), Label4, Picture1, Label61);
        return false;
    }
    if (event->type() == QEvent::Resize && TB && watched == TB && Label4 && Picture1 && Label61) {
        if (QWidget* last = TB->widgetForAction(TB->actions().constLast()))
            placeToolbarBand(TB, last, Label4, Picture1, Label61);
        return false;
    }
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)
        && watched == centralWidget()) {
        if (loaded_)
            MDIForm_Resize();
        return false;
    }
    // A link opens when a left click ends over it (a press dragged off is not a click).
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && static_cast<QWidget*>(watched)->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        if (watched == lblCoBrand) { lblCoBrand_Click(); return true; }
        if (watched == lblFullBrand) { lblFullBrand_Click(); return true; }
        if (watched == Label61) { Label61_Click(); return true; }
        if (watched == Label4) { Label4_Click(); return true; }
    }
    if (event->type() == QEvent::KeyPress && watched == txtKey) {
        const auto* key = static_cast<QKeyEvent*>(event);
        int ascii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->text().size() == 1 && key->text().at(0).unicode() < 256)
            ascii = key->text().at(0).unicode();
        if (ascii != 0 && txtKey_KeyPress(ascii))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quorlin::shell
