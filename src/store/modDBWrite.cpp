// The write members of modDB. This build has no writer yet: every write
// is refused with an Unsupported error and no batch ever opens.
#include "modDB.h"
#include "modDBImpl.h"

namespace modDB {

namespace {
[[noreturn]] void NoWriter(const std::string& path)
{
    throw StoreError(ErrorKind::Unsupported, path, "Writing glossary files is not available in this build");
}
} // namespace

void Recordset::AddNew() { NoWriter(impl_ ? impl_->path : std::string()); }
void Recordset::SetField(std::string_view, std::optional<std::string>) { NoWriter(impl_ ? impl_->path : std::string()); }
void Recordset::Update() { NoWriter(impl_ ? impl_->path : std::string()); }

void BeginBatch() { NoWriter(std::string()); }
bool BatchOpen() noexcept { return false; }
std::vector<BatchFailure> CommitBatch() { return {}; }
void AbandonBatch() noexcept {}

} // namespace modDB
