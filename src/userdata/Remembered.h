#pragma once
// What the program remembers for the user in the per-user settings store
// (QSettings under the application's name, the store the update reminder
// uses): the main window's restored geometry and whether it was maximized,
// and the viewer's zoom. Each value is written, and the store synced, when
// it changes; QSettings replaces its file through a temporary file and a
// rename, so a crash leaves the old settings or the new ones.
//
// The lists (history, favourites) are files of their own in a folder named
// after the application beside that settings file: UserFile() names them.
#include <optional>

#include <QRect>
#include <QString>

namespace quorlin::userdata {

struct WindowPlacement {
    QRect geometry;  // the restored (normal) geometry, frame excluded
    bool maximized = true;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Nothing when no placement was remembered or the stored one is unusable.
std::optional<WindowPlacement> RememberedPlacement();
void RememberPlacement(const WindowPlacement& placement);

// The zoom steps of the viewer, as factors: 1.0 is the page's own size.
inline constexpr qreal kMinZoom = 0.25;
inline constexpr qreal kMaxZoom = 5.0;
// The next larger or smaller step from `zoom` (the bound itself at the ends).
qreal ZoomInStep(qreal zoom);
qreal ZoomOutStep(qreal zoom);

// Nothing when no zoom was remembered or it lies outside kMinZoom..kMaxZoom.
std::optional<qreal> RememberedZoom();
void RememberZoom(qreal zoom);

// A file named `name` in the folder named after the application beside the
// per-user settings file (~/.config/quorlin/ on Linux); the folder is made
// when it is missing. Empty when it cannot be made.
QString UserFile(const QString& name);

} // namespace quorlin::userdata
