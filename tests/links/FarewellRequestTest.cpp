// The refer-a-friend request as plain functions: the order of the checks and
// the exact request address.
#include <gtest/gtest.h>

#include "FarewellSupport.h"
#include "modTellAFriend.h"

#include <QMessageBox>

using namespace quorlin;

using namespace quorlin::modTellAFriend;
using MessageCatcher = quorlin::test::MessageBoxAnswerer;
using quorlin::test::UrlCatcher;
using farewell_test::Encoded;
using farewell_test::Texts;

namespace {

// A referral that passes the checks, so a test can spoil one value and know that the message comes
// from that value.
Referral complete()
{
    return {QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Hello"),
            QStringLiteral("Bob"), QStringLiteral("bob@example.org")};
}

// One row of the check table: a referral and the message expected for it. The label also becomes
// part of the test's name.
struct CheckCase {
    const char* label;
    Referral referral;
    QString message; // empty: all checks pass
};

// GoogleTest finds this overload through the argument's namespace and prints the label in place of
// the struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.label;
}

class ReferralCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReferralCheckTest, ReportsTheFirstMissingValue)
{
    // Compared as std::string, which GoogleTest prints as readable text when the two differ.
    EXPECT_EQ(ReferralCheckMessage(GetParam().referral).toStdString(), GetParam().message.toStdString());
}

// Changes a fresh copy of the complete referral, so the rows do not affect each other. The plain
// function pointer accepts only lambdas without captures.
Referral with(void (*change)(Referral&))
{
    Referral r = complete();
    change(r);
    return r;
}

// The rows pin down what counts as missing: an empty value, spaces only, or the field's
// placeholder, even with spaces around it. Only spaces are trimmed, so a tab passes as a name and
// "Your Message" followed by a line break passes as a message; the placeholder match is
// case-sensitive, so "your name" passes. The last two rows fix the order, with the name reported
// before the email and the email before the friend's values. The final lambda names each test, so
// labels must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferralCheckTest,
    ::testing::Values(
        CheckCase{"all_given", complete(), QString()},
        CheckCase{"name_empty", with([](Referral& r) { r.name.clear(); }), QStringLiteral("Please Enter Your Name")},
        CheckCase{"name_placeholder", with([](Referral& r) { r.name = QStringLiteral("Your Name"); }),
                  QStringLiteral("Please Enter Your Name")},
        CheckCase{"name_placeholder_padded", with([](Referral& r) { r.name = QStringLiteral("  Your Name "); }),
                  QStringLiteral("Please Enter Your Name")},
        CheckCase{"name_spaces_only", with([](Referral& r) { r.name = QStringLiteral("   "); }),
                  QStringLiteral("Please Enter Your Name")},
        CheckCase{"name_placeholder_other_case", with([](Referral& r) { r.name = QStringLiteral("your name"); }),
                  QString()},
        CheckCase{"name_tab_is_not_empty", with([](Referral& r) { r.name = QStringLiteral("\t"); }), QString()},
        CheckCase{"email_placeholder", with([](Referral& r) { r.email = QStringLiteral("Your Email Address"); }),
                  QStringLiteral("Please Enter Your Email")},
        CheckCase{"message_empty", with([](Referral& r) { r.message = QStringLiteral(" "); }),
                  QStringLiteral("Please Enter Your Message")},
        CheckCase{"message_placeholder", with([](Referral& r) { r.message = QStringLiteral("Your Message"); }),
                  QStringLiteral("Please Enter Your Message")},
        CheckCase{"message_placeholder_with_line_break",
                  with([](Referral& r) { r.message = QStringLiteral("Your Message\r\n"); }), QString()},
        CheckCase{"friend_name_placeholder",
                  with([](Referral& r) { r.friendName = QStringLiteral("Friend's Name"); }),
                  QStringLiteral("Please Enter Your Friend's Name")},
        CheckCase{"friend_email_empty", with([](Referral& r) { r.friendEmail.clear(); }),
                  QStringLiteral("Please Enter Your Friend's Email")},
        CheckCase{"friend_email_placeholder",
                  with([](Referral& r) { r.friendEmail = QStringLiteral("Friend's Email Address"); }),
                  QStringLiteral("Please Enter Your Friend's Email")},
        CheckCase{"first_failure_wins", Referral{}, QStringLiteral("Please Enter Your Name")},
        CheckCase{"first_failure_after_name",
                  with([](Referral& r) { r.email.clear(); r.friendName.clear(); r.friendEmail.clear(); }),
                  QStringLiteral("Please Enter Your Email")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BuildReferralAddress, JoinsTheKeysInOrderWithEveryValueEncoded)
{
    // The values hold characters that would break a query if left bare: "&" and "#" would end a
    // value early, and "+" is often read as a space. The "ë" needs two escapes, %C3%AB, for its
    // two UTF-8 bytes, and the line break stays as %0D%0A.
    const Referral referral{QStringLiteral("Tom & \"Jerry\""), QStringLiteral("tom+cat@x.org"),
                            QStringLiteral("a=b #1 100%\r\n"), QStringLiteral("Zoë 'Z'"),
                            QStringLiteral("zoe@x.org")};
    // The third argument comes back as taf6, encoded like the rest, so its colon and slashes
    // become %3A and %2F.
    EXPECT_EQ(BuildReferralAddress(QStringLiteral("http://h/quorlin/ssd.php"), referral,
                                   QStringLiteral("http://h/quorlin/"))
                  .toStdString(),
              "http://h/quorlin/ssd.php?page=zorv-refer-a-friend"
              "&taf1=Tom%20%26%20%22Jerry%22"
              "&taf2=tom%2Bcat%40x.org"
              "&taf3=a%3Db%20%231%20100%25%0D%0A"
              "&taf4=Zo%C3%AB%20%27Z%27"
              "&taf5=zoe%40x.org"
              "&taf6=http%3A%2F%2Fh%2Fquorlin%2F");
}

// Runs SubmitReferral against a loopback address. GoogleTest builds a new fixture for each test,
// so both catchers start anew and live until the test body has ended.
class SubmitReferralTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        farewell_test::UseLoopbackSite();
        // This variable outlives a test, so a leftover address could make the next test pass or
        // fail wrongly.
        ReferralAddress.clear();
    }
    // SubmitReferral takes no arguments and works from these shared variables. All five are set,
    // so no value from an earlier test remains.
    void fill(const Referral& r)
    {
        ReferName = r.name;
        ReferEmail = r.email;
        ReferMessage = r.message;
        ReferFriendName = r.friendName;
        ReferFriendEmail = r.friendEmail;
    }
    MessageCatcher messages;
    UrlCatcher urls;
};

TEST_F(SubmitReferralTest, OpensTheRequestOnceWhenEverythingIsGiven)
{
    fill(complete());
    SubmitReferral();
    EXPECT_TRUE(messages.Seen().empty());
    const QString expected = QStringLiteral(
        "http://127.0.0.1:9/quorlin/ssd.php?page=zorv-refer-a-friend&taf1=Ann&taf2=ann%40example.org"
        "&taf3=Hello&taf4=Bob&taf5=bob%40example.org&taf6=http%3A%2F%2F127.0.0.1%3A9%2Fquorlin%2F");
    // Comparing whole lists also proves that exactly one address was opened.
    EXPECT_EQ(Encoded(urls), QStringList{expected});
    EXPECT_EQ(ReferralAddress, expected);
}

TEST_F(SubmitReferralTest, AFailedCheckShowsOneCriticalMessageAndOpensNothing)
{
    // Two values are bad, the name and the friend's email, yet only the name may be reported.
    Referral r = complete();
    r.name = QStringLiteral("Your Name");
    r.friendEmail.clear();
    fill(r);
    SubmitReferral();
    // An ASSERT, not an EXPECT: the lines below index the first message and must not run when
    // there is none.
    ASSERT_EQ(static_cast<int>(messages.Seen().size()), 1);
    EXPECT_EQ(messages.Seen()[0].text, QStringLiteral("Please Enter Your Name"));
    EXPECT_EQ(messages.Seen()[0].title, QStringLiteral("Quorlin"));
    EXPECT_EQ(messages.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(urls.Urls().isEmpty());
    // A refused referral must not leave a request address behind either.
    EXPECT_TRUE(ReferralAddress.isEmpty());
}

} // namespace
