#include "UpdateMessages.h"

#include <QCoreApplication>

#include <QStringList>

namespace quorlin::update {

QString NothingToUpdateText() { return QCoreApplication::translate("update", "There is nothing to Update"); }

QString SuccessText()
{
    return QCoreApplication::translate("update", "Quorlin Successfully Updated") + QChar(13) + QCoreApplication::translate("update", "Please Restart the Dictionary");
}

QString FailureText(const ImportResult& result)
{
    QStringList names;
    for (const GlossaryFailure& failure : result.failures)
        names << QString::fromStdString(failure.glossary);
    QString text = QCoreApplication::translate("update", "These dictionaries could not be updated: ") + names.join(QStringLiteral(", "))
        + QChar(13) + QCoreApplication::translate("update", "They are unchanged, nothing was lost");
    if (!result.updated.empty())
        text += QChar(13) + QCoreApplication::translate("update", "The other dictionaries were updated. Please Restart the Dictionary");
    return text;
}

QString AbortedText(const QString& reason)
{
    return QCoreApplication::translate("update", "Quorlin could not be updated: ") + reason + QChar(13)
        + QCoreApplication::translate("update", "No dictionary was changed");
}

QString SkippedText(const ImportResult& result)
{
    QStringList names;
    for (const SkippedRows& skipped : result.skipped)
        names << QStringLiteral("%1 (%2)").arg(QString::fromStdString(skipped.glossary)).arg(skipped.rows);
    return QStringLiteral("Some terms could not be stored and were left out: ") + names.join(QStringLiteral(", "));
}

QString OutcomeText(const ImportResult& result)
{
    QString text = result.failures.empty() ? SuccessText() : FailureText(result);
    if (!result.skipped.empty())
        text += QChar(13) + SkippedText(result);
    return text;
}

} // namespace quorlin::update
