// The temporary files killed writers leave in a glossary folder: told by
// their names, removed when no live writer holds them. Qt-free, so that the
// import and the glossary tool share it.
#include "GlossaryFolder.h"

#include <algorithm>
#include <filesystem>

#include "GlossaryFiles.h"

namespace quorlin::update {

namespace fs = std::filesystem;

bool IsGlossaryTemporaryName(std::string_view fileName)
{
    constexpr std::string_view kGlossary = ".dll";
    const std::string target = quorlin::store::TargetOfTemporaryName(fileName);
    // A glossary's own name before ".dll".
    return target.size() > kGlossary.size() && target.ends_with(kGlossary);
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder)
{
    std::vector<std::string> removed;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return removed;
    std::vector<fs::path> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (IsGlossaryTemporaryName(it->path().filename().string()))
            candidates.push_back(it->path());
    }
    for (const fs::path& path : candidates) {
        std::error_code statError;
        const fs::file_status status = fs::symlink_status(path, statError);
        if (statError || !fs::is_regular_file(status))
            continue;
        if (quorlin::store::RemoveAbandonedTemporary(path.string()))
            removed.push_back(path.filename().string());
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

} // namespace quorlin::update
