#pragma once
// How the program's web addresses are built, one rule each: a page of the
// maker's site, a query value, the search engine's result page.
#include <QString>
#include <QUrl>

namespace quorlin::ui {

// sitePageBase + "?page=" + page.
QString SitePageAddress(const QString& sitePageBase, const QString& page);

// The text as UTF-8 bytes with every byte outside the unreserved set of
// RFC 3986 (A-Z, a-z, 0-9 and "-._~") written as "%" and two upper-case
// hexadecimal digits.
QString EncodeQueryValue(const QString& text);

// The search engine's address when it is an http or https address with a
// host, else an invalid QUrl.
QUrl SearchEngineAddress(const QString& engine);

// The engine's result page for `words`: path "/search" and the query
// "q=" followed by the words encoded by EncodeQueryValue. Invalid when the
// engine's address is not usable.
QUrl SearchResultAddress(const QString& engine, const QString& words);

} // namespace quorlin::ui
