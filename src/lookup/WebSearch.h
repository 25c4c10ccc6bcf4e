#pragma once
// The hand-off of a keyword to the web-search component.
#include <memory>
#include <QString>

#include "WebSearchComponent.h"

namespace quorlin::lookup {

// The folder searched for the web-search plugin: "plugins" beside the
// executable unless a folder was set (tests point it at their own plugins).
QString WebSearchPluginFolder();
void SetWebSearchPluginFolder(const QString& folder);

// A new component from the first plugin of the folder that provides one
// (plugins are tried in file-name order); null when there is none.
std::unique_ptr<WebSearchComponent> CreateWebSearchComponent();

// The maker's home page handed to the component: SitePageBase + "?page=home-page".
QString HomePageAddress();

// Creates a component, calls RunWebSearch with `keyword` and the home page,
// and releases it. A missing component or a failing call does nothing.
void HandOffWebSearch(const QString& keyword);

} // namespace quorlin::lookup
