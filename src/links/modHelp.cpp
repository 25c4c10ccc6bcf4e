#include "modHelp.h"

#include <QCoreApplication>

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include "Addresses.h"
#include "BuildSettings.h"
#include "Messages.h"
#include "SettingsSync.h"
#include "TextRules.h"

namespace quorlin::modHelp {

namespace {

std::function<QDate()>& todayFn()
{
    static std::function<QDate()> fn;
    return fn;
}

std::function<bool()>& probeFn()
{
    static std::function<bool()> fn;
    return fn;
}

std::function<void()>& endRunFn()
{
    static std::function<void()> fn;
    return fn;
}

bool& unloadingFlag()
{
    static bool flag = false;
    return flag;
}

QDate today()
{
    return todayFn() ? todayFn()() : QDate::currentDate();
}

void openPage(const char* page)
{
    QDesktopServices::openUrl(QUrl(PageAddress(QString::fromLatin1(page))));
}

QString shift(const QString& text, int delta)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int code = (c.unicode() <= 0xff ? c.unicode() : '?') + delta;
        if (code >= 0 && code <= 255)
            out.append(QChar(static_cast<char16_t>(code)));
    }
    return out;
}

QString settingsName()
{
    return QCoreApplication::applicationName();
}

// A default route in the kernel's IPv4 or IPv6 routing table.
bool haveDefaultRoute()
{
    QByteArray v4;
    QByteArray v6;
    QFile route(QStringLiteral("/proc/net/route"));
    if (route.open(QIODevice::ReadOnly))
        v4 = route.readAll();
    QFile route6(QStringLiteral("/proc/net/ipv6_route"));
    if (route6.open(QIODevice::ReadOnly))
        v6 = route6.readAll();
    return HasDefaultRoute(v4, v6);
}

bool haveUsableInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = nic.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (!address.isLoopback() && !address.isLinkLocal() && !address.isNull())
                return true;
        }
    }
    return false;
}

} // namespace

QString PageAddress(const QString& page)
{
    return ui::SitePageAddress(ui::FromStd(quorlin::settings::CurrentSettings().SitePageBase), page);
}

QString SiteHost()
{
    return QUrl(ui::FromStd(quorlin::settings::CurrentSettings().SitePageBase)).host();
}

void OpenHomePage() { openPage("home-page"); }
void OpenHelpPage() { openPage("help-web-page"); }
void OpenFullyBrandedPage() { openPage("fully-branded"); }
void OpenCoBrandPage() { openPage("co-brand"); }
void OpenDownloadPage() { openPage("download-web-page"); }
void OpenSoftwaresPage() { openPage("orvessasoftwares"); }

QString ScrambleSetting(const QString& text)
{
    return shift(text, ScrambleOffset);
}

QString UnscrambleSetting(const QString& text)
{
    return shift(text, -ScrambleOffset);
}

QString ReminderValueName()
{
    return ScrambleSetting(QStringLiteral("Duration"));
}

QString StoredReminderText()
{
    QSettings settings(settingsName(), QString());
    settings.beginGroup(QStringLiteral("Settings"));
    return UnscrambleSetting(settings.value(ReminderValueName()).toString());
}

QString ShortDateText(const QDate& date, const QLocale& locale)
{
    const QString text = locale.toString(date, QLocale::ShortFormat);
    const bool carried = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    return carried ? text : date.toString(Qt::ISODate);
}

QDate ParseShortDate(const QString& text, const QDate& today, const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate date = locale.toDate(text, format);
    if (!date.isValid())
        return QDate::fromString(text, Qt::ISODate);
    if (format.contains(QStringLiteral("yy")) && !format.contains(QStringLiteral("yyyy"))) {
        // Two-digit years parse into 1900..1999: move to the nearest century.
        const int yy = date.year() % 100;
        const int base = today.year() - today.year() % 100;
        int best = base + yy;
        for (const int candidate : {base - 100 + yy, base + 100 + yy}) {
            if (qAbs(candidate - today.year()) < qAbs(best - today.year()))
                best = candidate;
        }
        date = QDate(best, date.month(), date.day());
    }
    return date;
}

void UpdateReminder()
{
    QSettings settings(settingsName(), QString());
    settings.beginGroup(QStringLiteral("Settings"));
    const QString name = ReminderValueName();
    const QString stored = UnscrambleSetting(settings.value(name).toString());
    const QDate now = today();
    const auto storeToday = [&] {
        settings.setValue(name, ScrambleSetting(ShortDateText(now)));
        ui::SyncSettings(settings);
    };
    if (stored.isEmpty()) {
        storeToday();
        return;
    }
    const QDate last = ParseShortDate(stored, now);
    if (!last.isValid())
        return;
    const qint64 days = now.daysTo(last);
    if (days >= -14 && days <= 14)
        return;
    const auto answer = ui::ShowMessage(
        QCoreApplication::translate("modHelp", "There maybe an update to this software available") + QChar(13)
            + QCoreApplication::translate("modHelp", "Do you want to check for an update?"),
        QMessageBox::Information, QMessageBox::Yes | QMessageBox::No);
    storeToday();
    if (answer == QMessageBox::Yes)
        OpenDownloadPage();
}

bool HasDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table)
{
    // IPv4: "Iface Destination Gateway Flags ..." after a header line; a
    // default route has destination 0 and the route-up flag (0x1).
    const QList<QByteArray> v4 = ipv4Table.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> cols = v4.at(i).simplified().split(' ');
        bool ok = false;
        if (cols.size() > 3 && cols.at(1) == "00000000" && cols.at(0) != "lo"
            && (cols.at(3).toUInt(&ok, 16) & 0x1) && ok)
            return true;
    }
    // IPv6: destination, prefix length, ..., flags (column 9), device (column 10).
    for (const QByteArray& line : ipv6Table.split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        bool ok = false;
        if (cols.size() > 9 && cols.at(0) == QByteArray(32, '0') && cols.at(1) == "00"
            && cols.last() != "lo" && (cols.at(8).toUInt(&ok, 16) & 0x1) && ok)
            return true;
    }
    return false;
}

bool SystemIsOnline()
{
    if (QNetworkInformation::instance() || QNetworkInformation::loadBackendByName(QStringLiteral("glib"))) {
        if (auto* info = QNetworkInformation::instance()) {
            const auto reach = info->reachability();
            if (reach == QNetworkInformation::Reachability::Online)
                return true;
            if (reach == QNetworkInformation::Reachability::Disconnected
                || reach == QNetworkInformation::Reachability::Local
                || reach == QNetworkInformation::Reachability::Site)
                return false;
        }
    }
    return haveUsableInterface() && haveDefaultRoute();
}

bool CheckConnection()
{
    return probeFn() ? probeFn()() : SystemIsOnline();
}

void UnloadAllForms()
{
    if (unloadingFlag())
        return;
    unloadingFlag() = true;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window && window->isWindow())
            window->close();
    }
    if (endRunFn())
        endRunFn()();
    else
        QCoreApplication::exit(0);
}

bool Unloading()
{
    return unloadingFlag();
}

void SetToday(std::function<QDate()> fn) { todayFn() = std::move(fn); }
void SetConnectionProbe(std::function<bool()> probe) { probeFn() = std::move(probe); }
void SetEndRun(std::function<void()> endRun) { endRunFn() = std::move(endRun); }
void ResetUnloading() { unloadingFlag() = false; }

} // namespace quorlin::modHelp
