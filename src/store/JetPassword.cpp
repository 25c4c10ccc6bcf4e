#include "JetPassword.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "JetFormat.h"
#include "JetText.h"
#include "StoreError.h"

namespace quorlin::store {

namespace {

// Page 0 as it lies on disk (at most one Jet 4 page; a Jet 3 page is shorter).
std::vector<std::uint8_t> ReadFirstPage(int fd, const std::string& path)
{
    std::vector<std::uint8_t> page(4096);
    std::size_t got = 0;
    while (got < page.size()) {
        const ssize_t n = ::pread(fd, page.data() + got, page.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreError(ErrorKind::Io, path, "Cannot read " + path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    page.resize(got);
    return page;
}

} // namespace

bool DatabasePasswordIs(const std::string& path, std::string_view password)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw StoreError(ErrorKind::MissingFile, path, "The file does not exist: " + path);
        throw StoreError(ErrorKind::Io, path, "Cannot open " + path + ": " + std::strerror(error));
    }
    std::vector<std::uint8_t> first;
    try {
        first = ReadFirstPage(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return jet::PasswordMatches(jet::DecodeHeader(first, path), password);
}

WriteReport ChangeDatabasePassword(const std::string& path, std::string_view oldPassword,
                                   std::string_view newPassword)
{
    if (writer::Utf16Length(newPassword) > 20)
        throw StoreError(ErrorKind::Unsupported, path, "A database password may have at most 20 characters");
    WriteLock lock = WriteLock::Acquire(path);
    if (!lock.held())
        throw StoreError(ErrorKind::MissingFile, path, "The file does not exist: " + path);
    const FileStamp expected = StampOfFile(lock.path());
    const std::vector<std::uint8_t> first = ReadFirstPage(lock.fd(), path);
    jet::Header header = jet::DecodeHeader(first, path);
    if (!jet::PasswordMatches(header, oldPassword))
        throw StoreError(ErrorKind::WrongPassword, path, "The database password does not match: " + path);

    std::vector<std::uint8_t>& page = header.decoded;
    if (header.version == JetVersion::Jet4) {
        std::vector<std::uint8_t> plain(jet::header::Jet4PasswordLength, 0);
        const auto ucs = writer::EncodeText(JetVersion::Jet4, header.codePage, false, newPassword, path);
        std::copy_n(ucs.begin(), std::min(ucs.size(), plain.size()), plain.begin());
        const auto mask = jet::Jet4PasswordMask(header.creationDate);
        for (std::size_t i = 0; i < plain.size(); ++i)
            page[jet::header::Password + i] = plain[i] ^ mask[i % 4];
    } else {
        const auto bytes = writer::EncodeText(JetVersion::Jet3, header.codePage, false, newPassword, path);
        if (bytes.size() > jet::header::Jet3PasswordLength)
            throw StoreError(ErrorKind::Unsupported, path, "A database password may have at most 20 characters");
        std::fill_n(page.begin() + jet::header::Password, jet::header::Jet3PasswordLength, std::uint8_t{0});
        std::copy(bytes.begin(), bytes.end(), page.begin() + jet::header::Password);
    }
    jet::ApplyHeaderCipher(header.version, page);
    return WritePagesAtomically(path, lock, expected, expected.size, {PageWrite{0, page}});
}

} // namespace quorlin::store
