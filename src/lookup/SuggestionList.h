#pragma once
// The list of suggestions under the keyword box, with the conventions of
// Qt's completer: Down moves into the list (and on through it, Up back),
// Return or a click puts the chosen suggestion into the box, Escape closes
// the list; the box keeps the focus throughout, so typing goes on as
// before. Return without a chosen suggestion, and every other key, reach
// the box (and its own handling) as if the list were not there.
//
// The list asks SuggestionRequests as the user edits the box and shows the
// latest answer; it never shows an empty list.
#include <functional>

#include <QFrame>
#include <QString>
#include <QStringList>

#include "SuggestionRequests.h"

class QAction;
class QLineEdit;
class QListWidget;

namespace quorlin::lookup {

class SuggestionList : public QFrame {
    Q_OBJECT
public:
    // The selector's text and entries, read at each request.
    struct Scope {
        QString text;
        QStringList entries;
    };
    using ScopeSource = std::function<Scope()>;

    // Watches `box`'s keys; `requests` (owned by the caller or by this list
    // when null) computes the answers. With a scope source the list asks for
    // suggestions itself as the user edits the box; without one its owner
    // asks, through Request.
    SuggestionList(QLineEdit* box, ScopeSource scope, SuggestionRequests* requests = nullptr);

    // Asks for the suggestions of `keyword` over a scope; the answer is shown
    // when it comes (and when the box still holds the keyword).
    void Request(const QString& keyword, const QString& scope, const QStringList& entries);
    // Closes the list; an answer still to come is dropped.
    void Close();

    // Suggestions on or off (the per-user setting is the caller's).
    void SetEnabled(bool enabled);
    bool IsEnabled() const noexcept { return enabled_; }
    // The checkable entry "Suggest as You Type" that the box's context menu
    // gains below its standard entries: it switches the list and keeps the
    // choice in the per-user setting.
    QAction* SwitchAction() const noexcept { return switch_; }

    // The texts shown: "term" over one glossary, "term (glossary)" over "All".
    QStringList Texts() const;
    // The row chosen with the keys, -1 for none.
    int CurrentRow() const;
    SuggestionRequests* Requests() const noexcept { return requests_; }

signals:
    // A suggestion was put into the box.
    void Chosen(const QString& term);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited(const QString& text);
    void show(const QString& keyword, const QList<SuggestionItem>& items);
    void choose(int row);
    void place();

    QLineEdit* box_;
    ScopeSource scope_;
    SuggestionRequests* requests_;
    QListWidget* list_;
    QAction* switch_;
    QList<SuggestionItem> items_;
    bool enabled_ = true;
};

} // namespace quorlin::lookup
