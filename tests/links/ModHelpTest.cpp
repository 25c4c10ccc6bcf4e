// The site page openers, the scrambler of the reminder date, the update
// reminder on an injected clock, the connection check and the end of a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QWidget>

#include "QtTestSupport.h"
#include "modHelp.h"

using namespace quorlin;

using namespace quorlin::test;

namespace {

constexpr const char* kBase = "http://quorlin.example/quorlin/ssd.php";

class Links : public ::testing::Test {
protected:
    void SetUp() override { folder.Activate(kBase); }
    AppFolder folder;
    UrlCatcher urls;
};

} // namespace

TEST_F(Links, EachOpenerHandsItsOneAddressOver)
{
    const std::pair<void (*)(), const char*> openers[] = {
        {modHelp::OpenHomePage, "home-page"},
        {modHelp::OpenHelpPage, "help-web-page"},
        {modHelp::OpenFullyBrandedPage, "fully-branded"},
        {modHelp::OpenCoBrandPage, "co-brand"},
        {modHelp::OpenDownloadPage, "download-web-page"},
        {modHelp::OpenSoftwaresPage, "orvessasoftwares"},
    };
    for (const auto& [open, page] : openers) {
        urls.Clear();
        open();
        EXPECT_EQ(urls.Texts(), QStringList({QString("%1?page=%2").arg(kBase, page)})) << page;
    }
}

TEST(Scrambler, RoundTripsAndDropsCodesOutOfRange)
{
    for (const QString& text : {QString("Duration"), QString("12/18/26"), QString("18.12.2026"), QString()}) {
        const QString scrambled = modHelp::ScrambleSetting(text);
        EXPECT_EQ(scrambled.size(), text.size());
        if (!text.isEmpty()) {
            EXPECT_NE(scrambled, text);
        }
        EXPECT_EQ(modHelp::UnscrambleSetting(scrambled), text);
    }
    const int k = modHelp::ScrambleOffset;
    EXPECT_EQ(modHelp::ScrambleSetting(QString("A")), QString(QChar('A' + k)));
    // Codes that would leave 0..255 are dropped, the rest kept in order.
    const QString high = QString("a") + QChar(char16_t(256 - k)) + QString("b");
    EXPECT_EQ(modHelp::ScrambleSetting(high), QString(QChar('a' + k)) + QChar('b' + k));
    const QString low = QString("a") + QChar(char16_t(k - 1)) + QString("b");
    EXPECT_EQ(modHelp::UnscrambleSetting(low), QString(QChar('a' - k)) + QChar('b' - k));
    EXPECT_EQ(modHelp::ReminderValueName(), modHelp::ScrambleSetting("Duration"));
}

TEST(ShortDates, EveryLocaleWritesADateThatSurvivesTheScramblerAndReadsBack)
{
    const QDate today(2026, 12, 18);
    // Locales whose short dates use other scripts' digits or direction marks
    // among ones written in Latin letters and digits, two-digit years included.
    const QLocale locales[] = {QLocale::system(), QLocale("en_US"), QLocale("de_DE"), QLocale("ko_KR"),
                               QLocale("zh_CN"), QLocale("sv_SE"), QLocale("fr_FR"), QLocale::c(),
                               QLocale("ar_EG"), QLocale("fa_IR"), QLocale("mr_IN"), QLocale("bn_BD"),
                               QLocale("ne_NP"), QLocale("my_MM")};
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        for (const QDate date : {today, today.addDays(-15), today.addDays(15), QDate(2027, 1, 2), QDate(2019, 6, 30)}) {
            SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
            const QString text = modHelp::ShortDateText(date, locale);
            EXPECT_EQ(modHelp::UnscrambleSetting(modHelp::ScrambleSetting(text)), text) << text.toStdString();
            EXPECT_EQ(modHelp::ParseShortDate(text, today, locale), date) << text.toStdString();
        }
    }
    // Where the locale's own text can be carried, it is the one stored.
    EXPECT_EQ(modHelp::ShortDateText(today, QLocale("en_US")), QString("12/18/26"));
    EXPECT_EQ(modHelp::ShortDateText(today, QLocale("ar_EG")), QString("2026-12-18"));
    for (const QString& text : {QString("not a date"), QString(), QString("2026-13-40")})
        EXPECT_FALSE(modHelp::ParseShortDate(text, today).isValid()) << text.toStdString();
}

class Reminder : public Links {
protected:
    void TearDown() override { modHelp::SetToday({}); }

    void store(const QString& text)
    {
        QSettings s(QCoreApplication::applicationName(), QString());
        s.beginGroup("Settings");
        s.setValue(modHelp::ReminderValueName(), modHelp::ScrambleSetting(text));
    }
    QString storedRaw()
    {
        QSettings s(QCoreApplication::applicationName(), QString());
        s.beginGroup("Settings");
        return s.value(modHelp::ReminderValueName()).toString();
    }
    void runOn(const QDate& day)
    {
        modHelp::SetToday([day] { return day; });
        modHelp::UpdateReminder();
    }

    SettingsFolder settings;
    const QDate today{2026, 12, 18};
};

TEST_F(Reminder, AsksOnlyWhenTheLastReminderIsMoreThanTwoWeeksAway)
{
    struct Case { int daysFromToday; bool asks; };
    const Case cases[] = {{0, false}, {-10, false}, {-14, false}, {14, false}, {10, false},
                          {-15, true}, {15, true}, {-400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daysFromToday);
        const QString stored = modHelp::ShortDateText(today.addDays(c.daysFromToday));
        store(stored);
        urls.Clear();
        MessageBoxAnswerer answerer({QMessageBox::No});
        runOn(today);
        ASSERT_EQ(answerer.Seen().size(), c.asks ? 1u : 0u);
        EXPECT_TRUE(urls.Urls().isEmpty());
        EXPECT_EQ(modHelp::StoredReminderText(), c.asks ? modHelp::ShortDateText(today) : stored);
        if (c.asks) {
            const SeenMessage& m = answerer.Seen()[0];
            EXPECT_EQ(m.title, QString("Quorlin"));
            EXPECT_EQ(m.text, QString("There maybe an update to this software available\nDo you want to check for an update?"));
            EXPECT_EQ(m.icon, QMessageBox::Information);
            EXPECT_EQ(m.buttons, QMessageBox::Yes | QMessageBox::No);
        }
    }
}

TEST_F(Reminder, FirstRunStoresTodayScrambledWithoutAsking)
{
    MessageBoxAnswerer answerer;
    ASSERT_TRUE(modHelp::StoredReminderText().isEmpty());
    runOn(today);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(storedRaw(), modHelp::ScrambleSetting(modHelp::ShortDateText(today)));
    EXPECT_NE(storedRaw(), modHelp::ShortDateText(today));
    // The value name itself is scrambled too.
    QSettings s(QCoreApplication::applicationName(), QString());
    s.beginGroup("Settings");
    EXPECT_FALSE(s.contains("Duration"));
    EXPECT_TRUE(s.contains(modHelp::ScrambleSetting("Duration")));

    // Ten days later: no question; fifteen days after the first run: the question.
    runOn(today.addDays(10));
    EXPECT_TRUE(answerer.Seen().empty());
    runOn(today.addDays(15));
    EXPECT_EQ(answerer.Seen().size(), 1u);
}

TEST_F(Reminder, YesOpensTheDownloadPageAndBothAnswersDefer)
{
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        store(modHelp::ShortDateText(today.addDays(-30)));
        urls.Clear();
        MessageBoxAnswerer answerer({answer});
        runOn(today);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(urls.Texts(), answer == QMessageBox::Yes
                                    ? QStringList({QString("%1?page=download-web-page").arg(kBase)})
                                    : QStringList());
        EXPECT_EQ(modHelp::StoredReminderText(), modHelp::ShortDateText(today));
        // The next start within two weeks asks nothing.
        runOn(today.addDays(14));
        EXPECT_EQ(answerer.Seen().size(), 1u);
    }
}

TEST_F(Reminder, UnreadableDateIsLeftAlone)
{
    store("the fifth of never");
    MessageBoxAnswerer answerer;
    runOn(today);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(modHelp::StoredReminderText(), QString("the fifth of never"));
}

TEST(Connection, TheInjectedAnswerIsTheCheck)
{
    for (const bool online : {true, false, true}) {
        modHelp::SetConnectionProbe([online] { return online; });
        EXPECT_EQ(modHelp::CheckConnection(), online);
    }
    modHelp::SetConnectionProbe({});
}

TEST(UnloadAll, ClosesEveryWindowAndEndsTheRunOnce)
{
    int ends = 0;
    int closes = 0;
    class Counting : public QWidget {
    public:
        explicit Counting(int& n) : n_(n) {}
    protected:
        void closeEvent(QCloseEvent* e) override { ++n_; modHelp::UnloadAllForms(); QWidget::closeEvent(e); }
    private:
        int& n_;
    };
    Counting shown(closes), hidden(closes);
    shown.show();
    modHelp::SetEndRun([&] { ++ends; });
    modHelp::UnloadAllForms();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(shown.isVisible());
    EXPECT_TRUE(modHelp::Unloading());
    modHelp::SetEndRun({});
    modHelp::ResetUnloading();
}

TEST(Connection, DefaultRouteFromTheKernelTables)
{
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default = header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                          "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4LocalOnly = header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4DefaultDown = header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v6Default =
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
    const QByteArray v6LoopbackReject =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    struct Case { const char* label; QByteArray v4; QByteArray v6; bool expected; };
    const Case cases[] = {
        {"ipv4 default route", v4Default, {}, true},
        {"only a local network", v4LocalOnly, {}, false},
        {"default route not up", v4DefaultDown, {}, false},
        {"header only", header, {}, false},
        {"ipv6 default route", v4LocalOnly, v6Default, true},
        {"ipv6 reject route on loopback", {}, v6LoopbackReject, false},
        {"nothing readable", {}, {}, false},
        {"garbage", "x\ny z\n\n", "1 2 3\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modHelp::HasDefaultRoute(c.v4, c.v6), c.expected) << c.label;
}
