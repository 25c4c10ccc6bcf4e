#pragma once
// Suggestions as the user types: each keystroke's keyword is looked up off
// the user-interface thread over the glossaries the selector has in scope,
// and only the answer to the latest keyword is delivered. An answer that
// arrives after a later keyword's answer has been delivered (or after a later
// keyword was asked for) is dropped.
//
// The engine and its order are the suggestion engine's (Suggestions.h in the
// text rules): folded prefix matches, then small typos, closest first, at
// most ten. Over "All" each suggestion names its glossary.
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "TermIndex.h"

namespace quorlin::lookup {

struct SuggestionItem {
    QString term;       // the stored key
    QString glossary;   // its glossary's name over "All"; empty over one glossary
    bool operator==(const SuggestionItem&) const = default;
};

// The suggestions of `keyword` over `glossaries` (named `names`, in selector
// order); `all` tells whether each names its glossary. Safe on any thread:
// the glossaries' terms do not change.
QList<SuggestionItem> ComputeSuggestions(const std::vector<GlossaryEntry>& glossaries, const QStringList& names,
                                         bool all, const QString& keyword);

// The per-user setting that switches suggestions on and off (on unless set).
bool SuggestionsEnabled();
void SetSuggestionsEnabled(bool enabled);

class SuggestionRequests : public QObject {
    Q_OBJECT
public:
    // Runs a job off the user-interface thread. The default starts it on the
    // global thread pool; tests hand in one that keeps the jobs and runs
    // them in the order they choose.
    using Runner = std::function<void(std::function<void()> job)>;
    explicit SuggestionRequests(QObject* parent = nullptr, Runner runner = {});
    ~SuggestionRequests() override;

    // Asks for the suggestions of `keyword` over the selector's scope: its
    // text and its entries ("All" first). A blank keyword asks for nothing
    // and drops what is pending (Ready with no items follows at once).
    void Request(const QString& keyword, const QString& scope, const QStringList& entries);
    // Drops every answer still to come.
    void Drop();

signals:
    // The answer to the latest request, on the thread of this object.
    void Ready(const QString& keyword, const QList<lookup::SuggestionItem>& items);

private:
    struct Shared;
    void deliver(quint64 ticket, const QString& keyword, const QList<SuggestionItem>& items);
    Runner runner_;
    std::shared_ptr<Shared> shared_;
};

} // namespace quorlin::lookup
