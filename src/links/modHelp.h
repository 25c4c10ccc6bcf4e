#pragma once
// Pages of the maker's site, the update reminder, the connection check, the
// end of a run and the scrambler of the per-user reminder date.
#include <functional>
#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>

namespace quorlin::modHelp {

// SitePageBase + "?page=" + page.
QString PageAddress(const QString& page);
// The host of the maker's site (the host of SitePageBase).
QString SiteHost();

// Each opener hands its one page address to the default browser.
void OpenHomePage();
void OpenHelpPage();
void OpenFullyBrandedPage();
void OpenCoBrandPage();
void OpenDownloadPage();
void OpenSoftwaresPage();

// The fixed offset of the scrambler.
inline constexpr int ScrambleOffset = 11;
// Each character's Latin-1 code plus (or minus) ScrambleOffset; a character
// whose result leaves 0..255 is dropped. Characters outside Latin-1 count as '?'.
QString ScrambleSetting(const QString& text);
QString UnscrambleSetting(const QString& text);

// The value name and the text of the reminder date as the settings store holds them.
QString ReminderValueName();
// The reminder date as stored (unscrambled), empty when absent.
QString StoredReminderText();
// Reads a date text written by ShortDateText; an invalid QDate when it is
// not a date. A two-digit year is taken in the century that puts it nearest
// to `today`.
QDate ParseShortDate(const QString& text, const QDate& today, const QLocale& locale = QLocale::system());
// A date in the locale's short format. Where that text has characters the
// scrambler cannot carry (digits of other scripts, direction marks), the
// ISO form yyyy-MM-dd stands in, so the stored date can be read back.
QString ShortDateText(const QDate& date, const QLocale& locale = QLocale::system());

// Asks every two weeks whether to look for a newer version.
void UpdateReminder();
// True when the computer has a connection (the main window keeps the answer
// as its ConnectedState).
bool CheckConnection();
// The built-in answer of CheckConnection (network information, else the
// interfaces and the routing table).
bool SystemIsOnline();
// Whether the kernel's routing tables (the text of /proc/net/route and
// /proc/net/ipv6_route) hold a default route that is up, on a device other
// than the loopback.
bool HasDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table);

// Closes every window (each one's close handling runs) and ends the event
// loop with status 0. Calling it again while it runs does nothing.
void UnloadAllForms();
bool Unloading();

// Seams for tests: the clock, the connection answer and what ending the run does.
void SetToday(std::function<QDate()> today);
void SetConnectionProbe(std::function<bool()> probe);
void SetEndRun(std::function<void()> endRun);
void ResetUnloading();

} // namespace quorlin::modHelp
