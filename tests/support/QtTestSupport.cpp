#include "QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QSettings>
#include <QThread>
#include <cstdlib>
#include <unistd.h>

#include "BuildSettings.h"
#include "JetCreate.h"
#include "modDB.h"

namespace quorlin::test {

namespace fs = std::filesystem;

void PrepareQtEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

std::string TestPassword()
{
    return "Tq7Lm2Xc9Vb4Np1Kd8";
}

AppFolder::AppFolder() = default;

QString AppFolder::qpath() const
{
    return QString::fromStdString(path().string());
}

void AppFolder::WriteCatalogue(const std::vector<std::optional<std::string>>& names)
{
    store::CreateOptions options;
    options.password = TestPassword();
    options.columns = {"names"};
    std::vector<store::TextRow> rows;
    rows.reserve(names.size());
    for (const auto& name : names)
        rows.push_back({name});
    store::CreateDatabase((path() / "pt.dll").string(), options, rows);
}

void AppFolder::WriteGlossary(const std::string& fileStem, const std::vector<std::string>& terms)
{
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
    rows.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i)
        rows.emplace_back(terms[i], "http://127.0.0.1/" + fileStem + "/" + std::to_string(i));
    WriteGlossaryRows(fileStem, rows);
}

void AppFolder::WriteGlossaryRows(
    const std::string& fileStem,
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>& rows)
{
    store::CreateOptions options;
    options.password = TestPassword();
    std::vector<store::TextRow> table;
    table.reserve(rows.size());
    for (const auto& [key, link] : rows)
        table.push_back({std::optional<std::string>(fileStem), key, link});
    store::CreateDatabase((path() / (fileStem + ".dll")).string(), options, table);
}

void AppFolder::WriteRaw(const std::string& fileName, const std::string& bytes)
{
    WriteFile(path() / fileName, bytes);
}

void AppFolder::Remove(const std::string& fileName)
{
    std::error_code ec;
    fs::remove(path() / fileName, ec);
}

void AppFolder::WriteSet(const std::vector<std::pair<std::string, std::vector<std::string>>>& glossaries)
{
    std::vector<std::optional<std::string>> names;
    for (const auto& [name, terms] : glossaries) {
        names.emplace_back(name);
        WriteGlossary(modDB::LowerCase(name), terms);
    }
    WriteCatalogue(names);
}

void AppFolder::Activate(const std::string& sitePageBase) const
{
    quorlin::settings::BuildSettings settings;
    settings.DatabasePassword = TestPassword();
    settings.SitePageBase = sitePageBase;
    settings.ViewerDefaultAddress = "http://127.0.0.1:9/";
    settings.WebSearchSentinel = "http://127.0.0.1:9";
    settings.BrowserHomePage = settings.ViewerDefaultAddress;
    settings.BrowserSearchPage = settings.WebSearchSentinel;
    quorlin::settings::SetCurrentSettings(settings);
    modDB::SetDatabasePassword(TestPassword());
    modDB::SetAppPath(path().string());
}

SettingsFolder::SettingsFolder()
{
    const QString folder = QString::fromStdString(dir_.path().string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

SettingsFolder::~SettingsFolder() = default;

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers)
    : answers_(std::move(answers))
{
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    timer_.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

void MessageBoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("quorlinAnswered").toBool())
        return;
    box->setProperty("quorlinAnswered", true);
    SeenMessage seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    seen_.push_back(seen);

    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else if (!(seen.buttons & QMessageBox::Ok)) {
        answer = (seen.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Cancel;
    }
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void UrlCatcher::Open(const QUrl& url)
{
    urls_.append(url);
}

QStringList UrlCatcher::Texts() const
{
    QStringList texts;
    for (const QUrl& url : urls_)
        texts.append(url.toString());
    return texts;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quorlin::test
