#pragma once
// The outside web-search component. The program knows it through one
// operation, RunWebSearch(keyword, homePage); it is found at run time as a
// Qt plugin in the "plugins" folder beside the executable. A plugin exports
// a WebSearchComponentFactory; the program asks it for a new component for
// every hand-off and releases that component when the hand-off ends.
#include <QString>
#include <QtPlugin>

namespace quorlin::lookup {

class WebSearchComponent {
public:
    virtual ~WebSearchComponent() = default;
    // Carries out a web search for `keyword` (the keyword box's text exactly
    // as typed, possibly empty). `homePage` is the maker's home page. The
    // result means nothing to the program. May throw.
    virtual int RunWebSearch(QString& keyword, QString& homePage) = 0;
};

// What the program tells a plugin about itself.
struct WebSearchEnvironment {
    // The search engine's home address: scheme and host, no trailing slash.
    QString searchEngine;
};

class WebSearchComponentFactory {
public:
    virtual ~WebSearchComponentFactory() = default;
    // A new component owned by the caller, or null when none can be made.
    virtual WebSearchComponent* CreateWebSearchComponent(const WebSearchEnvironment& environment) = 0;
};

} // namespace quorlin::lookup

#define WebSearchComponentFactory_iid "org.quorlin.WebSearchComponentFactory/1.0"
Q_DECLARE_INTERFACE(quorlin::lookup::WebSearchComponentFactory, WebSearchComponentFactory_iid)
