#pragma once
// A term as the viewer showed it: the glossary it came from, the term and
// the address of its page; and one entry of the history, with the time of
// the display.
#include <QDateTime>
#include <QString>

namespace quorlin::userdata {

struct TermRecord {
    QString glossary;
    QString term;
    QString link;

    friend bool operator==(const TermRecord&, const TermRecord&) = default;
};

struct HistoryEntry {
    TermRecord record;
    QDateTime time;  // UTC

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

} // namespace quorlin::userdata
