// The farewell screen driven through its real widgets: layout and texts, the
// appeal drawn at load, the placeholder and e-mail key rules, the
// refer-a-friend checks, its links and its closing.
#include <gtest/gtest.h>

#include "QuorlinVersion.h"

#include "FarewellSupport.h"
#include "frmNagScreen2.h"
#include "modHelp.h"
#include "modTellAFriend.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>

#include <array>
#include <memory>

using namespace quorlin;
using quorlin::links::frmNagScreen2;

using MessageCatcher = quorlin::test::MessageBoxAnswerer;
using quorlin::test::UrlCatcher;
using farewell_test::Encoded;
using farewell_test::Texts;

namespace {

const QString HomePage = QStringLiteral("http://127.0.0.1:9/quorlin/ssd.php?page=home-page");
const QString SoftwaresPage = QStringLiteral("http://127.0.0.1:9/quorlin/ssd.php?page=orvessasoftwares");

class FarewellScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        farewell_test::UseLoopbackSite();
        modHelp::ResetUnloading();
        modHelp::SetEndRun([this] { ++runEnded; });
    }
    void TearDown() override
    {
        screen.reset();
        modHelp::SetEndRun({});
        modHelp::ResetUnloading();
    }
    frmNagScreen2& open(frmNagScreen2::RandomSource random = {})
    {
        screen = std::make_unique<frmNagScreen2>(std::move(random));
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return *screen;
    }

    // Every message box is answered, so a stray one fails a test instead of
    // blocking it; every address handed to the browser is caught.
    MessageCatcher messages;
    UrlCatcher urls;
    std::unique_ptr<frmNagScreen2> screen;
    int runEnded = 0;
};

// ---- layout and texts ----

TEST_F(FarewellScreen, ShowsItsCaptionsAndStartingTexts)
{
    frmNagScreen2& f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral(QUORLIN_TITLE));
    EXPECT_EQ(f.lblNagScreen2Caption->text(), QStringLiteral(QUORLIN_TITLE));
    EXPECT_EQ(f.lblNagScreen2Caption->font().pointSize(), 18);
    EXPECT_EQ(f.cmdClose->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(f.Frame2->title(), QStringLiteral("Refer A Friend"));
    EXPECT_EQ(f.cmdSubmit->text(), QStringLiteral("Refer A Friend &Now"));
    EXPECT_EQ(f.Frame6->title(), QStringLiteral("Download Orvessa Softwares"));
    EXPECT_EQ(f.lblGoToHome->text(), QStringLiteral("Click Here To Visit Orvessa Softwares"));
    EXPECT_EQ(f.txtName->text(), QStringLiteral("Your Name"));
    EXPECT_EQ(f.txtEmail->text(), QStringLiteral("Your Email Address"));
    EXPECT_EQ(f.txtFriendName->text(), QStringLiteral("Friend's Name"));
    EXPECT_EQ(f.txtFriendEmail->text(), QStringLiteral("Friend's Email Address"));
    EXPECT_EQ(f.txtMessage->text(), QStringLiteral("Your Message\r\n"));
    EXPECT_FALSE(f.Check1->isChecked());
    EXPECT_EQ(f.Check1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.lblGoToHome->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(f.picNagscreen2Icon->pixmap().isNull());
    EXPECT_FALSE(f.windowIcon().isNull());
}

TEST_F(FarewellScreen, FamilyTextKeepsItsQuotationMarkAndSpaceRun)
{
    frmNagScreen2& f = open();
    const QString text = f.Label3->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("If you have enjoyed this software")));
    EXPECT_TRUE(text.contains(QStringLiteral("the world") + QChar(0x2019) + QStringLiteral("s largest resource")));
    const QString run = QStringLiteral("interests.") + QString(61, QLatin1Char(' ')) + QStringLiteral("All the programs");
    EXPECT_TRUE(text.contains(run));
    EXPECT_FALSE(text.contains(QStringLiteral("interests.") + QString(62, QLatin1Char(' '))));
    EXPECT_TRUE(text.endsWith(QStringLiteral("with your friends and family. ")));
    EXPECT_EQ(f.Label3->textFormat(), Qt::PlainText);
}

TEST_F(FarewellScreen, IsAFixedTopmostWindowWithoutMinimiseOrMaximise)
{
    frmNagScreen2& f = open();
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(f.size(), QSize(741, 315));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(FarewellScreen, MessageBoxLiesOutsideTheFramesVisibleArea)
{
    frmNagScreen2& f = open();
    EXPECT_TRUE(f.txtMessage->isVisible());
    EXPECT_FALSE(f.Frame2->rect().intersects(f.txtMessage->geometry()));
    EXPECT_EQ(f.txtMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FarewellScreen, ExitButtonHoldsTheFocusAndTabFollowsTheFormOrder)
{
    frmNagScreen2& f = open();
    EXPECT_EQ(QApplication::focusWidget(), f.cmdClose);
    // Then the link to the maker's programs, and round to the Exit button.
    const std::array<QWidget*, 8> order = {f.txtName, f.cmdSubmit, f.txtEmail, f.txtFriendEmail,
                                           f.txtFriendName, f.txtMessage, f.Check1, f.lblGoToHome};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "expected " << expected->objectName().toStdString() << ", focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.cmdClose);
}

// ---- appeals ----

TEST(FarewellAppeals, DrawMapsToTheIntegerPartOfFourTimesR)
{
    struct Case {
        double r;
        int index;
    };
    const Case cases[] = {{0.0, 0}, {0.2499, 0}, {0.25, 1}, {0.4999, 1}, {0.5, 2},
                          {0.7499, 2}, {0.75, 3}, {0.999999, 3}, {0.99999999999, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(frmNagScreen2::AppealIndexFor(c.r), c.index) << "r = " << c.r;
}

TEST(FarewellAppeals, AreFourDistinctTextsNamingTheForum)
{
    const auto& appeals = frmNagScreen2::Appeals();
    for (std::size_t i = 0; i < appeals.size(); ++i) {
        EXPECT_TRUE(appeals[i].contains(QStringLiteral("Orvessa Forum"))) << i;
        for (std::size_t j = i + 1; j < appeals.size(); ++j)
            EXPECT_NE(appeals[i], appeals[j]);
    }
}

TEST_F(FarewellScreen, EachLoadShowsTheAppealOfItsDraw)
{
    const int loads = 400;
    std::array<int, 4> counts{};
    const frmNagScreen2::RandomSource seeded = frmNagScreen2::SeededSource(20261218u);
    for (int i = 0; i < loads; ++i) {
        double drawn = -1.0;
        frmNagScreen2 f([&] { return drawn = seeded(); });
        ASSERT_GE(drawn, 0.0);
        ASSERT_LT(drawn, 1.0);
        const int expected = static_cast<int>(drawn * 4.0);
        ASSERT_EQ(f.appealIndex(), expected);
        ASSERT_EQ(f.Label2->text(), frmNagScreen2::Appeals()[static_cast<std::size_t>(expected)]);
        ++counts[static_cast<std::size_t>(expected)];
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // About a quarter each: 100 expected, far more than five standard deviations inside.
        EXPECT_GT(counts[i], 60) << "appeal " << i;
        EXPECT_LT(counts[i], 140) << "appeal " << i;
    }
}

TEST_F(FarewellScreen, TimerSeededLoadsDoNotAllShowTheSameAppeal)
{
    std::array<bool, 4> seen{};
    for (int i = 0; i < 200; ++i) {
        frmNagScreen2 f;
        seen[static_cast<std::size_t>(f.appealIndex())] = true;
        EXPECT_EQ(f.Label2->text(), frmNagScreen2::Appeals()[static_cast<std::size_t>(f.appealIndex())]);
    }
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 2);
}

// ---- placeholders and the e-mail key rule ----

TEST_F(FarewellScreen, FocusEmptiesAPlaceholderAndRestoresItOverBlanks)
{
    frmNagScreen2& f = open();
    struct Case {
        const char* label;
        QLineEdit* box;
        QString before;    // text when the box gets the focus
        QString focused;   // text while it has the focus
        QString typed;     // replaced by this while focused (null: left as it is)
        QString after;     // text after the focus left
    };
    const QString name = QStringLiteral("Your Name");
    const Case cases[] = {
        {"placeholder", f.txtName, name, QString(), QString(), name},
        {"padded placeholder", f.txtName, QStringLiteral("  Your Name "), QString(), QString(), name},
        {"other case kept", f.txtName, QStringLiteral("your name"), QStringLiteral("your name"), QString(),
         QStringLiteral("your name")},
        {"spaces only", f.txtName, QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("    "), name},
        {"tab is not blank", f.txtFriendName, QStringLiteral("Bob"), QStringLiteral("Bob"), QStringLiteral("\t"),
         QStringLiteral("\t")},
        {"typed text kept", f.txtFriendName, QStringLiteral("Friend's Name"), QString(), QStringLiteral(" Cy "),
         QStringLiteral(" Cy ")},
        {"e-mail placeholder", f.txtFriendEmail, QStringLiteral("Friend's Email Address"), QString(), QString(),
         QStringLiteral("Friend's Email Address")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        f.cmdClose->setFocus(Qt::TabFocusReason);
        c.box->setText(c.before);
        c.box->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(c.box->text(), c.focused);
        if (!c.typed.isNull())
            c.box->setText(c.typed);
        f.cmdClose->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(c.box->text(), c.after);
    }
}

TEST_F(FarewellScreen, SwitchingToAnotherWindowLeavesTheBoxesAlone)
{
    frmNagScreen2& f = open();
    f.txtName->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(f.txtName->text(), QString());
    f.txtName->setText(QStringLiteral("   "));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(f.txtName->text(), QStringLiteral("   "));
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), f.txtName);
    EXPECT_EQ(f.txtName->text(), QStringLiteral("   "));
    // A real move of the focus inside the window still restores the placeholder.
    f.cmdClose->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(f.txtName->text(), QStringLiteral("Your Name"));
}

TEST_F(FarewellScreen, TabbingThroughTheHiddenMessageBoxKeepsItsText)
{
    frmNagScreen2& f = open();
    f.txtFriendName->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.txtFriendName, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), f.txtMessage);
    EXPECT_EQ(f.txtMessage->text(), QStringLiteral("Your Message\r\n"));
    QTest::keyClick(f.txtMessage, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), f.txtMessage);
    EXPECT_EQ(f.txtMessage->text(), QStringLiteral("Your Message\r\n"));
}

TEST_F(FarewellScreen, HiddenMessageBoxPlaceholderRules)
{
    frmNagScreen2& f = open();
    f.txtMessage->setText(QStringLiteral("  "));
    f.txtMessage->setFocus(Qt::TabFocusReason);
    f.cmdClose->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(f.txtMessage->text(), QStringLiteral("Your Message"));
    f.txtMessage->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(f.txtMessage->text(), QString());
}

TEST_F(FarewellScreen, TypedSpaceInAnEmailBoxIsRefusedAndTheFocusReturns)
{
    frmNagScreen2& f = open();
    for (QLineEdit* box : {f.txtEmail, f.txtFriendEmail}) {
        SCOPED_TRACE(box->objectName().toStdString());
        messages.Clear();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        box->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(box->text(), QString());
        QTest::keyClicks(box, QStringLiteral("ann@x"));
        QTest::keyClick(box, Qt::Key_Space);
        QTest::keyClicks(box, QStringLiteral(".org"));
        ASSERT_EQ(static_cast<int>(messages.Seen().size()), 1);
        EXPECT_EQ(messages.Seen()[0].text, QStringLiteral("Email Address Cannot Contain Space"));
        EXPECT_EQ(messages.Seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(messages.Seen()[0].title, QStringLiteral("Quorlin"));
        EXPECT_EQ(box->text(), QStringLiteral("ann@x.org"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
    }
}

TEST_F(FarewellScreen, SpacesAreAcceptedInOtherBoxesAndInPastedText)
{
    frmNagScreen2& f = open();
    messages.Clear();
    f.txtName->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(f.txtName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(f.txtName->text(), QStringLiteral("Ann Lee"));

    f.txtEmail->setFocus(Qt::TabFocusReason);
    QApplication::clipboard()->setText(QStringLiteral("a b@c.d"));
    QTest::keyClick(f.txtEmail, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.txtEmail->text(), QStringLiteral("a b@c.d"));
    EXPECT_TRUE(messages.Seen().empty()) << Texts(messages).join(u'|').toStdString();
}

TEST_F(FarewellScreen, KeyHandlerDiscardsOnlyTheSpace)
{
    frmNagScreen2& f = open();
    messages.Clear();
    EXPECT_FALSE(f.txtEmail_KeyPress('a'));
    EXPECT_FALSE(f.txtFriendEmail_KeyPress('@'));
    EXPECT_TRUE(messages.Seen().empty());
    EXPECT_TRUE(f.txtFriendEmail_KeyPress(' '));
    EXPECT_EQ(Texts(messages), QStringList{QStringLiteral("Email Address Cannot Contain Space")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.txtFriendEmail; }));
}

// ---- the refer-a-friend form ----

struct FormCase {
    const char* label;
    QString name, email, friendName, friendEmail;
    QString message;  // null: the hidden box left as it is
    QString shown;    // expected message (null: none)
    QString opened;   // expected request address (null: none)
};

void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.label;
}

const QString Keep; // a null text: leave the box at its starting text

QString request(const char* taf1, const char* taf2, const char* taf3, const char* taf4, const char* taf5)
{
    return QStringLiteral("http://127.0.0.1:9/quorlin/ssd.php?page=zorv-refer-a-friend") + QStringLiteral("&taf1=")
        + QLatin1String(taf1) + QStringLiteral("&taf2=") + QLatin1String(taf2) + QStringLiteral("&taf3=")
        + QLatin1String(taf3) + QStringLiteral("&taf4=") + QLatin1String(taf4) + QStringLiteral("&taf5=")
        + QLatin1String(taf5) + QStringLiteral("&taf6=http%3A%2F%2F127.0.0.1%3A9%2Fquorlin%2F");
}

class FormChecks : public FarewellScreen, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormChecks, SubmitShowsAtMostOneMessageOrOpensTheRequestOnce)
{
    const FormCase& c = GetParam();
    frmNagScreen2& f = open();
    const auto set = [](QLineEdit* box, const QString& text) {
        if (!text.isNull())
            box->setText(text);
    };
    set(f.txtName, c.name);
    set(f.txtEmail, c.email);
    set(f.txtFriendName, c.friendName);
    set(f.txtFriendEmail, c.friendEmail);
    if (!c.message.isNull())
        f.txtMessage->setText(c.message);
    const QString before[] = {f.txtName->text(), f.txtEmail->text(), f.txtFriendName->text(),
                              f.txtFriendEmail->text(), f.txtMessage->text()};

    messages.Clear();
    urls.Clear();
    QTest::mouseClick(f.cmdSubmit, Qt::LeftButton);

    if (c.shown.isNull()) {
        EXPECT_TRUE(messages.Seen().empty()) << Texts(messages).join(u'|').toStdString();
    } else {
        ASSERT_EQ(static_cast<int>(messages.Seen().size()), 1) << Texts(messages).join(u'|').toStdString();
        EXPECT_EQ(messages.Seen()[0].text, c.shown);
        EXPECT_EQ(messages.Seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(messages.Seen()[0].title, QStringLiteral("Quorlin"));
    }
    if (c.opened.isNull())
        EXPECT_TRUE(urls.Urls().isEmpty()) << Encoded(urls).join(u' ').toStdString();
    else
        EXPECT_EQ(Encoded(urls), QStringList{c.opened});

    // The screen stays open with the typed texts.
    EXPECT_TRUE(f.isVisible());
    const QString after[] = {f.txtName->text(), f.txtEmail->text(), f.txtFriendName->text(),
                             f.txtFriendEmail->text(), f.txtMessage->text()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(runEnded, 0);
}

const QString Ann = QStringLiteral("Ann");
const QString Bob = QStringLiteral("Bob");
const QString AnnMail = QStringLiteral("ann@x.org");
const QString BobMail = QStringLiteral("bob@y.net");

INSTANTIATE_TEST_SUITE_P(
    Cases, FormChecks,
    ::testing::Values(
        FormCase{"placeholders_left", Keep, Keep, Keep, Keep, Keep,
                 QStringLiteral("Please Enter Proper Email Address"), QString()},
        FormCase{"same_address", Ann, AnnMail, Bob, AnnMail, Keep,
                 QStringLiteral("Please Enter Distinct Email Addresses"), QString()},
        FormCase{"same_address_after_trimming", Ann, QStringLiteral("  ann@x.org"), Bob,
                 QStringLiteral("ann@x.org   "), Keep, QStringLiteral("Please Enter Distinct Email Addresses"),
                 QString()},
        FormCase{"both_empty_counts_as_same", Ann, QString(""), Bob, QStringLiteral("   "), Keep,
                 QStringLiteral("Please Enter Distinct Email Addresses"), QString()},
        FormCase{"addresses_differing_in_case", Ann, QStringLiteral("Ann@X.org"), Bob, AnnMail, Keep, QString(),
                 request("Ann", "Ann%40X.org", "Your%20Message%0D%0A", "Bob", "ann%40x.org")},
        FormCase{"own_address_without_at", Ann, QStringLiteral("ann.x.org"), Bob, BobMail, Keep,
                 QStringLiteral("Please Enter Proper Email Address"), QString()},
        FormCase{"friend_address_without_at", Ann, AnnMail, Bob, QStringLiteral("bob.y.net"), Keep,
                 QStringLiteral("Please Enter Proper Email Address"), QString()},
        FormCase{"own_address_without_dot", Ann, QStringLiteral("ann@x"), Bob, BobMail, Keep,
                 QStringLiteral("Please Enter Proper Email Address"), QString()},
        FormCase{"friend_address_without_dot", Ann, AnnMail, Bob, QStringLiteral("bob@y"), Keep,
                 QStringLiteral("Please Enter Proper Email Address"), QString()},
        FormCase{"only_dot_before_at", Ann, QStringLiteral("ann.lee@host"), Bob, QStringLiteral("b.o.b@y"), Keep,
                 QString(), request("Ann", "ann.lee%40host", "Your%20Message%0D%0A", "Bob", "b.o.b%40y")},
        FormCase{"name_at_placeholder", Keep, AnnMail, Bob, BobMail, Keep, QStringLiteral("Please Enter Your Name"),
                 QString()},
        FormCase{"name_spaces_only", QStringLiteral("    "), AnnMail, Bob, BobMail, Keep,
                 QStringLiteral("Please Enter Your Name"), QString()},
        FormCase{"name_placeholder_in_lower_case", QStringLiteral("your name"), AnnMail, Bob, BobMail, Keep,
                 QString(), request("your%20name", "ann%40x.org", "Your%20Message%0D%0A", "Bob", "bob%40y.net")},
        FormCase{"friend_name_at_placeholder", Ann, AnnMail, Keep, BobMail, Keep,
                 QStringLiteral("Please Enter Your Friend's Name"), QString()},
        FormCase{"friend_name_spaces_only", Ann, AnnMail, QStringLiteral("  "), BobMail, Keep,
                 QStringLiteral("Please Enter Your Friend's Name"), QString()},
        FormCase{"message_emptied", Ann, AnnMail, Bob, BobMail, QStringLiteral("   "),
                 QStringLiteral("Please Enter Your Message"), QString()},
        FormCase{"message_exactly_placeholder", Ann, AnnMail, Bob, BobMail, QStringLiteral(" Your Message "),
                 QStringLiteral("Please Enter Your Message"), QString()},
        FormCase{"hidden_message_sent", QStringLiteral("  Ann  "), QStringLiteral(" ann@x.org "), Bob, BobMail,
                 Keep, QString(), request("Ann", "ann%40x.org", "Your%20Message%0D%0A", "Bob", "bob%40y.net")},
        FormCase{"special_characters", QStringLiteral("Tom & \"Jerry\" = #1"), QStringLiteral("t+1@x.org"),
                 QStringLiteral("Zoë 'Ångström' 100%"), BobMail, QStringLiteral("a+b=c&d#e"), QString(),
                 request("Tom%20%26%20%22Jerry%22%20%3D%20%231", "t%2B1%40x.org", "a%2Bb%3Dc%26d%23e",
                         "Zo%C3%AB%20%27%C3%85ngstr%C3%B6m%27%20100%25", "bob%40y.net")}),
    [](const auto& info) { return std::string(info.param.label); });

// Long texts are kept and sent whole, in every box (the message box
// included), well past a line edit's usual limit of 32,767 characters.
TEST_F(FarewellScreen, LongTextsAreSentAsTyped)
{
    frmNagScreen2& f = open();
    constexpr int kLength = 40000;
    const QString name = QString(kLength, QLatin1Char('n'));
    const QString mail = QString(kLength, QLatin1Char('a')) + QStringLiteral("@x.org");
    const QString friendName = QString(kLength, QLatin1Char('f'));
    const QString friendMail = QString(kLength, QLatin1Char('b')) + QStringLiteral("@y.net");
    const QString message = QString(kLength, QLatin1Char('m'));
    const std::pair<QLineEdit*, QString> boxes[] = {
        {f.txtName, name}, {f.txtEmail, mail}, {f.txtFriendName, friendName}, {f.txtFriendEmail, friendMail}};
    for (const auto& [box, text] : boxes) {
        box->setText(text);
        EXPECT_EQ(box->text().size(), text.size()) << box->objectName().toStdString();
    }
    // Typed past the limit, too.
    f.txtName->setCursorPosition(f.txtName->text().size());
    QTest::keyClicks(f.txtName, QStringLiteral("xy"));
    EXPECT_EQ(f.txtName->text(), name + QStringLiteral("xy"));
    f.txtMessage->setText(message);

    messages.Clear();
    urls.Clear();
    f.cmdSubmit_Click();
    EXPECT_TRUE(messages.Seen().empty()) << Texts(messages).join(u'|').toStdString();
    ASSERT_EQ(urls.Urls().size(), 1);
    const QUrlQuery query(urls.Urls().front());
    EXPECT_EQ(query.queryItemValue("taf1", QUrl::FullyDecoded), name + QStringLiteral("xy"));
    EXPECT_EQ(query.queryItemValue("taf2", QUrl::FullyDecoded), mail);
    EXPECT_EQ(query.queryItemValue("taf3", QUrl::FullyDecoded), message);
    EXPECT_EQ(query.queryItemValue("taf4", QUrl::FullyDecoded), friendName);
    EXPECT_EQ(query.queryItemValue("taf5", QUrl::FullyDecoded), friendMail);
}

TEST_F(FarewellScreen, SubmitStoresTheTrimmedTextsEvenWhenACheckFails)
{
    frmNagScreen2& f = open();
    f.txtName->setText(QStringLiteral("  Ann "));
    f.txtEmail->setText(QStringLiteral(" same@x.org"));
    f.txtFriendName->setText(QStringLiteral("Bob  "));
    f.txtFriendEmail->setText(QStringLiteral("same@x.org "));
    messages.Clear();
    urls.Clear();
    f.cmdSubmit_Click();
    EXPECT_EQ(Texts(messages), QStringList{QStringLiteral("Please Enter Distinct Email Addresses")});
    EXPECT_EQ(modTellAFriend::ReferName, QStringLiteral("Ann"));
    EXPECT_EQ(modTellAFriend::ReferEmail, QStringLiteral("same@x.org"));
    EXPECT_EQ(modTellAFriend::ReferMessage, QStringLiteral("Your Message\r\n"));
    EXPECT_EQ(modTellAFriend::ReferFriendName, QStringLiteral("Bob"));
    EXPECT_EQ(modTellAFriend::ReferFriendEmail, QStringLiteral("same@x.org"));
    EXPECT_TRUE(urls.Urls().isEmpty());
}

TEST_F(FarewellScreen, EnterOnTheFocusedReferButtonRunsTheChecks)
{
    frmNagScreen2& f = open();
    f.cmdSubmit->setFocus();
    messages.Clear();
    urls.Clear();
    QTest::keyClick(f.cmdSubmit, Qt::Key_Return);
    EXPECT_EQ(Texts(messages), QStringList{QStringLiteral("Please Enter Proper Email Address")});
    EXPECT_TRUE(urls.Urls().isEmpty());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(FarewellScreen, EveryPassingClickSendsItsOwnRequest)
{
    frmNagScreen2& f = open();
    f.txtName->setText(Ann);
    f.txtEmail->setText(AnnMail);
    f.txtFriendName->setText(Bob);
    f.txtFriendEmail->setText(BobMail);
    urls.Clear();
    QTest::mouseClick(f.cmdSubmit, Qt::LeftButton);
    f.txtFriendName->setText(QStringLiteral("Cy"));
    QTest::mouseClick(f.cmdSubmit, Qt::LeftButton);
    EXPECT_TRUE(messages.Seen().empty()) << Texts(messages).join(u'|').toStdString();
    EXPECT_EQ(Encoded(urls),
              (QStringList{request("Ann", "ann%40x.org", "Your%20Message%0D%0A", "Bob", "bob%40y.net"),
                           request("Ann", "ann%40x.org", "Your%20Message%0D%0A", "Cy", "bob%40y.net")}));
}

// ---- links ----

TEST_F(FarewellScreen, TickingTheForumBoxOpensTheHomePageOnceAndUnticksIt)
{
    frmNagScreen2& f = open();
    urls.Clear();
    QTest::mouseClick(f.Check1, Qt::LeftButton);
    EXPECT_FALSE(f.Check1->isChecked());
    EXPECT_EQ(Encoded(urls), QStringList{HomePage});
    QTest::keyClick(f.Check1, Qt::Key_Space);
    EXPECT_FALSE(f.Check1->isChecked());
    EXPECT_EQ(Encoded(urls), (QStringList{HomePage, HomePage}));
    f.Check1_Click(); // the box is unticked: nothing to open
    EXPECT_EQ(urls.Urls().size(), 2);
}

TEST_F(FarewellScreen, SoftwaresLabelOpensItsPageOncePerClick)
{
    frmNagScreen2& f = open();
    urls.Clear();
    QTest::mouseClick(f.lblGoToHome, Qt::LeftButton);
    EXPECT_EQ(Encoded(urls), QStringList{SoftwaresPage});
    QTest::mouseClick(f.lblGoToHome, Qt::RightButton);
    QTest::mouseClick(f.Label3, Qt::LeftButton);
    EXPECT_EQ(urls.Urls().size(), 1);
    EXPECT_TRUE(f.isVisible());
}

// ---- closing ----

TEST_F(FarewellScreen, EveryWayOfClosingEndsTheRunOnce)
{
    struct Case {
        const char* label;
        void (*close)(frmNagScreen2&);
    };
    const Case cases[] = {
        {"exit button", [](frmNagScreen2& f) { QTest::mouseClick(f.cmdClose, Qt::LeftButton); }},
        {"exit button by keyboard", [](frmNagScreen2& f) { QTest::keyClick(f.cmdClose, Qt::Key_Space); }},
        {"exit button by Enter", [](frmNagScreen2& f) { QTest::keyClick(f.cmdClose, Qt::Key_Return); }},
        {"exit button by keypad Enter", [](frmNagScreen2& f) { QTest::keyClick(f.cmdClose, Qt::Key_Enter); }},
        {"close()", [](frmNagScreen2& f) { f.close(); }},
        {"window system close", [](frmNagScreen2& f) { f.windowHandle()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        runEnded = 0;
        modHelp::ResetUnloading();
        QWidget other;
        other.show();
        frmNagScreen2& f = open();
        c.close(f);
        EXPECT_EQ(runEnded, 1);
        EXPECT_FALSE(f.isVisible());
        EXPECT_FALSE(other.isVisible()) << "every window is closed";
        EXPECT_TRUE(modHelp::Unloading());
    }
}

} // namespace
