#pragma once
// A temporary application folder with glossary files made through the store,
// for the tests of the Qt Core logic and of the widgets alike.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "TestSupport.h"

namespace quorlin::test {

// The password the test glossary files carry.
std::string TestPassword();

// A temporary application folder: the catalogue pt.dll, glossary files and
// the build settings of a run, made active for the store by Activate().
class AppFolder {
public:
    AppFolder();
    const std::filesystem::path& path() const { return dir_.path(); }
    QString qpath() const;

    // The catalogue: one row per name, in order; nullopt is a null name.
    void WriteCatalogue(const std::vector<std::optional<std::string>>& names);
    // A glossary file named `fileStem`.dll whose rows give these terms, in
    // order; each row's link is an address made from the term.
    void WriteGlossary(const std::string& fileStem, const std::vector<std::string>& terms);
    // A glossary with explicit rows (Key, Link); nullopt is a null field.
    void WriteGlossaryRows(const std::string& fileStem,
                           const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>& rows);
    // A file of arbitrary bytes (a damaged or foreign file).
    void WriteRaw(const std::string& fileName, const std::string& bytes);
    void Remove(const std::string& fileName);

    // A catalogue plus one glossary per name (file: the name lower-cased).
    void WriteSet(const std::vector<std::pair<std::string, std::vector<std::string>>>& glossaries);

    // Makes the folder the store's application folder, with the test password
    // and the given site page base.
    void Activate(const std::string& sitePageBase = "http://quorlin.example/quorlin/ssd.php") const;

private:
    TempDir dir_;
};

} // namespace quorlin::test
