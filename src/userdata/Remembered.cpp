/*
 * Stores the window placement and the zoom in the per-user settings, steps the zoom through a
 * fixed table, and finds the folder for the list files. The readers check what was stored and give
 * nothing when it is missing or out of range; the writers store without checks and sync at once.
 * Each call opens the settings afresh through userSettings(), so no settings object is shared.
 */
#include "Remembered.h"

#include <array>
#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "ListFile.h"
#include "Logging.h"
#include "SettingsSync.h"

namespace quorlin::userdata {
namespace {

// The usual steps of a browser's zoom.
constexpr std::array<qreal, 17> kSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                          1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
// A tenth of the smallest gap between steps (0.75 to 0.8), so a zoom a rounding error away from a
// step counts as being on it.
constexpr qreal kSame = 0.005;

QSettings userSettings()
{
    return QSettings(QCoreApplication::applicationName(), QString());
}

void sync(QSettings& settings)
{
    // A failed sync is only logged; callers of the Remember functions are not told.
    if (!quorlin::ui::SyncSettings(settings))
        qCWarning(quorlin::log::userdata).noquote() << "the settings file" << settings.fileName() << "could not be written";
}

} // namespace

std::optional<WindowPlacement> RememberedPlacement()
{
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Window"));
    const QVariant geometry = settings.value(QStringLiteral("Geometry"));
    const QVariant maximized = settings.value(QStringLiteral("Maximized"));
    if (!geometry.isValid() || !maximized.isValid())
        return std::nullopt;
    // A stored value that is no rectangle turns into a null one, which isValid() refuses.
    const QRect rect = geometry.toRect();
    // Sizes no screen has are not a window's.
    if (!rect.isValid() || rect.width() < 100 || rect.height() < 100 || rect.width() > 100000
        || rect.height() > 100000 || std::abs(rect.x()) > 100000 || std::abs(rect.y()) > 100000)
        return std::nullopt;
    return WindowPlacement{rect, maximized.toBool()};
}

void RememberPlacement(const WindowPlacement& placement)
{
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("Window"));
    settings.setValue(QStringLiteral("Geometry"), placement.geometry);
    settings.setValue(QStringLiteral("Maximized"), placement.maximized);
    settings.endGroup();
    sync(settings);
}

qreal ZoomInStep(qreal zoom)
{
    // The table must stay in ascending order, as the first match wins. From 1.0 the limit is
    // 1.005, giving 1.1; from 1.2, between two steps, it gives 1.25.
    for (const qreal step : kSteps) {
        if (step > zoom + kSame)
            return step;
    }
    return kMaxZoom;
}

qreal ZoomOutStep(qreal zoom)
{
    // Walks down from the largest step: from 1.1 the limit is 1.095, giving 1.0.
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
        if (*it < zoom - kSame)
            return *it;
    }
    return kMinZoom;
}

std::optional<qreal> RememberedZoom()
{
    QSettings settings = userSettings();
    bool ok = false;
    const qreal zoom = settings.value(QStringLiteral("Viewer/Zoom")).toDouble(&ok);
    // NaN would pass both range tests, since comparisons with it are false; isfinite() refuses it.
    // A missing value leaves `ok` false.
    if (!ok || !std::isfinite(zoom) || zoom < kMinZoom || zoom > kMaxZoom)
        return std::nullopt;
    return zoom;
}

void RememberZoom(qreal zoom)
{
    QSettings settings = userSettings();
    settings.setValue(QStringLiteral("Viewer/Zoom"), zoom);
    sync(settings);
}

QString UserFile(const QString& name)
{
    const QString folder = QFileInfo(userSettings().fileName()).absolutePath() + QLatin1Char('/')
        + QCoreApplication::applicationName();
    if (!QDir().mkpath(folder))
        return QString();
    return QDir(folder).filePath(name);
}

} // namespace quorlin::userdata
