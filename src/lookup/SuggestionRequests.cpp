#include "SuggestionRequests.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSettings>
#include <QThreadPool>

#include "SettingsSync.h"
#include "Suggestions.h"
#include "TermSearch.h"
#include "TextRules.h"

namespace quorlin::lookup {

namespace {

const char* const kSettingKey = "Settings/SuggestAsYouType";

// The per-user settings file that holds the program's other remembered
// values too.
QSettings UserSettings()
{
    return QSettings(QCoreApplication::applicationName(), QString());
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QList<SuggestionItem> ComputeSuggestions(const std::vector<GlossaryEntry>& glossaries, const QStringList& names,
                                         bool all, const QString& keyword)
{
    std::vector<const quorlin::text::SuggestIndex*> sources;
    sources.reserve(glossaries.size());
    for (const GlossaryEntry& g : glossaries)
        sources.push_back(g.terms && !g.terms->empty() ? &g.terms->Suggestions() : nullptr);
    QList<SuggestionItem> items;
    const QByteArray utf8 = keyword.toUtf8();
    for (const quorlin::text::Suggestion& s :
         quorlin::text::Suggest(sources, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        SuggestionItem item;
        item.term = FromUtf8(glossaries[s.source].terms->Key(s.row));
        if (all && static_cast<qsizetype>(s.source) < names.size())
            item.glossary = names.at(static_cast<qsizetype>(s.source));
        items.append(item);
    }
    return items;
}

bool SuggestionsEnabled()
{
    const QVariant value = UserSettings().value(QLatin1String(kSettingKey));
    if (value.isValid())
        return value.toBool();
    // Where the first builds with suggestions kept the switch: the settings
    // of the default organisation.
    return QSettings().value(QLatin1String(kSettingKey), true).toBool();
}

void SetSuggestionsEnabled(bool enabled)
{
    QSettings settings = UserSettings();
    settings.setValue(QLatin1String(kSettingKey), enabled);
    quorlin::ui::SyncSettings(settings);
}

// What the jobs share with this object: the latest ticket, and whether the
// object still lives (checked and used under the lock, so that no answer is
// posted to an object being destroyed).
struct SuggestionRequests::Shared {
    std::mutex lock;
    SuggestionRequests* owner = nullptr;
    quint64 latest = 0;
};

SuggestionRequests::SuggestionRequests(QObject* parent, Runner runner)
    : QObject(parent)
    , runner_(std::move(runner))
    , shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    if (!runner_)
        runner_ = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
}

SuggestionRequests::~SuggestionRequests()
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->owner = nullptr;
}

void SuggestionRequests::Drop()
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    ++shared_->latest;
}

void SuggestionRequests::Request(const QString& keyword, const QString& scope, const QStringList& entries)
{
    quint64 ticket = 0;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        ticket = ++shared_->latest;
    }
    if (ui::IsBlank(keyword)) {
        emit Ready(keyword, {});
        return;
    }
    // The glossaries in scope are taken here, on this thread (the shared
    // index belongs to it); their terms are then read-only.
    const bool all = IsAllScope(scope);
    const QStringList names = all ? GlossaryNames(entries) : QStringList{scope};
    std::vector<GlossaryEntry> glossaries;
    try {
        glossaries = SharedIndex().Glossaries(names);
    } catch (const std::exception&) {
        emit Ready(keyword, {});
        return;
    }
    std::shared_ptr<Shared> shared = shared_;
    runner_([shared, ticket, keyword, names, all, glossaries = std::move(glossaries)] {
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->latest != ticket || !shared->owner)
                return; // a later keystroke came first
        }
        QList<SuggestionItem> items;
        try {
            items = ComputeSuggestions(glossaries, names, all, keyword);
        } catch (const std::exception&) {
            // No suggestions then.
        }
        std::lock_guard<std::mutex> hold(shared->lock);
        if (SuggestionRequests* owner = shared->owner)
            QMetaObject::invokeMethod(owner, [owner, ticket, keyword, items] { owner->deliver(ticket, keyword, items); },
                                      Qt::QueuedConnection);
    });
}

void SuggestionRequests::deliver(quint64 ticket, const QString& keyword, const QList<SuggestionItem>& items)
{
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        if (ticket != shared_->latest)
            return; // answered after a later request: dropped
    }
    emit Ready(keyword, items);
}

} // namespace quorlin::lookup
