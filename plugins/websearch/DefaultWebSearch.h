#pragma once
// The default web-search component: opens the search engine's result page
// for the keyword in the user's default browser.
#include <QObject>
#include <QUrl>

#include "WebSearchComponent.h"

namespace quorlin::websearch {

// The result page of `searchEngine` for `keyword`, the keyword
// percent-encoded as the value of "q". An empty or blank keyword gives the
// search engine's home address; an unusable engine address gives an invalid URL.
QUrl WebSearchResultAddress(const QString& searchEngine, const QString& keyword);

class DefaultWebSearch final : public lookup::WebSearchComponent {
public:
    explicit DefaultWebSearch(QString searchEngine);
    // Returns 0 when the page was handed to the browser, 1 otherwise.
    int RunWebSearch(QString& keyword, QString& homePage) override;

private:
    QString searchEngine_;
};

class DefaultWebSearchFactory final : public QObject, public lookup::WebSearchComponentFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebSearchComponentFactory_iid FILE "DefaultWebSearch.json")
    Q_INTERFACES(quorlin::lookup::WebSearchComponentFactory)
public:
    lookup::WebSearchComponent* CreateWebSearchComponent(const lookup::WebSearchEnvironment& environment) override;
};

} // namespace quorlin::websearch
