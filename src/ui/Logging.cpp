#include "Logging.h"

// Off by default at every level: only QT_LOGGING_RULES (or a rule set by the
// program) turns a category on.
namespace quorlin::log {
Q_LOGGING_CATEGORY(store, "quorlin.store", QtFatalMsg)
Q_LOGGING_CATEGORY(lookup, "quorlin.lookup", QtFatalMsg)
Q_LOGGING_CATEGORY(update, "quorlin.update", QtFatalMsg)
Q_LOGGING_CATEGORY(viewer, "quorlin.viewer", QtFatalMsg)
Q_LOGGING_CATEGORY(links, "quorlin.links", QtFatalMsg)
Q_LOGGING_CATEGORY(shell, "quorlin.shell", QtFatalMsg)
Q_LOGGING_CATEGORY(userdata, "quorlin.userdata", QtFatalMsg)
} // namespace quorlin::log
