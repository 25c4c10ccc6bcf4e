#include "JetFormat.h"

#include "DateText.h"
#include "GlossaryText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quorlin::store::jet {

namespace {

// Marks a Layout position that the format version does not have. ReadColumnDescriptors tests for
// it before reading the field.
constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

// The values are positional, so their order must follow the members of Layout exactly. A member
// added or moved there has to be added or moved in both tables.
constexpr Layout Jet3Layout{
    2048,
    8, 10,
    8, 12, 16, 20, 21, 23, 25, 27, 31, 35, 39, 43,
    8, 4,
    18, 0, 1, 3, 5, 9, 10, 13, None, 14, 16,
    39, 20,
    128,
    2012,
    2032,
};

// Same member order as the Jet 3 table. Here each descriptor field has a real position, so None
// does not occur.
constexpr Layout Jet4Layout{
    4096,
    12, 14,
    8, 16, 20, 40, 41, 43, 45, 47, 51, 55, 59, 63,
    12, 4,
    25, 0, 5, 7, 9, 11, 12, 15, 16, 21, 23,
    52, 28,
    64,
    4060,
    4076,
};

// Windows-1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// On a data page the word at byte 4 is the number of the owning table's definition page. On a
// definition page the same word links to the next page instead, so check the page type first.
std::uint32_t PageOwner(ByteView page) { return U32(page.data() + 4); }

// The bounds of one slot, or Damaged. A deleted slot may have empty bounds.
RowSlot SlotOf(const Pages& pages, ByteView p, std::uint32_t pageNumber, unsigned index)
{
    // Row data fills a page from the end towards the slot table, so a slot stores a start and
    // takes its end from the slot before it. With starts 4000 and 3900 on a 4096-byte page, row 0
    // is 4000..4096 and row 1 is 3900..4000.
    const Layout& lay = pages.layout();
    const std::size_t size = p.size();
    const unsigned rows = U16(p.data() + lay.dataRowCount);
    // Proves that the whole slot table lies in the page, which makes the two slot reads below fall
    // inside it.
    if (index >= rows || lay.dataFirstOffset + 2 * std::size_t{rows} > size)
        pages.Damaged("row " + std::to_string(index) + " of page " + std::to_string(pageNumber) + " does not exist");
    // One 16-bit word carries both the row's start and its flags; the mask separates them.
    const std::uint16_t raw = U16(p.data() + lay.dataFirstOffset + 2 * index);
    RowSlot slot;
    slot.flags = raw & static_cast<std::uint16_t>(~rowflag::OffsetMask);
    slot.start = raw & rowflag::OffsetMask;
    slot.end = index == 0 ? static_cast<std::uint16_t>(size)
                          : static_cast<std::uint16_t>(U16(p.data() + lay.dataFirstOffset + 2 * (index - 1)) & rowflag::OffsetMask);
    // Row bytes may not begin inside the slot table itself.
    const std::size_t tableEnd = lay.dataFirstOffset + 2 * std::size_t{rows};
    const bool sane = slot.start >= tableEnd && slot.start <= slot.end && slot.end <= size;
    if (!sane) {
        // Bad bounds on a deleted slot are tolerated and replaced by an empty range, because no
        // row is read from it. On a live slot they are damage.
        if (slot.deleted()) {
            slot.start = slot.end = 0;
        } else {
            pages.Damaged("row " + std::to_string(index) + " of page " + std::to_string(pageNumber) + " lies out of bounds");
        }
    }
    return slot;
}

ByteView DataPage(const Pages& pages, std::uint32_t pageNumber, Bytes* scratch = nullptr)
{
    // Without scratch the view lies in memory that Pages holds on to. With scratch it may lie in
    // that buffer, and the next read into the same buffer overwrites it.
    ByteView p = scratch ? pages.pageInto(pageNumber, *scratch) : pages.page(pageNumber);
    if (p[0] != PageData)
        pages.Damaged("page " + std::to_string(pageNumber) + " is not a data page");
    return p;
}

void AppendHex(ByteView bytes, std::string& out)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    for (std::uint8_t b : bytes) {
        out[at++] = Digits[b >> 4];
        out[at++] = Digits[b & 0xF];
    }
}

// Writes an unsigned magnitude with `scale` decimals, trailing zeros (and a
// bare point) dropped.
template <typename U>
void AppendScaled(bool negative, U magnitude, int scale, std::string& out)
{
    // Digits are produced lowest first. For magnitude 5000 and scale 4 they are 0, 0, 0, 5;
    // padding adds a leading 0, firstKept moves to 3, and the result is 0.5. A 128-bit value has
    // at most 39 digits, so the limit of 60 cuts nothing off.
    char digits[64];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0 && n < 60);
    // Pads until there is one digit more than the scale, so that at least one digit stands before
    // the point. The scale must stay below 64 to fit the buffer.
    while (n <= scale)
        digits[n++] = '0';
    int firstKept = 0;   // lowest decimal digit kept
    while (firstKept < scale && digits[firstKept] == '0')
        ++firstKept;
    // Keeps a negative zero from printing as -0.
    bool allZero = true;
    for (int i = firstKept; i < n; ++i)
        allZero = allZero && digits[i] == '0';
    if (negative && !allZero)
        out.push_back('-');
    for (int i = n - 1; i >= scale; --i)
        out.push_back(digits[i]);
    if (firstKept < scale) {
        out.push_back('.');
        for (int i = scale - 1; i >= firstKept; --i)
            out.push_back(digits[i]);
    }
}

template <typename T>
void AppendNumber(T value, std::string& out)
{
    char buffer[64];
    // to_chars ignores the locale, and for floating point it writes the shortest text that reads
    // back as the same value of type T. The type passed in therefore matters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendDate(double value, std::string& out)
{
    if (!AppendDateText(value, out))
        AppendNumber(value, out);
}

void AppendGuid(const std::uint8_t* g, std::string& out)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto hex = [&](std::uint8_t b) {
        out.push_back(Digits[b >> 4]);
        out.push_back(Digits[b & 0xF]);
    };
    out.push_back('{');
    // The first three groups are stored low byte first and are therefore printed backwards; the
    // last eight bytes are printed in stored order.
    for (int i = 3; i >= 0; --i) hex(g[i]);
    out.push_back('-');
    hex(g[5]); hex(g[4]);
    out.push_back('-');
    hex(g[7]); hex(g[6]);
    out.push_back('-');
    hex(g[8]); hex(g[9]);
    out.push_back('-');
    for (int i = 10; i < 16; ++i) hex(g[i]);
    out.push_back('}');
}

// __extension__ lets the compiler accept the non-standard 128-bit type without a pedantic warning.
__extension__ typedef unsigned __int128 Uint128;

void AppendNumeric(const std::uint8_t* p, int scale, std::string& out)
{
    // The field is a sign byte followed by a 128-bit magnitude in four words, the most significant
    // word first. Reading the sixteen bytes as one number in a single byte order would be wrong.
    const bool negative = (p[0] & 0x80) != 0;
    const std::uint8_t* b = p + 1;
    Uint128 v = U32(b);
    v = (v << 32) | U32(b + 4);
    v = (v << 32) | U32(b + 8);
    v = (v << 32) | U32(b + 12);
    // The scale comes from the column descriptor. Clamping it keeps the padding in AppendScaled
    // inside its digit buffer.
    AppendScaled(negative, v, std::clamp(scale, 0, 28), out);
}

} // namespace

// ---- Ciphers ----------------------------------------------------------------

void Rc4Apply(ByteView key, std::span<std::uint8_t> data) noexcept
{
    // An empty key leaves the data as it is, and returning here avoids a remainder by zero in the
    // key schedule.
    if (key.empty())
        return;
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % key.size()]);
        std::swap(s[i], s[j]);
    }
    // The state is rebuilt on each call, so a given key yields the same stream from its start.
    // Since the stream is XORed in, one call enciphers and a second one with the same key undoes
    // it.
    std::uint8_t x = 0, y = 0;
    for (std::uint8_t& byte : data) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + s[x]);
        std::swap(s[x], s[y]);
        byte ^= s[static_cast<std::uint8_t>(s[x] + s[y])];
    }
}

void ApplyPageCipher(std::uint32_t dbKey, std::uint32_t pageNumber, std::span<std::uint8_t> page) noexcept
{
    // Mixing in the page number gives each page its own key, so a page must be deciphered under
    // its own number and from its first byte.
    const std::uint32_t k = dbKey ^ pageNumber;
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    Rc4Apply(key, page);
}

void ApplyHeaderCipher(JetVersion version, std::span<std::uint8_t> page0) noexcept
{
    const std::size_t length = version == JetVersion::Jet3 ? header::Jet3EncodedLength : header::Jet4EncodedLength;
    // Only the encoded stretch of page 0 is changed. Input too short to contain it is left
    // untouched, not partly deciphered.
    if (page0.size() < header::EncodedStart + length)
        return;
    Rc4Apply(HeaderKey, page0.subspan(header::EncodedStart, length));
}

std::array<std::uint8_t, 4> Jet4PasswordMask(double creationDate) noexcept
{
    std::int32_t whole = 0;
    // Converting a double outside the int32 range, or one that is not finite, is undefined in C++.
    // Such a date yields a mask of zeros instead.
    if (std::isfinite(creationDate) && creationDate > -2147483648.0 && creationDate < 2147483648.0)
        whole = static_cast<std::int32_t>(creationDate);
    // The fraction of the day plays no part. A date of 38000.75 gives 38000, which is 0x9470, and
    // so the mask 70 94 00 00.
    const auto u = static_cast<std::uint32_t>(whole);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

// ---- Header -----------------------------------------------------------------

// One table of column sizes: what a column descriptor declares for each type
// of a fixed size, as Access writes it. A Boolean declares one byte but lives
// in the null mask; a Numeric declares its 17 bytes whether or not the
// column is flagged fixed.
int DeclaredFixedLength(int type) noexcept
{
    switch (type) {
    case TypeBoolean: return 1;
    case TypeByte: return 1;
    case TypeInt16: return 2;
    case TypeInt32: return 4;
    case TypeMoney: return 8;
    case TypeFloat: return 4;
    case TypeDouble: return 8;
    case TypeDateTime: return 8;
    case TypeGuid: return 16;
    case TypeNumeric: return 17;
    default: return 0;
    }
}

std::size_t FixedFieldBytes(const ColumnDef& column) noexcept
{
    if (column.type == TypeBoolean)
        return 0;
    const int declared = DeclaredFixedLength(column.type);
    return static_cast<std::size_t>(declared > 0 ? declared : std::max(column.length, 0));
}

namespace {

// The stored password, decoded to its plain bytes (code page or UCS-2LE),
// zero after the first NUL character.
std::vector<std::uint8_t> StoredPassword(const Header& h)
{
    const bool jet4 = h.version == JetVersion::Jet4;
    const std::size_t length = jet4 ? header::Jet4PasswordLength : header::Jet3PasswordLength;
    std::vector<std::uint8_t> pw(h.decoded.begin() + header::Password, h.decoded.begin() + header::Password + length);
    // Jet 4 hides the password a second time, under the creation date, so h.creationDate must
    // already be filled in. The four mask bytes repeat along the field.
    if (jet4) {
        const auto mask = Jet4PasswordMask(h.creationDate);
        for (std::size_t i = 0; i < pw.size(); ++i)
            pw[i] ^= mask[i % 4];
        // A UCS-2 text ends at a pair of zero bytes; one zero byte is just the upper half of an
        // ASCII character. Clearing what follows the end lets callers compare or test the full
        // width without regard to leftover bytes.
        bool ended = false;
        for (std::size_t i = 0; i + 1 < pw.size(); i += 2) {
            ended = ended || (pw[i] == 0 && pw[i + 1] == 0);
            if (ended)
                pw[i] = pw[i + 1] = 0;
        }
    } else {
        bool ended = false;
        for (auto& b : pw) {
            ended = ended || b == 0;
            if (ended)
                b = 0;
        }
    }
    return pw;
}

} // namespace

Header DecodeHeader(ByteView file, const std::string& path)
{
    static constexpr char Jet[] = "Standard Jet DB";
    static constexpr char Ace[] = "Standard ACE DB";
    static constexpr char Msisam[] = "MSISAM Database";
    auto has = [&](const char* text) {
        // Compares the 15 characters without the terminating zero, after checking that the file is
        // long enough to hold them.
        return file.size() >= header::Engine + 15 && std::memcmp(file.data() + header::Engine, text, 15) == 0;
    };
    const bool magic = file.size() >= 4 && file[0] == 0 && file[1] == 1 && file[2] == 0 && file[3] == 0;
    // The two related formats are tested before the Jet name so that they are reported as
    // unsupported, and not as files that are no database.
    if (magic && has(Ace))
        throw StoreError(ErrorKind::Unsupported, path, "The file is an ACE (Access 2007 or later) database, which is not supported: " + path);
    if (magic && has(Msisam))
        throw StoreError(ErrorKind::Unsupported, path, "The file is an MSISAM database, which is not supported: " + path);
    if (!magic || !has(Jet))
        throw StoreError(ErrorKind::NotDatabase, path, "The file is not a Jet database: " + path);
    // The version byte must exist before the switch reads it. The page size is unknown until then,
    // which is why the test for a whole page comes later.
    if (file.size() <= header::Version)
        throw StoreError(ErrorKind::Damaged, path, "The database is cut short in its header: " + path);
    Header h;
    switch (file[header::Version]) {
    case 0: h.version = JetVersion::Jet3; h.pageSize = 2048; break;
    case 1: h.version = JetVersion::Jet4; h.pageSize = 4096; break;
    default:
        throw StoreError(ErrorKind::Unsupported, path,
                         "The database format version " + std::to_string(file[header::Version]) + " is not supported: " + path);
    }
    if (file.size() < static_cast<std::size_t>(h.pageSize))
        throw StoreError(ErrorKind::Damaged, path, "The database is shorter than one page: " + path);
    // A private copy of the first page, since the header cipher works in place and the input is
    // read-only. Pages later serves this copy as page 0.
    h.decoded.assign(file.begin(), file.begin() + h.pageSize);
    // Must come before the fields below are read, because they are taken from the deciphered copy.
    ApplyHeaderCipher(h.version, h.decoded);
    const std::uint8_t* d = h.decoded.data();
    h.codePage = U16(d + header::CodePage);
    h.dbKey = U32(d + header::DbKey);
    if (h.version == JetVersion::Jet4) {
        h.sortOrder = U32(d + header::Jet4SortOrder);
        h.creationDate = F64(d + header::Jet4CreationDate);
    } else {
        h.sortOrder = U16(d + header::Jet3SortOrder);
    }
    // Comes last because StoredPassword needs the version, the deciphered page and, for Jet 4, the
    // creation date.
    const auto stored = StoredPassword(h);
    h.hasPassword = std::any_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b != 0; });
    return h;
}

bool PasswordMatches(const Header& h, std::string_view password) noexcept
{
    std::vector<std::uint8_t> stored;
    // The function is noexcept, so a failed allocation in StoredPassword is turned into a mismatch
    // here.
    try {
        stored = StoredPassword(h);
    } catch (...) {
        return false;
    }
    // Encode the candidate the way the file stores it.
    std::vector<std::uint8_t> candidate(stored.size(), 0);
    // Drops to false when a character cannot be stored or the text is too long. Without it, a
    // truncated or altered candidate could equal the stored bytes.
    bool fits = true;
    std::size_t n = 0;
    const bool jet4 = h.version == JetVersion::Jet4;
    for (std::size_t i = 0; i < password.size();) {
        const auto c = static_cast<unsigned char>(password[i]);
        std::uint32_t cp;
        std::size_t len;
        // The lead byte alone decides how many bytes the UTF-8 character takes; the bytes after it
        // are not checked for their form.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        // Continuation bytes add six bits each. Those missing at the end of the input count as
        // zero bits, so nothing is read past the end.
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (i + k < password.size() ? static_cast<unsigned char>(password[i + k]) & 0x3F : 0);
        i += len;
        // A zero character would end the stored password early and make the rest of the candidate
        // invisible, so it rules out a match.
        if (cp == 0)
            fits = false;
        if (jet4) {
            // Characters above U+FFFF take two code units. For U+1F600, v is 0xF600, which gives
            // 0xD83D and 0xDE00.
            if (cp > 0xFFFF) {
                const std::uint32_t v = cp - 0x10000;
                const std::uint16_t units[2] = {static_cast<std::uint16_t>(0xD800 + (v >> 10)),
                                                static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF))};
                for (std::uint16_t u : units) {
                    if (n + 2 <= candidate.size()) { candidate[n] = u & 0xFF; candidate[n + 1] = u >> 8; }
                    else fits = false;
                    n += 2;
                }
            } else {
                if (n + 2 <= candidate.size()) { candidate[n] = cp & 0xFF; candidate[n + 1] = static_cast<std::uint8_t>(cp >> 8); }
                else fits = false;
                n += 2;
            }
        } else {
            int byte = -1;
            // ASCII and 0xA0..0xFF have the same numbers in Windows-1252 and Unicode. Others are
            // looked up in the table; U+20AC, at index 0, becomes byte 0x80.
            if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                byte = static_cast<int>(cp);
            } else {
                for (int k = 0; k < 32; ++k)
                    if (Cp1252High[k] == cp)
                        byte = 0x80 + k;
            }
            if (byte < 0)
                fits = false;
            if (n < candidate.size()) candidate[n] = static_cast<std::uint8_t>(byte < 0 ? 0 : byte);
            else fits = false;
            n += 1;
        }
    }
    // Differences are gathered over the whole field without stopping at the first. A candidate
    // shorter than the field leaves zeros that meet the cleared tail of the stored password.
    std::uint8_t diff = fits ? 0 : 1;
    for (std::size_t i = 0; i < stored.size(); ++i)
        diff |= static_cast<std::uint8_t>(stored[i] ^ candidate[i]);
    return diff == 0;
}

const Layout& LayoutOf(JetVersion version) noexcept
{
    // Both layouts are constants that live as long as the program, so Pages can keep a plain
    // pointer to the result.
    return version == JetVersion::Jet3 ? Jet3Layout : Jet4Layout;
}

// ---- Pages ------------------------------------------------------------------

struct Pages::Kept {
    // Guards the map in lookups, insertions and removals. The bytes of a filled page are not
    // changed afterwards, so readers use them without the lock.
    mutable std::mutex mutex;
    // Each page has its own heap buffer, so a view given out stays valid when the map grows and
    // rehashes.
    std::unordered_map<std::uint32_t, std::unique_ptr<std::uint8_t[]>> pages;
};

Pages::Pages(std::string path, std::shared_ptr<const Bytes> file)
    : path_(std::move(path)), bytes_(std::move(file)), kept_(std::make_unique<Kept>())
{
    if (!bytes_)
        throw StoreError(ErrorKind::Io, path_, "No data for " + path_);
    Init(*bytes_, bytes_->size());
}

// Members are initialised in the order of their declaration, so path_ must be declared before
// disk_, whose initialiser moves out of file.
Pages::Pages(std::shared_ptr<const DiskFile> file)
    : path_(file ? file->path() : std::string()), disk_(std::move(file)), kept_(std::make_unique<Kept>())
{
    if (!disk_)
        throw StoreError(ErrorKind::Io, path_, "No file for " + path_);
    // Enough of the start for either page size; DecodeHeader checks the rest.
    Bytes start(static_cast<std::size_t>(std::min<std::uint64_t>(disk_->size(), 4096)));
    if (!disk_->ReadAt(0, start))
        throw StoreError(ErrorKind::Damaged, path_, "The database was cut short while it was read: " + path_);
    Init(start, disk_->size());
}

Pages::Pages(const Pages& base, std::uint32_t count, std::function<const std::uint8_t*(std::uint32_t)> changed)
    : path_(base.path_), disk_(base.disk_), base_(&base), changed_(std::move(changed)), header_(base.header_),
      layout_(base.layout_), count_(count), kept_(std::make_unique<Kept>())
{
}

Pages::~Pages() = default;

// The header has to be decoded first, because the page size and the layout follow from it. Both
// constructors end here, and count_ is the bound that later page reads are checked against.
void Pages::Init(ByteView start, std::uint64_t fileSize)
{
    header_ = DecodeHeader(start, path_);
    layout_ = &LayoutOf(header_.version);
    // A partial page at the end is not counted: 10000 bytes at 4096 per page make two pages.
    const std::uint64_t pages = fileSize / pageSize();
    if (pages > 0x00FFFFFF)
        throw StoreError(ErrorKind::Unsupported, path_, "The database is too large: " + path_);
    count_ = static_cast<std::uint32_t>(pages);
}

void Pages::Load(std::uint32_t number, std::uint8_t* into) const
{
    const std::size_t size = pageSize();
    if (base_) {
        Bytes scratch;
        const ByteView v = base_->pageInto(number, scratch);
        std::memcpy(into, v.data(), size);
        return;
    }
    const std::uint64_t offset = std::uint64_t{number} * size;
    if (bytes_)
        std::memcpy(into, bytes_->data() + offset, size);
    else if (!disk_->ReadAt(offset, {into, size}))
        Damaged("page " + std::to_string(number) + " was cut off the end of the file while it was read");
    if (header_.dbKey != 0)
        ApplyPageCipher(header_.dbKey, number, {into, size});
}

std::optional<ByteView> Pages::readyPage(std::uint32_t number) const
{
    if (number >= count_)
        Damaged("page " + std::to_string(number) + " lies beyond the end of the file");
    if (base_) {
        if (const std::uint8_t* held = changed_(number))
            return ByteView{held, pageSize()};
        return base_->readyPage(number);
    }
    if (number == 0)
        return header_.decoded;
    if (bytes_ && header_.dbKey == 0)
        return ByteView{bytes_->data() + std::size_t{number} * pageSize(), pageSize()};
    return std::nullopt;
}

// Loads a page once and keeps it, so the view lasts as long as this object. Memory use grows with
// the number of different pages asked for; pageInto is the choice for passing over many pages.
ByteView Pages::page(std::uint32_t number) const
{
    if (const auto ready = readyPage(number))
        return *ready;
    const std::size_t size = pageSize();
    // Held during the load as well, so two threads that want the same page do not both read it.
    // The price is that other threads wait for that read.
    std::lock_guard lock(kept_->mutex);
    auto& slot = kept_->pages[number];
    if (!slot) {
        auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        try {
            Load(number, buffer.get());
        } catch (...) {
            // The lookup has already put an empty entry in the map. Removing it keeps keptBytes
            // right and lets pageInto rely on each entry having a buffer.
            kept_->pages.erase(number);
            throw;
        }
        slot = std::move(buffer);
    }
    return {slot.get(), size};
}

ByteView Pages::pageInto(std::uint32_t number, Bytes& scratch) const
{
    if (const auto ready = readyPage(number))
        return *ready;
    const std::size_t size = pageSize();
    {
        // The lock covers the lookup alone. A filled entry is not removed, so the view remains
        // good after the lock is released.
        std::lock_guard lock(kept_->mutex);
        const auto it = kept_->pages.find(number);
        if (it != kept_->pages.end())
            return {it->second.get(), size};
    }
    // The page is not added to the kept ones. The result may lie in scratch or elsewhere, so
    // callers must use the returned view and not scratch itself.
    scratch.resize(size);
    Load(number, scratch.data());
    return scratch;
}

ByteView Pages::runInto(std::uint32_t first, std::uint32_t count, Bytes& scratch) const
{
    if (first == 0 || count == 0 || first >= count_ || count > count_ - first)
        Damaged("pages " + std::to_string(first) + " to " + std::to_string(std::uint64_t{first} + count - 1) +
                " do not lie in the file");
    const std::size_t size = pageSize();
    if (base_) {
        bool anyChanged = false;
        for (std::uint32_t i = 0; i < count && !anyChanged; ++i)
            anyChanged = changed_(first + i) != nullptr;
        if (!anyChanged)
            return base_->runInto(first, count, scratch);
        scratch.resize(std::size_t{count} * size);
        Bytes one;
        for (std::uint32_t i = 0; i < count; ++i) {
            const ByteView v = pageInto(first + i, one);
            std::memcpy(scratch.data() + std::size_t{i} * size, v.data(), size);
        }
        return scratch;
    }
    if (bytes_ && header_.dbKey == 0)
        return ByteView{bytes_->data() + std::size_t{first} * size, std::size_t{count} * size};
    scratch.resize(std::size_t{count} * size);
    const std::uint64_t offset = std::uint64_t{first} * size;
    if (bytes_)
        std::memcpy(scratch.data(), bytes_->data() + offset, scratch.size());
    else if (!disk_->ReadAt(offset, scratch))
        Damaged("pages " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                " were cut off the end of the file while they were read");
    if (header_.dbKey != 0)
        for (std::uint32_t i = 0; i < count; ++i)
            ApplyPageCipher(header_.dbKey, first + i, {scratch.data() + std::size_t{i} * size, size});
    return scratch;
}

std::size_t Pages::keptBytes() const noexcept
{
    std::lock_guard lock(kept_->mutex);
    // Pages served from the header copy or straight from the file's memory are not in the map and
    // do not count.
    return kept_->pages.size() * pageSize();
}

void Pages::Damaged(const std::string& what) const
{
    // Callers put checks before their reads and do not return after calling this, so it must keep
    // throwing.
    throw StoreError(ErrorKind::Damaged, path_, "The database is damaged (" + what + "): " + path_);
}

// ---- Rows -------------------------------------------------------------------

std::vector<RowSlot> ReadRowSlots(const Pages& pages, std::uint32_t pageNumber)
{
    ByteView p = DataPage(pages, pageNumber);
    const unsigned rows = U16(p.data() + pages.layout().dataRowCount);
    std::vector<RowSlot> slots;
    slots.reserve(rows);
    // Deleted rows stay in the list, so an index in it equals the row number within the page.
    for (unsigned i = 0; i < rows; ++i)
        slots.push_back(SlotOf(pages, p, pageNumber, i));
    return slots;
}

// Reads exactly the row named and does not follow an overflow pointer, whose four bytes would come
// back as the row. ResolveRow is the one that follows them.
ByteView RowAt(const Pages& pages, RowPointer where, Bytes* scratch)
{
    ByteView p = DataPage(pages, where.page, scratch);
    const RowSlot slot = SlotOf(pages, p, where.page, where.row);
    if (slot.deleted())
        pages.Damaged("row " + std::to_string(where.row) + " of page " + std::to_string(where.page) + " is deleted");
    return p.subspan(slot.start, slot.end - slot.start);
}

ByteView ResolveRow(const Pages& pages, RowPointer where, Bytes* scratch, std::uint32_t* owner)
{
    // The fixed number of hops ends a loop of pointers without remembering the rows visited.
    for (int hop = 0; hop < 8; ++hop) {
        ByteView p = DataPage(pages, where.page, scratch);
        // Overwritten at each hop, so the caller ends up with the owner of the page that holds the
        // final row, not of the one it started from.
        if (owner)
            *owner = PageOwner(p);
        const RowSlot slot = SlotOf(pages, p, where.page, where.row);
        if (slot.deleted())
            pages.Damaged("an overflow row points to a deleted row");
        ByteView row = p.subspan(slot.start, slot.end - slot.start);
        if (!slot.overflowPointer())
            return row;
        // The next pointer is copied out of the row before the following hop reads another page,
        // which may overwrite the scratch buffer this row lies in.
        if (row.size() < 4)
            pages.Damaged("an overflow row is too short");
        where = ReadRowPointer(row.data());
    }
    pages.Damaged("overflow rows form a chain that does not end");
}

// ---- Usage maps ---------------------------------------------------------------

UsageMap ReadUsageMap(const Pages& pages, RowPointer where)
{
    UsageMap map;
    map.where = where;
    ByteView row = RowAt(pages, where);
    if (row.empty())
        pages.Damaged("an empty usage map");
    map.type = row[0];
    if (map.type == 0) {
        if (row.size() < 5)
            pages.Damaged("a usage map is too short");
        map.startPage = U32(row.data() + 1);
        for (std::size_t i = 5; i < row.size(); ++i) {
            const std::uint8_t bits = row[i];
            if (bits == 0)
                continue;
            for (int b = 0; b < 8; ++b) {
                if ((bits & (1u << b)) == 0)
                    continue;
                const std::uint64_t page = std::uint64_t{map.startPage} + (i - 5) * 8 + static_cast<unsigned>(b);
                if (page <= 0xFFFFFFFFu)
                    map.pages.push_back(static_cast<std::uint32_t>(page));
            }
        }
    } else if (map.type == 1) {
        const std::size_t bitsPerPage = (pages.pageSize() - 4) * 8;
        for (std::size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k) {
            const std::uint32_t mapPage = U32(row.data() + 1 + 4 * k);
            map.mapPages.push_back(mapPage);
            // Slots that are not a positive page number hold no map page.
            if (static_cast<std::int32_t>(mapPage) <= 0)
                continue;
            ByteView mp = pages.page(mapPage);
            if (mp[0] != PageUsageMap)
                pages.Damaged("page " + std::to_string(mapPage) + " is not a usage map page");
            for (std::size_t i = 4; i < mp.size(); ++i) {
                const std::uint8_t bits = mp[i];
                if (bits == 0)
                    continue;
                for (int b = 0; b < 8; ++b) {
                    if ((bits & (1u << b)) == 0)
                        continue;
                    const std::uint64_t page = k * bitsPerPage + (i - 4) * 8 + static_cast<unsigned>(b);
                    if (page <= 0xFFFFFFFFu)
                        map.pages.push_back(static_cast<std::uint32_t>(page));
                }
            }
        }
    } else {
        pages.Damaged("a usage map of unknown type " + std::to_string(map.type));
    }
    return map;
}

// ---- Table definitions ------------------------------------------------------

std::pair<std::uint32_t, std::size_t> TableDef::Locate(std::size_t offset, std::size_t pageSize) const
{
    // Turns an offset in the joined definition bytes back into a page and a place on it. It must
    // mirror JoinDefinitionPages: the first page counts whole, later ones without their first 8
    // bytes.
    if (offset < pageSize || pages.size() < 2)
        return {pages.empty() ? tdefPage : pages[0], offset};
    const std::size_t rest = offset - pageSize;
    const std::size_t perPage = pageSize - 8;
    // For 4096-byte pages, offset 5000 leaves 904 past the first page. That is less than the 4088
    // bytes a continuation page adds, so the answer is page index 1, byte 912.
    const std::size_t index = 1 + rest / perPage;
    // An offset past the joined bytes gives the last page and a position just after its final
    // byte, not an index out of range.
    if (index >= pages.size())
        return {pages.back(), pageSize};
    return {pages[index], 8 + rest % perPage};
}

namespace {

[[noreturn]] void DefinitionCutShort(const Pages& pages, const TableDef& def, const char* what)
{
    pages.Damaged("the table definition on page " + std::to_string(def.tdefPage) + " is cut short in its " + what);
}

// Damaged unless the definition's bytes reach `end`.
void NeedDefinitionBytes(const Pages& pages, const TableDef& def, std::size_t end, const char* what)
{
    if (end > def.bytes.size())
        DefinitionCutShort(pages, def, what);
}

// The length prefix of a name in the definition (two bytes in Jet 4, one in
// Jet 3) at `pos`; moves `pos` past it. False when the bytes end first.
bool TakeNameLength(const Pages& pages, const TableDef& def, std::size_t& pos, std::size_t& length)
{
    // The prefix size follows the version, and the check comes before the read. On failure pos
    // stays where it was, and the caller decides whether that is damage.
    const std::size_t prefix = pages.version() == JetVersion::Jet4 ? 2 : 1;
    if (pos + prefix > def.bytes.size())
        return false;
    length = prefix == 2 ? U16(def.bytes.data() + pos) : def.bytes[pos];
    pos += prefix;
    return true;
}

// The definition's pages joined into def.bytes: the first page whole, then
// each continuation page from byte 8, following the chain at byte 4.
void JoinDefinitionPages(const Pages& pages, TableDef& def)
{
    const std::uint32_t tdefPage = def.tdefPage;
    ByteView first = pages.page(tdefPage);
    if (first[0] != PageTableDef)
        pages.Damaged("page " + std::to_string(tdefPage) + " is not a table definition");
    def.bytes.assign(first.begin(), first.end());
    def.pages.push_back(tdefPage);
    std::uint32_t next = U32(first.data() + 4);
    // The chain is followed by numbers found in the file, so visited pages are remembered; a page
    // met twice would otherwise make the definition grow without end.
    std::unordered_set<std::uint32_t> seen{tdefPage};
    while (next != 0) {
        if (!seen.insert(next).second || seen.size() > pages.count())
            pages.Damaged("the definition of table page " + std::to_string(tdefPage) + " loops");
        ByteView more = pages.page(next);
        if (more[0] != PageTableDef)
            pages.Damaged("page " + std::to_string(next) + " continues a table definition but is not one");
        // The 8-byte page header is left out so that fields crossing a page boundary become
        // contiguous. Locate relies on the same 8 bytes.
        def.bytes.insert(def.bytes.end(), more.begin() + 8, more.end());
        def.pages.push_back(next);
        next = U32(more.data() + 4);
    }
}

// The fixed block at the start: counts, row count, next autonumber, the
// two page maps, and the offsets of the fields an appender rewrites.
void ReadDefinitionBlock(const Pages& pages, TableDef& def)
{
    const Layout& lay = pages.layout();
    // One check for the whole block covers the fixed-position reads below, provided each field in
    // Layout ends before tdefBlockEnd.
    NeedDefinitionBytes(pages, def, lay.tdefBlockEnd, "header");
    const std::uint8_t* d = def.bytes.data();
    def.length = U32(d + lay.tdefLength);
    def.rowCount = U32(d + lay.tdefRowCount);
    def.nextAutonumber = U32(d + lay.tdefAutonumber);
    def.tableType = d[lay.tdefType];
    def.maxColumns = U16(d + lay.tdefMaxColumns);
    def.varColumnCount = U16(d + lay.tdefVarColumns);
    def.columnCount = U16(d + lay.tdefColumns);
    const std::uint32_t logical = U32(d + lay.tdefLogicalIndexes);
    const std::uint32_t physical = U32(d + lay.tdefPhysicalIndexes);
    // Bounds the counts before they are cast to int and before later steps loop over them or size
    // vectors with them.
    if (logical > 1000 || physical > 1000 || def.columnCount > 4096)
        pages.Damaged("the table definition on page " + std::to_string(def.tdefPage) + " has impossible counts");
    def.logicalIndexCount = static_cast<int>(logical);
    def.physicalIndexCount = static_cast<int>(physical);
    def.ownedMap = ReadRowPointer(d + lay.tdefOwnedMap);
    def.freeMap = ReadRowPointer(d + lay.tdefFreeMap);
    // Offsets into the joined bytes, not into the file; Locate translates them when a page has to
    // be addressed.
    def.rowCountOffset = lay.tdefRowCount;
    def.autonumberOffset = lay.tdefAutonumber;
    def.ownedMapOffset = lay.tdefOwnedMap;
    def.freeMapOffset = lay.tdefFreeMap;
}

// One entry per physical index after the block; returns where the column
// descriptors start.
std::size_t ReadIndexEntries(const Pages& pages, TableDef& def)
{
    const Layout& lay = pages.layout();
    std::size_t pos = lay.tdefBlockEnd;
    for (int i = 0; i < def.physicalIndexCount; ++i) {
        // Nothing is read in this loop, it only computes positions. The check after it confirms
        // that the entries lie within the definition.
        def.indexUniqueCountOffsets.push_back(pos + lay.indexEntryUniqueCount);
        pos += lay.indexEntrySize;
    }
    NeedDefinitionBytes(pages, def, pos, "index list");
    return pos;
}

// The column descriptors from `pos`, in stored order; returns where the
// column names start.
std::size_t ReadColumnDescriptors(const Pages& pages, TableDef& def, std::size_t pos)
{
    const Layout& lay = pages.layout();
    const std::size_t count = static_cast<std::size_t>(def.columnCount);
    def.columnsOffset = pos;
    // Checked once for the full list, before the vector is sized and before any descriptor is
    // read.
    NeedDefinitionBytes(pages, def, pos + count * lay.columnSize, "column list");
    def.columns.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* c = def.bytes.data() + pos;
        ColumnDef& col = def.columns[i];
        col.descriptorOffset = pos;
        col.type = c[lay.colType];
        col.number = U16(c + lay.colNumber);
        col.varIndex = U16(c + lay.colVarIndex);
        col.rowNumber = U16(c + lay.colRowNumber);
        col.precision = c[lay.colPrecision];
        col.scale = c[lay.colScale];
        col.flags = c[lay.colFlags];
        // Jet 3 descriptors have no such byte, so the flags read as zero there.
        col.extFlags = lay.colExtFlags == None ? 0 : c[lay.colExtFlags];
        col.fixedOffset = U16(c + lay.colFixedOffset);
        col.length = U16(c + lay.colLength);
        pos += lay.columnSize;
    }
    return pos;
}

// One name per column, in descriptor order; returns where the index blocks start.
std::size_t ReadColumnNames(const Pages& pages, TableDef& def, std::size_t pos)
{
    def.namesOffset = pos;
    // Names carry no column number and pair with descriptors by position alone. The columns must
    // still be in stored order, so sorting waits until ReadTableDef has all the names.
    for (ColumnDef& column : def.columns) {
        std::size_t length = 0;
        if (!TakeNameLength(pages, def, pos, length))
            DefinitionCutShort(pages, def, "column names");
        NeedDefinitionBytes(pages, def, pos + length, "column names");
        ByteView name(def.bytes.data() + pos, length);
        if (pages.version() == JetVersion::Jet4)
            AppendJet4Text(name, column.name);
        else
            AppendCodePage(name, pages.header().codePage, column.name);
        pos += length;
    }
    def.indexBlocksOffset = pos;
    return pos;
}

// The trailer after the index blocks and the logical index names lists each
// long-value column's own usage maps. It is not needed to read rows, so a
// trailer that does not parse leaves def.memoMaps empty.
void ReadMemoMapTrailer(const Pages& pages, TableDef& def, std::size_t pos)
{
    const Layout& lay = pages.layout();
    const Bytes& b = def.bytes;
    // The index blocks are skipped by their sizes without being read. Each name after them has to
    // be stepped over, since its length is known only from its prefix.
    std::size_t t = pos + static_cast<std::size_t>(def.physicalIndexCount) * lay.physicalIndexSize +
                    static_cast<std::size_t>(def.logicalIndexCount) * lay.logicalIndexSize;
    for (int i = 0; i < def.logicalIndexCount; ++i) {
        std::size_t length = 0;
        if (!TakeNameLength(pages, def, t, length))
            return;
        t += length;
    }
    // Filled aside and moved into def at the end marker 0xFFFF, so a trailer that breaks off
    // leaves no partial list behind.
    std::vector<MemoMaps> maps;
    // Stops after more entries than there are columns, which means that the bytes are not a valid
    // trailer.
    while (t + 2 <= b.size() && maps.size() <= def.columns.size()) {
        const std::uint16_t number = U16(b.data() + t);
        if (number == 0xFFFF) {
            def.memoMaps = std::move(maps);
            return;
        }
        // An entry takes 10 bytes: a 2-byte column number and two 4-byte row pointers.
        if (t + 10 > b.size())
            return;
        maps.push_back({number, ReadRowPointer(b.data() + t + 2), ReadRowPointer(b.data() + t + 6)});
        t += 10;
    }
}

} // namespace

TableDef ReadTableDef(const Pages& pages, std::uint32_t tdefPage)
{
    TableDef def;
    def.tdefPage = tdefPage;
    // Each step starts where the one before it ended, so the order is fixed: joined pages, counts,
    // index entries, descriptors, names, trailer.
    JoinDefinitionPages(pages, def);
    ReadDefinitionBlock(pages, def);
    std::size_t pos = ReadIndexEntries(pages, def);
    pos = ReadColumnDescriptors(pages, def, pos);
    pos = ReadColumnNames(pages, def, pos);
    ReadMemoMapTrailer(pages, def, pos);
    // From here on the columns are ordered by number, and CrackRow fills its cells in this same
    // order. The stable sort leaves columns with equal numbers in stored order.
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const ColumnDef& a, const ColumnDef& c) { return a.number < c.number; });
    return def;
}

std::string TableLabel(const TableDef& def)
{
    return def.name.empty() ? "table page " + std::to_string(def.tdefPage) : "table " + def.name;
}

std::vector<std::uint32_t> ListedDataPages(const Pages& pages, const TableDef& def)
{
    // Checks that the page numbers lie in the file but does not read the pages. Whoever reads them
    // calls CheckDataPage.
    UsageMap map = ReadUsageMap(pages, def.ownedMap);
    for (std::uint32_t n : map.pages)
        if (n >= pages.count())
            pages.Damaged("the page map of " + TableLabel(def) + " names page " + std::to_string(n) +
                          ", beyond the end of the file");
    return std::move(map.pages);
}

void CheckDataPage(const Pages& pages, const TableDef& def, std::uint32_t number, ByteView page)
{
    if (page[0] != PageData || PageOwner(page) != def.tdefPage)
        pages.Damaged("page " + std::to_string(number) + ", listed in the page map of " + TableLabel(def) +
                      ", is not one of its data pages");
    // The row count must agree with the row offsets: the free space the page
    // records is what lies between the end of its offset table and its
    // lowest row. A count that is cut (a zeroed word) would otherwise hide
    // the rows past it.
    const Layout& lay = pages.layout();
    const std::size_t rows = U16(page.data() + lay.dataRowCount);
    const std::size_t tableEnd = lay.dataFirstOffset + 2 * rows;
    bool agrees = tableEnd <= page.size();
    if (agrees) {
        std::size_t lowest = page.size();
        for (std::size_t i = 0; i < rows; ++i)
            lowest = std::min<std::size_t>(lowest, U16(page.data() + lay.dataFirstOffset + 2 * i) & rowflag::OffsetMask);
        agrees = lowest >= tableEnd && U16(page.data() + 2) == lowest - tableEnd;
    }
    if (!agrees)
        pages.Damaged("the row count of page " + std::to_string(number) + " (" + std::to_string(rows) +
                      ") disagrees with its row offsets");
}

std::vector<std::uint32_t> TableDataPages(const Pages& pages, const TableDef& def)
{
    std::vector<std::uint32_t> result = ListedDataPages(pages, def);
    // One buffer serves all the pages, because each is checked and then no longer needed; the
    // result holds just their numbers.
    Bytes scratch;
    for (std::uint32_t n : result)
        CheckDataPage(pages, def, n, pages.pageInto(n, scratch));
    return result;
}

void CheckTableDataPages(const Pages& pages, const TableDef& def)
{
    const std::vector<std::uint32_t> listed = ListedDataPages(pages, def);
    const std::size_t size = pages.pageSize();
    const std::size_t most = std::max<std::size_t>((128 * 1024) / size, 1);
    Bytes scratch;
    for (std::size_t i = 0; i < listed.size();) {
        if (listed[i] == 0) {
            CheckDataPage(pages, def, 0, pages.pageInto(0, scratch));
            ++i;
            continue;
        }
        std::size_t count = 1;
        while (count < most && i + count < listed.size() && listed[i + count] == listed[i] + count)
            ++count;
        const ByteView run = pages.runInto(listed[i], static_cast<std::uint32_t>(count), scratch);
        for (std::size_t k = 0; k < count; ++k)
            CheckDataPage(pages, def, listed[i + k], run.subspan(k * size, size));
        i += count;
    }
}

// ---- Row cracking -----------------------------------------------------------

void CrackRow(const Pages& pages, const TableDef& def, ByteView row, std::vector<Cell>& cells)
{
    // From front to back a row holds its column count, fixed columns, variable data, the offset
    // table, the variable-column count and the null mask. The trailing parts are located from the
    // end, so the mask size must be known first.
    const std::size_t n = row.size();
    const std::uint8_t* r = row.data();
    const bool jet4 = pages.version() == JetVersion::Jet4;
    // Resets each cell, so nothing of the previous row survives when the caller reuses the vector.
    cells.assign(def.columns.size(), Cell{});
    auto bad = [&](const char* what) { pages.Damaged(std::string("a row of table page ") + std::to_string(def.tdefPage) + " " + what); };

    std::size_t numCols;
    std::size_t fixedStart;
    if (jet4) {
        if (n < 2) bad("is too short");
        numCols = U16(r);
        fixedStart = 2;
    } else {
        if (n < 1) bad("is too short");
        numCols = r[0];
        fixedStart = 1;
    }
    // One bit per column the row was written with, rounded up to whole bytes: 10 columns take 2.
    // The row's own count is used, as it can differ from the definition's.
    const std::size_t maskSize = (numCols + 7) / 8;
    // Variable-column offsets: varCount + 1 entries, the last one the end of
    // data. Jet 4 stores them as u16 words read where they lie; Jet 3 as
    // bytes with a table of 256-byte jumps, resolved here (at most 256
    // entries, since its count is one byte).
    std::size_t varCount;
    std::array<std::uint16_t, 257> jet3Offsets;
    const std::uint8_t* jet4Offsets = nullptr;   // offset i at jet4Offsets - 2 * i
    if (jet4) {
        if (n < fixedStart + maskSize + 2) bad("is too short for its null mask");
        varCount = U16(r + n - maskSize - 2);
        // The 4 covers the count word and the extra end offset, and each variable column adds one
        // word.
        if (n < fixedStart + maskSize + 4 + 2 * varCount) bad("has too many variable columns");
        // Offsets run backwards from here. With n = 40, a one-byte mask and two variable columns,
        // the count is at 37, the offsets are at 35, 33 and 31, and the data ends at 31.
        jet4Offsets = r + n - maskSize - 4;
    } else {
        if (n < fixedStart + maskSize + 1) bad("is too short for its null mask");
        varCount = r[n - 1 - maskSize];
        // An offset byte reaches 255 at most, so a longer row has one jump byte for each further
        // 256 bytes, stored just before the count.
        std::size_t jumps = (n - 1) / 256;
        if (n < maskSize + jumps + 2 + varCount + 1) bad("has too many variable columns");
        const std::size_t colPtr = n - 1 - maskSize - jumps - 1;
        // The last jump is ignored when the data ends before that boundary. With n = 260, a
        // one-byte mask and two variable columns, colPtr is 256 and the data ends at 254, so no
        // offset needs the extra 256.
        if (jumps > 0 && (colPtr - varCount) / 256 < jumps)
            --jumps;
        std::size_t used = 0;
        for (std::size_t i = 0; i <= varCount; ++i) {
            // A jump byte names the first entry from which offsets lie 256 higher: byte 10 after
            // one jump means 266. This is a loop because one long column can cross several
            // boundaries at the same entry.
            while (used < jumps && i == r[n - 1 - maskSize - used - 1])
                ++used;
            jet3Offsets[i] = static_cast<std::uint16_t>(r[colPtr - i] + used * 256);
        }
    }
    // The lowest byte of the offset table, which column data must not pass. The Jet 3 form uses
    // the full jump count, as an ignored jump still occupies its byte.
    const std::size_t dataEnd = jet4 ? n - maskSize - 4 - 2 * varCount : n - maskSize - ((n - 1) / 256) - 2 - varCount;
    const std::uint8_t* mask = r + n - maskSize;

    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& col = def.columns[i];
        Cell& cell = cells[i];
        const auto number = static_cast<std::size_t>(col.number);
        if (number >= numCols)
            continue;  // the column was added after this row was written
        // A set bit means a value is present: column 10 is bit 2 of byte 1. For a Boolean this bit
        // is the value itself.
        cell.present = (mask[number / 8] >> (number % 8)) & 1;
        if (col.type == TypeBoolean || !cell.present)
            continue;
        if (col.fixed()) {
            // Fixed offsets count from just after the column count, while variable offsets count
            // from the first byte of the row.
            const std::size_t start = fixedStart + static_cast<std::size_t>(col.fixedOffset);
            const std::size_t size = FixedFieldBytes(col);
            if (start + size > dataEnd) bad("has a fixed column beyond its end");
            cell.data = row.subspan(start, size);
        } else {
            const auto vi = static_cast<std::size_t>(col.varIndex);
            // A row may hold fewer variable columns than the definition. One beyond its count
            // reads as null, even when its mask bit is set.
            if (vi >= varCount) {
                cell.present = false;
                continue;
            }
            // A value runs up to the next column's offset, and the extra last entry closes the
            // final one. Equal offsets give an empty value that is still present, which differs
            // from null.
            const std::size_t start = jet4 ? U16(jet4Offsets - 2 * vi) : jet3Offsets[vi];
            const std::size_t end = jet4 ? U16(jet4Offsets - 2 * (vi + 1)) : jet3Offsets[vi + 1];
            if (start > end || end > dataEnd || start < fixedStart) bad("has a variable column out of bounds");
            cell.data = row.subspan(start, end - start);
        }
    }
}

// ---- Text and values --------------------------------------------------------

namespace {

using quorlin::text::PutUtf8;

// UTF-16 code units to UTF-8 straight into a buffer sized for the worst
// case; an unpaired surrogate becomes U+FFFD.
struct Utf16Writer {
    char* d;
    // A high surrogate waiting for its partner, or 0. Callers must run finish before taking d, or
    // a surrogate at the end of the text would be lost.
    std::uint16_t high = 0;
    void put(std::uint16_t unit) noexcept
    {
        if (unit < 0x80 && high == 0) {
            *d++ = static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate still waiting cannot be paired any more, so it is written as U+FFFD
            // before the new one takes its place.
            finish();
            high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high != 0) {
                // Each half gives ten bits: 0xD83D and 0xDE00 give 0x3D and 0x200, which join to
                // 0xF600 and, with 0x10000 added, to U+1F600.
                d = PutUtf8(d, 0x10000 + ((static_cast<std::uint32_t>(high - 0xD800) << 10) | (unit - 0xDC00u)));
                high = 0;
            } else {
                d = PutUtf8(d, 0xFFFD);
            }
        } else {
            finish();
            d = PutUtf8(d, unit);
        }
    }
    void finish() noexcept
    {
        if (high != 0) {
            d = PutUtf8(d, 0xFFFD);
            high = 0;
        }
    }
};

// Grows `out` by `room` bytes and returns where the new text starts.
inline char* Grow(std::string& out, std::size_t room, std::size_t& before)
{
    // The pointer is good until the string is resized again. Callers therefore decode first and
    // then shrink the string to the length written.
    before = out.size();
    out.resize(before + room);
    return out.data() + before;
}

} // namespace

namespace {

constexpr std::uint64_t EveryByte(std::uint8_t b) noexcept { return 0x0101010101010101ull * b; }

// Eight bytes from `p`, in memory order, as one word.
inline std::uint64_t Load8(const std::uint8_t* p) noexcept
{
    std::uint64_t v;
    // memcpy permits any alignment, which a cast to a 64-bit pointer would not.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when each of the eight bytes lies in 0x01..0x7F: ASCII, and none of
// them the zero that switches a compressed string's mode.
inline bool PlainAscii8(std::uint64_t v) noexcept { return (((v - EveryByte(1)) | v) & EveryByte(0x80)) == 0; }

// Set bits in four UCS-2 code units loaded by Load8 unless each is ASCII.
constexpr std::uint64_t NonAsciiUnits =
    std::endian::native == std::endian::little ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull;

} // namespace

// A code unit makes at most three bytes of UTF-8, and a surrogate pair makes four from two units.
// The decoders do not check for space, so a buffer smaller than this would be overrun.
std::size_t Ucs2Room(std::size_t bytes) noexcept { return bytes / 2 * 3 + 3; }
// In compressed text one byte from 0x80 up becomes two bytes, the highest growth; two-byte units
// grow from two to three.
std::size_t Jet4TextRoom(std::size_t bytes) noexcept { return bytes * 2 + 3; }
// One byte can become three, as 0x80 does when it turns into U+20AC.
std::size_t CodePageRoom(std::size_t bytes) noexcept { return bytes * 3; }

char* DecodeUcs2(ByteView bytes, char* out) noexcept
{
    Utf16Writer w{out};
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Stops when fewer than two bytes are left, so an odd byte at the end is dropped.
    while (i + 1 < n) {
        // Runs of ASCII characters, four code units at a time.
        while (w.high == 0 && i + 8 <= n) {
            const std::uint64_t v = Load8(p + i);
            // A single unit outside ASCII sends the group to the slow path below, which handles
            // one unit and then tries groups again.
            if (v & NonAsciiUnits)
                break;
            w.d[0] = static_cast<char>(p[i]);
            w.d[1] = static_cast<char>(p[i + 2]);
            w.d[2] = static_cast<char>(p[i + 4]);
            w.d[3] = static_cast<char>(p[i + 6]);
            w.d += 4;
            i += 8;
        }
        if (i + 1 >= n)
            break;
        // Built from two bytes, low byte first, so the result does not depend on the machine's
        // byte order.
        w.put(static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8)));
        i += 2;
    }
    w.finish();
    return w.d;
}

char* DecodeJet4Text(ByteView bytes, char* out) noexcept
{
    // The bytes FF FE mark compressed text. Anything else is plain UCS-2.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return DecodeUcs2(bytes, out);
    Utf16Writer w{out};
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    // Text starts with one byte per character, and a zero byte switches modes. After the mark, 41
    // 42 00 3B 04 00 43 reads as A, B, a switch, U+043B, a switch back, and C.
    bool compressed = true;
    std::size_t i = 2;
    while (i < n) {
        if (compressed) {
            // The common run: ASCII letters one byte each, eight at a time
            // while they last, then one by one.
            if (w.high == 0) {
                while (i + 8 <= n) {
                    const std::uint64_t v = Load8(p + i);
                    // A zero or a byte from 0x80 up ends the block run. The byte loop then
                    // advances to it, and the mode test after that deals with it.
                    if (!PlainAscii8(v))
                        break;
                    std::memcpy(w.d, &v, sizeof v);
                    w.d += 8;
                    i += 8;
                }
                while (i < n && p[i] != 0 && p[i] < 0x80)
                    *w.d++ = static_cast<char>(p[i++]);
            }
            if (i >= n)
                break;
            if (p[i] == 0) {
                compressed = false;
                ++i;
            } else {
                // Reached by a byte from 0x80 up, taken as the code point of the same number, or
                // by a byte that follows an unpaired high surrogate, which put then closes.
                w.put(p[i++]);
            }
        } else if (p[i] == 0) {
            // In two-byte mode the switch is recognised at a low-byte position. A zero in the
            // upper half of a unit has already been consumed with its unit.
            compressed = true;
            ++i;
        } else if (i + 1 < n) {
            w.put(static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8)));
            i += 2;
        } else {
            break;
        }
    }
    w.finish();
    return w.d;
}

char* DecodeCodePage(ByteView bytes, std::uint16_t /*codePage*/, char* out) noexcept
{
    // Windows-1252 is the code page of every Jet 3 file we read; other code
    // pages are read as 1252 too, which keeps ASCII exact.
    char* d = out;
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            const std::uint64_t v = Load8(p + i);
            // Only the top bits matter here. Unlike in compressed Jet 4 text, a zero byte is an
            // ordinary character and is copied.
            if (v & EveryByte(0x80))
                break;
            std::memcpy(d, &v, sizeof v);
            d += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const std::uint8_t b = p[i++];
        if (b < 0x80)
            *d++ = static_cast<char>(b);
        else if (b < 0xA0)
            d = PutUtf8(d, Cp1252High[b - 0x80]);
        else
            d = PutUtf8(d, b);
    }
    return d;
}

std::size_t TextRoom(const Pages& pages, ByteView bytes) noexcept
{
    // Must choose by version in the same way as DecodeText, since its result sizes the buffer that
    // DecodeText fills.
    return pages.version() == JetVersion::Jet4 ? Jet4TextRoom(bytes.size()) : CodePageRoom(bytes.size());
}

char* DecodeText(const Pages& pages, ByteView bytes, char* out) noexcept
{
    if (pages.version() == JetVersion::Jet4)
        return DecodeJet4Text(bytes, out);
    return DecodeCodePage(bytes, pages.header().codePage, out);
}

void AppendUcs2(ByteView bytes, std::string& out)
{
    // As in the three functions after it, the string is first grown to the worst case and then cut
    // to the bytes written. Text already in it is kept.
    std::size_t before;
    char* start = Grow(out, Ucs2Room(bytes.size()), before);
    out.resize(before + static_cast<std::size_t>(DecodeUcs2(bytes, start) - start));
}

void AppendJet4Text(ByteView bytes, std::string& out)
{
    std::size_t before;
    char* start = Grow(out, Jet4TextRoom(bytes.size()), before);
    out.resize(before + static_cast<std::size_t>(DecodeJet4Text(bytes, start) - start));
}

void AppendCodePage(ByteView bytes, std::uint16_t codePage, std::string& out)
{
    std::size_t before;
    char* start = Grow(out, CodePageRoom(bytes.size()), before);
    out.resize(before + static_cast<std::size_t>(DecodeCodePage(bytes, codePage, start) - start));
}

void AppendText(const Pages& pages, ByteView bytes, std::string& out)
{
    std::size_t before;
    char* start = Grow(out, TextRoom(pages, bytes), before);
    out.resize(before + static_cast<std::size_t>(DecodeText(pages, bytes, start) - start));
}

void AppendLongValue(const Pages& pages, ByteView field, Bytes& out)
{
    if (field.size() < 12)
        pages.Damaged("a memo field is too short");
    const std::uint32_t word = U32(field.data());
    // The top two bits of the word tell where the value lies and the other 30 give its length. A
    // word of 0x40000064 means 100 bytes in a single row.
    const std::uint32_t length = word & 0x3FFFFFFF;
    const std::uint8_t kind = field[3] & 0xC0;
    if (kind == 0x80) {
        // The value follows the 12-byte head directly. The size check above keeps this subtraction
        // from wrapping.
        if (length > field.size() - 12)
            pages.Damaged("an inline memo value is longer than its field");
        out.insert(out.end(), field.begin() + 12, field.begin() + 12 + length);
        return;
    }
    RowPointer where = ReadRowPointer(field.data() + 4);
    Bytes scratch;  // each long-value row is copied out before the next page is read
    if (kind == 0x40) {
        ByteView row = RowAt(pages, where, &scratch);
        // The stated length decides: a longer row is cut to it, a shorter one is damage.
        if (length > row.size())
            pages.Damaged("a memo value is longer than its row");
        out.insert(out.end(), row.begin(), row.begin() + length);
        return;
    }
    if (kind != 0)
        pages.Damaged("a memo field of unknown kind");
    // Kind 0 is a chain of rows, each starting with a 4-byte pointer to the next. A length of 5000
    // over rows with 4000 data bytes takes 4000 and then 1000; the pointer in the last row is not
    // followed.
    std::size_t remaining = length;
    std::unordered_set<std::uint64_t> seen;
    while (remaining > 0) {
        if (where.page == 0)
            pages.Damaged("a memo chain ends before its length");
        // Page and row are packed into one key to spot a repeated row. The length alone would end
        // a loop, but with the same bytes copied several times.
        if (!seen.insert((std::uint64_t{where.page} << 8) | where.row).second)
            pages.Damaged("a memo chain loops");
        ByteView row = RowAt(pages, where, &scratch);
        if (row.size() < 4)
            pages.Damaged("a memo chain row is too short");
        const std::size_t take = std::min(remaining, row.size() - 4);
        // A row with no data beyond its pointer would leave remaining unchanged, so it is refused.
        if (take == 0)
            pages.Damaged("a memo chain row is empty");
        out.insert(out.end(), row.begin() + 4, row.begin() + 4 + static_cast<std::ptrdiff_t>(take));
        remaining -= take;
        where = ReadRowPointer(row.data());
    }
}

bool AppendCellText(const Pages& pages, const ColumnDef& column, const Cell& cell, std::string& out)
{
    // Tested before presence, because for a Boolean the null-mask bit is the value; a Boolean is
    // never null.
    if (column.type == TypeBoolean) {
        out += cell.present ? "True" : "False";
        return true;
    }
    // False stands for null and leaves out unchanged, so the caller can tell it from an empty
    // text.
    if (!cell.present)
        return false;
    switch (column.type) {
    case TypeByte: case TypeInt16: case TypeInt32: case TypeMoney: case TypeFloat: case TypeDouble:
    case TypeDateTime: case TypeGuid: case TypeNumeric:
        // A definition that marks a number column variable could hand over fewer bytes.
        if (cell.data.size() < FixedFieldBytes(column))
            pages.Damaged("a " + ColumnTypeName(column.type) + " field is too short");
        break;
    default: break;
    }
    const std::uint8_t* p = cell.data.data();
    switch (column.type) {
    case TypeByte: AppendNumber(static_cast<unsigned>(p[0]), out); break;
    case TypeInt16: AppendNumber(static_cast<std::int16_t>(U16(p)), out); break;
    case TypeInt32: AppendNumber(static_cast<std::int32_t>(U32(p)), out); break;
    case TypeMoney: {
        const auto v = static_cast<std::int64_t>(U64(p));
        // Negated in unsigned arithmetic because the lowest 64-bit value has no positive
        // counterpart. Money has four decimals: -12500 prints as -1.25.
        const std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        AppendScaled(v < 0, mag, 4, out);
        break;
    }
    case TypeFloat: {
        // Kept as a float so that AppendNumber finds the shortest text for that precision. Widened
        // to double, 0.1 would print as 0.10000000149011612.
        const std::uint32_t bits = U32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        AppendNumber(f, out);
        break;
    }
    case TypeDouble: AppendNumber(F64(p), out); break;
    case TypeDateTime: AppendDate(F64(p), out); break;
    case TypeGuid: AppendGuid(p, out); break;
    case TypeNumeric: AppendNumeric(p, column.scale, out); break;
    case TypeText: AppendText(pages, cell.data, out); break;
    case TypeMemo: {
        // The value is gathered completely before decoding, since a character or a compression
        // mode can extend across two rows of the chain.
        Bytes value;
        AppendLongValue(pages, cell.data, value);
        AppendText(pages, value, out);
        break;
    }
    case TypeOle: {
        Bytes value;
        AppendLongValue(pages, cell.data, value);
        AppendHex(value, out);
        break;
    }
    // Types without a text form of their own are shown as hexadecimal, so their bytes are not
    // lost.
    default: AppendHex(cell.data, out); break;
    }
    return true;
}

RowWalker::RowWalker(const Pages& pages, const TableDef& def) : RowWalker(pages, def, ListedDataPages(pages, def)) {}

// Keeps pointers to pages and def, so both must outlive the walker. The given list is not checked
// here; NextPage and Next check each page as they reach it.
RowWalker::RowWalker(const Pages& pages, const TableDef& def, std::vector<std::uint32_t> dataPages)
    : pages_(&pages), def_(&def), dataPages_(std::move(dataPages))
{
}

ByteView RowWalker::NextPage()
{
    const Pages& pages = *pages_;
    const std::size_t size = pages.pageSize();
    // The subtraction is unsigned, so a page before the run wraps to a large number and one test
    // covers both sides.
    if (pageNumber_ - runFirst_ >= runCount_) {
        if (pageNumber_ == 0)   // not a data page: it reads alone, and the walk's check refuses it
            return pages.pageInto(0, pageScratch_);
        // The run: this page and those listed after it that follow it in
        // the file, up to a bound.
        const std::uint32_t most = static_cast<std::uint32_t>(std::max<std::size_t>(MaxRunBytes / size, 1));
        std::uint32_t count = 1;
        // nextPage_ has already moved past the current page, hence the -1. For a list of 10, 11,
        // 12, 20 the first read takes three pages at once and 20 is read alone later.
        while (count < most && nextPage_ - 1 + count < dataPages_.size() &&
               dataPages_[nextPage_ - 1 + count] == pageNumber_ + count)
            ++count;
        // May overwrite the buffer of the previous run, so rows given out from it are no longer
        // valid.
        run_ = pages.runInto(pageNumber_, count, pageScratch_);
        runFirst_ = pageNumber_;
        runCount_ = count;
    }
    return run_.subspan(std::size_t{pageNumber_ - runFirst_} * size, size);
}

bool RowWalker::Next(ByteView& row)
{
    const Pages& pages = *pages_;
    while (true) {
        // Being a loop, this also passes over pages that have no rows or none left to report.
        if (slot_ >= slotCount_) {
            if (nextPage_ >= dataPages_.size())
                return false;
            pageNumber_ = dataPages_[nextPage_++];
            page_ = NextPage();
            CheckDataPage(pages, *def_, pageNumber_, page_);
            slot_ = 0;
            slotCount_ = U16(page_.data() + pages.layout().dataRowCount);
            continue;
        }
        const RowSlot slot = SlotOf(pages, page_, pageNumber_, slot_++);
        // An overflow target is reached through the pointer in its home slot. Returning it here as
        // well would give the same row twice.
        if (slot.deleted() || slot.overflowTarget())
            continue;
        row = page_.subspan(slot.start, slot.end - slot.start);
        if (slot.overflowPointer()) {
            if (row.size() < 4)
                pages.Damaged("an overflow row is too short");
            std::uint32_t owner = 0;
            // The moved row goes into a buffer of its own. Using the page buffer would destroy
            // page_ while slots on it are still to be read.
            row = ResolveRow(pages, ReadRowPointer(row.data()), &overflowScratch_, &owner);
            // A pointer into another table's page would pass that table's row off as one of this
            // table, to be split by the wrong definition.
            if (owner != def_->tdefPage)
                pages.Damaged("an overflow row of " + TableLabel(*def_) + " points into another table");
        }
        return true;
    }
}

void ScanRows(const Pages& pages, const TableDef& def, const std::function<void(ByteView row)>& visit)
{
    RowWalker walker(pages, def);
    ByteView row;
    // The view passed to visit is good for that call. A visitor that wants to keep the row or
    // cells cut from it must copy the bytes.
    while (walker.Next(row))
        visit(row);
}

} // namespace quorlin::store::jet
