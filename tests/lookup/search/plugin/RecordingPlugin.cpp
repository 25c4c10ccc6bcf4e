// A web-search plugin for the tests: it records every call on its factory
// object (property "calls": "keyword|homePage|searchEngine" per call) and,
// when the factory's property "fail" says so, fails in the way it names:
// "create" makes no component, "throw" throws from RunWebSearch.
#include <stdexcept>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "WebSearchComponent.h"

using namespace quorlin::lookup;

class RecordingWebSearchFactory;

class RecordingWebSearch final : public WebSearchComponent {
public:
    RecordingWebSearch(QObject* factory, QString engine)
        : factory_(factory), engine_(std::move(engine))
    {
        factory_->setProperty("live", factory_->property("live").toInt() + 1);
    }
    ~RecordingWebSearch() override { factory_->setProperty("live", factory_->property("live").toInt() - 1); }

    int RunWebSearch(QString& keyword, QString& homePage) override
    {
        QStringList calls = factory_->property("calls").toStringList();
        calls.append(keyword + QLatin1Char('|') + homePage + QLatin1Char('|') + engine_);
        factory_->setProperty("calls", calls);
        if (factory_->property("fail").toString() == QLatin1String("throw"))
            throw std::runtime_error("web search failed");
        return 7;
    }

private:
    QObject* factory_;
    QString engine_;
};

class RecordingWebSearchFactory final : public QObject, public WebSearchComponentFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebSearchComponentFactory_iid)
    Q_INTERFACES(quorlin::lookup::WebSearchComponentFactory)
public:
    WebSearchComponent* CreateWebSearchComponent(const WebSearchEnvironment& environment) override
    {
        if (property("fail").toString() == QLatin1String("create"))
            return nullptr;
        return new RecordingWebSearch(this, environment.searchEngine);
    }
};

#include "RecordingPlugin.moc"
