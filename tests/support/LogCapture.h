#pragma once
// Records the lines the program logs while it lives: each as its category
// and text. It turns the program's categories on (they are off by default)
// and puts the previous handler and rules back when it ends.
#include <mutex>
#include <utility>
#include <vector>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace quorlin::test {

class LogCapture {
public:
    explicit LogCapture(bool enable = true)
    {
        if (enable)
            QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*=true"));
        previous_ = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        std::lock_guard lock(mutex());
        lines().clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged in `category`, in order.
    QStringList In(const char* category) const
    {
        std::lock_guard lock(mutex());
        QStringList out;
        for (const auto& [name, text] : lines())
            if (name == QLatin1String(category))
                out.append(text);
        return out;
    }
    // Every line as "category: text".
    QStringList All() const
    {
        std::lock_guard lock(mutex());
        QStringList out;
        for (const auto& [name, text] : lines())
            out.append(name + QStringLiteral(": ") + text);
        return out;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<QString, QString>>& lines()
    {
        static std::vector<std::pair<QString, QString>> seen;
        return seen;
    }
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        const QString category = context.category ? QString::fromLatin1(context.category) : QString();
        if (!category.startsWith(QLatin1String("quorlin.")))
            return;
        std::lock_guard lock(mutex());
        lines().emplace_back(category, text);
    }

    QtMessageHandler previous_ = nullptr;
};

} // namespace quorlin::test
