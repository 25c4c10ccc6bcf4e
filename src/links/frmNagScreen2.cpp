#include "frmNagScreen2.h"

#include <limits>

#include "Accessibility.h"
#include "AppIcon.h"
#include "Contrast.h"
#include "DesktopFont.h"
#include "LinkLabel.h"
#include "Messages.h"
#include "Mirror.h"
#include "AppTitle.h"
#include "TextRules.h"
#include "Twips.h"
#include "modHelp.h"
#include "modTellAFriend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <memory>

namespace quorlin::links {

namespace {

using ui::Twips;
int px(int twips) { return Twips(twips); }
// A control's place given in twips.
QRect twips(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

QPointer<frmNagScreen2> currentScreen;

} // namespace

// ---------------------------------------------------------------------------

MultiLineTextBox::MultiLineTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QString MultiLineTextBox::text() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void MultiLineTextBox::setText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}

// ---------------------------------------------------------------------------

frmNagScreen2::RandomSource frmNagScreen2::SeededSource(quint32 seed)
{
    auto generator = std::make_shared<QRandomGenerator>(seed);
    return [generator] { return generator->generateDouble(); };
}

frmNagScreen2::RandomSource frmNagScreen2::TimerSeededSource()
{
    // The monotonic clock in nanoseconds differs from one load to the next;
    // the wall clock adds what differs between runs.
    const auto ticks = static_cast<quint64>(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ static_cast<quint64>(std::chrono::system_clock::now().time_since_epoch().count());
    return SeededSource(static_cast<quint32>(ticks ^ (ticks >> 32)));
}

const std::array<QString, 4>& frmNagScreen2::Appeals()
{
    static const std::array<QString, 4> appeals = {
        tr("Programs like this one can only be made and kept up to date with your support. "
                       "The best way to support us is to visit the Orvessa Forum regularly and to take "
                       "part in its discussions and its other activities."),
        tr("Please visit the Orvessa Forum regularly and support it by joining in its "
                       "discussions and other activities. Without such visits we cannot go on supporting "
                       "and maintaining these programs."),
        tr("The Orvessa Forum is a free online discussion forum on astrology, psychic matters, "
                       "tarot, numerology and the occult. Visiting it regularly helps us develop and "
                       "maintain this program."),
        tr("The Orvessa Forum needs your help. By visiting it regularly and taking part in its "
                       "discussions and activities you help us keep it going and develop more programs "
                       "like this one."),
    };
    return appeals;
}

int frmNagScreen2::AppealIndexFor(double r)
{
    const int index = static_cast<int>(static_cast<float>(r) * 4.0f);
    return std::clamp(index, 0, 3);
}

QString frmNagScreen2::ProductTitle()
{
    return ui::AppTitle();
}

QString frmNagScreen2::FamilyText()
{
    return tr("If you have enjoyed this software you will surely be interested in our other "
                          "Orvessa Softwares. From a single software, we have now grown to become the world")
        + QChar(0x2019)
        + tr("s largest resource of orvessa softwares. Be it astrology, psychic, tarot, numerology "
                         "or occult, we have programs in all fields thus giving our users a wide choice "
                         "depending on their interests.")
        + QString(61, QLatin1Char(' '))
        + tr("All the programs in the Orvessa Softwares suite are simple and easy to use. They are "
                         "not only fun to use but also very informative. Try them out today and share your "
                         "experience with your friends and family. ");
}

frmNagScreen2::frmNagScreen2(RandomSource random, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , random_(random ? std::move(random) : TimerSeededSource())
{
    setObjectName(QStringLiteral("frmNagScreen2"));
    currentScreen = this;
    ui::InstallAccessibility();
    // Lengths and fixed fonts follow a desktop font larger than the design's.
    ui::FollowDesktopFont();
    buildControls();
    Form_Load();
    // Right to left, every control stands mirrored, as a layout would put it.
    ui::MirrorChildren(this);
    ui::MirrorChildren(Frame2);
    ui::MirrorChildren(Frame6);
}

frmNagScreen2::~frmNagScreen2() = default;

frmNagScreen2* frmNagScreen2::instance()
{
    return currentScreen.data();
}

void frmNagScreen2::buildControls()
{
    // Title bar with a close box only: no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(px(11115), px(4725));

    // White, or under a dark palette the palette's own window colour, so its
    // light text stays readable.
    QPalette white = palette();
    white.setColor(QPalette::Window, ui::ColoursFor(ui::Band::WhitePage, QApplication::palette()).background);
    setPalette(white);
    setAutoFillBackground(true);

    picNagscreen2Icon = new QLabel(this);
    picNagscreen2Icon->setObjectName(QStringLiteral("picNagscreen2Icon"));
    picNagscreen2Icon->setGeometry(twips(360, 120, 540, 540));
    picNagscreen2Icon->setScaledContents(true);
    picNagscreen2Icon->setAccessibleName(tr("Quorlin icon"));

    lblNagScreen2Caption = new QLabel(this);
    lblNagScreen2Caption->setObjectName(QStringLiteral("lblNagScreen2Caption"));
    QFont captionFont = lblNagScreen2Caption->font();
    captionFont.setPointSizeF(ui::ScaledPoints(18));
    lblNagScreen2Caption->setFont(captionFont);
    lblNagScreen2Caption->move(px(1080), px(240));

    Label2 = new QLabel(Appeals()[1], this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twips(120, 840, 6975, 1095));
    Label2->setWordWrap(true);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Check1 = new QCheckBox(tr("Yes, take me to the Orvessa Forum now"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(twips(30, 2040, 7185, 555));
    Check1->setCursor(Qt::PointingHandCursor);
    Check1->setChecked(false);
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });

    cmdClose = new QPushButton(tr("E&xit"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twips(6000, 2760, 1245, 375));
    cmdClose->setAutoDefault(true);  // Enter presses the focused button, as Space does
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    Frame2 = new QGroupBox(tr("Refer A Friend"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(twips(120, 3240, 7065, 1455));

    auto makeBox = [this](const char* name, const QString& placeholder, QRect where) {
        auto* box = new QLineEdit(placeholder, Frame2);
        box->setObjectName(QString::fromLatin1(name));
        // Values are sent as typed: no cut at the line edit's usual 32,767 characters.
        box->setMaxLength(std::numeric_limits<int>::max());
        box->setGeometry(where);
        box->installEventFilter(this);
        return box;
    };
    txtName = makeBox("txtName", modTellAFriend::PlaceholderName, twips(85, 360, 3375, 285));
    txtEmail = makeBox("txtEmail", modTellAFriend::PlaceholderEmail, twips(3600, 360, 3375, 285));
    txtFriendName = makeBox("txtFriendName", modTellAFriend::PlaceholderFriendName, twips(85, 720, 3375, 285));
    txtFriendEmail
        = makeBox("txtFriendEmail", modTellAFriend::PlaceholderFriendEmail, twips(3600, 720, 3375, 285));

    cmdSubmit = new QPushButton(tr("Refer A Friend &Now"), Frame2);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    cmdSubmit->setGeometry(twips(1920, 1080, 3375, 285));
    cmdSubmit->setAutoDefault(true);
    connect(cmdSubmit, &QPushButton::clicked, this, [this] { cmdSubmit_Click(); });

    // Placed below the frame's visible area: the user does not see it, yet
    // it takes part in the tab order.
    txtMessage = new MultiLineTextBox(Frame2);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    ui::ReportWhenOutOfSight(txtMessage);
    txtMessage->setGeometry(twips(4800, 3600, 1815, 495));
    txtMessage->setText(modTellAFriend::PlaceholderMessage + QStringLiteral("\r\n"));
    txtMessage->installEventFilter(this);

    Frame6 = new QGroupBox(tr("Download Orvessa Softwares"), this);
    Frame6->setObjectName(QStringLiteral("Frame6"));
    Frame6->setGeometry(twips(7320, 120, 3735, 4575));

    Label3 = new QLabel(FamilyText(), Frame6);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(twips(120, 360, 3495, 3855));
    Label3->setWordWrap(true);
    Label3->setTextFormat(Qt::PlainText);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* goToHome = new ui::LinkLabel(tr("Click Here To Visit Orvessa Softwares"), Frame6);
    goToHome->SetPage(modHelp::PageAddress(QStringLiteral("orvessasoftwares")));
    connect(goToHome, &ui::LinkLabel::activated, this, [this] { lblGoToHome_Click(); });
    lblGoToHome = goToHome;
    lblGoToHome->setObjectName(QStringLiteral("lblGoToHome"));
    lblGoToHome->setGeometry(twips(75, 4250, 3585, 210));
    lblGoToHome->setCursor(Qt::PointingHandCursor);
    lblGoToHome->installEventFilter(this);

    // The boxes are named by their role: the placeholder in a box is its
    // text, not its name, and is gone once the user types.
    txtName->setAccessibleName(tr("Your name"));
    txtEmail->setAccessibleName(tr("Your e-mail address"));
    txtFriendName->setAccessibleName(tr("Your friend's name"));
    txtFriendEmail->setAccessibleName(tr("Your friend's e-mail address"));
    txtMessage->setAccessibleName(tr("Your message"));

    // The Exit button comes first and holds the focus when the window opens.
    setTabOrder(cmdClose, txtName);
    setTabOrder(txtName, cmdSubmit);
    setTabOrder(cmdSubmit, txtEmail);
    setTabOrder(txtEmail, txtFriendEmail);
    setTabOrder(txtFriendEmail, txtFriendName);
    setTabOrder(txtFriendName, txtMessage);
    setTabOrder(txtMessage, Check1);
    setTabOrder(Check1, lblGoToHome);
    cmdClose->setFocus(Qt::OtherFocusReason);
}

void frmNagScreen2::Form_Load()
{
    setWindowTitle(ProductTitle());
    lblNagScreen2Caption->setText(ProductTitle());
    lblNagScreen2Caption->adjustSize();

    const QIcon icon = quorlin::AppIcon();
    setWindowIcon(icon);
    picNagscreen2Icon->setPixmap(icon.pixmap(picNagscreen2Icon->size()));

    appealIndex_ = AppealIndexFor(random_());
    Label2->setText(Appeals()[static_cast<std::size_t>(appealIndex_)]);

    // Kept above every window that is not itself kept on top.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void frmNagScreen2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmNagScreen2::Form_Unload()
{
    modHelp::UnloadAllForms();
}

void frmNagScreen2::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing the window in any way ends the run. While that is already
    // under way (the Exit button, or the closing of every window), the
    // nested close only lets the window go.
    if (unloading_)
        return;
    unloading_ = true;
    Form_Unload();
}

void frmNagScreen2::cmdClose_Click()
{
    unloading_ = true;
    modHelp::UnloadAllForms();
}

void frmNagScreen2::Check1_Click()
{
    if (!Check1->isChecked())
        return;
    // Unticking raises the click once more; that call finds the box unticked.
    Check1->setChecked(false);
    modHelp::OpenHomePage();
}

void frmNagScreen2::lblGoToHome_Click()
{
    modHelp::OpenSoftwaresPage();
}

void frmNagScreen2::cmdSubmit_Click()
{
    using ui::TrimSpaces;
    modTellAFriend::ReferName = TrimSpaces(txtName->text());
    modTellAFriend::ReferEmail = TrimSpaces(txtEmail->text());
    modTellAFriend::ReferMessage = TrimSpaces(txtMessage->text());
    modTellAFriend::ReferFriendName = TrimSpaces(txtFriendName->text());
    modTellAFriend::ReferFriendEmail = TrimSpaces(txtFriendEmail->text());

    const QString& own = modTellAFriend::ReferEmail;
    const QString& friendAddress = modTellAFriend::ReferFriendEmail;
    if (own == friendAddress) {
        ui::ShowMessage(tr("Please Enter Distinct Email Addresses"), QMessageBox::Critical);
        return;
    }
    if (!own.contains(QLatin1Char('@')) || !friendAddress.contains(QLatin1Char('@'))) {
        ui::ShowMessage(tr("Please Enter Proper Email Address"), QMessageBox::Critical);
        return;
    }
    if (!own.contains(QLatin1Char('.')) || !friendAddress.contains(QLatin1Char('.'))) {
        ui::ShowMessage(tr("Please Enter Proper Email Address"), QMessageBox::Critical);
        return;
    }
    modTellAFriend::SubmitReferral();
}

QString frmNagScreen2::placeholderOf(const QWidget* box) const
{
    if (box == txtName)
        return modTellAFriend::PlaceholderName;
    if (box == txtEmail)
        return modTellAFriend::PlaceholderEmail;
    if (box == txtFriendName)
        return modTellAFriend::PlaceholderFriendName;
    if (box == txtFriendEmail)
        return modTellAFriend::PlaceholderFriendEmail;
    if (box == txtMessage)
        return modTellAFriend::PlaceholderMessage;
    return {};
}

QString frmNagScreen2::textOf(const QWidget* box) const
{
    if (box == txtMessage)
        return txtMessage->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    return {};
}

void frmNagScreen2::setTextOf(QWidget* box, const QString& text)
{
    if (box == txtMessage)
        txtMessage->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setText(text);
}

void frmNagScreen2::TextBox_GotFocus(QWidget* box)
{
    const QString placeholder = placeholderOf(box);
    if (placeholder.isEmpty())
        return;
    if (ui::TrimSpaces(textOf(box)) == placeholder)
        setTextOf(box, QString());
}

void frmNagScreen2::TextBox_LostFocus(QWidget* box)
{
    const QString placeholder = placeholderOf(box);
    if (placeholder.isEmpty())
        return;
    if (ui::TrimSpaces(textOf(box)).isEmpty())
        setTextOf(box, placeholder);
}

bool frmNagScreen2::emailKeyPress(QLineEdit* box, int keyAscii)
{
    if (keyAscii != ' ')
        return false;
    ui::ShowMessage(tr("Email Address Cannot Contain Space"), QMessageBox::Critical);
    activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    return true;
}

bool frmNagScreen2::txtEmail_KeyPress(int keyAscii)
{
    return emailKeyPress(txtEmail, keyAscii);
}

bool frmNagScreen2::txtFriendEmail_KeyPress(int keyAscii)
{
    return emailKeyPress(txtFriendEmail, keyAscii);
}

bool frmNagScreen2::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Only a move of the focus inside this window counts: switching to
        // another window (a message box included) leaves the boxes alone.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        if (event->type() == QEvent::FocusIn)
            TextBox_GotFocus(widget);
        else
            TextBox_LostFocus(widget);
        break;
    }
    case QEvent::KeyPress: {
        if (watched != txtEmail && watched != txtFriendEmail)
            break;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->text() != QLatin1String(" "))
            break;
        return watched == txtEmail ? txtEmail_KeyPress(' ') : txtFriendEmail_KeyPress(' ');
    }
    case QEvent::MouseButtonRelease:
        if (watched == lblGoToHome && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && lblGoToHome->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            lblGoToHome_Click();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorlin::links
