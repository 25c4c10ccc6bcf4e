// Decoding of the low-level pieces: the RC4 layers, text in its three
// encodings, and the text shown for each column type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "JetFormat.h"

using namespace quorlin::store;
using namespace quorlin::store::jet;

namespace {

// A one-page file whose header decodes to zeros apart from the signature.
std::shared_ptr<const Bytes> BlankFile(JetVersion version)
{
    // Builds the page in plain form and runs the header cipher last, as DecodeHeader expects the
    // stored form. RC4 is an XOR with a keystream, so the same call serves both directions.
    // Signature and version stay readable, which lets tests overwrite them directly afterwards.
    const std::size_t size = version == JetVersion::Jet3 ? 2048 : 4096;
    Bytes page(size, 0);
    page[1] = 1;
    std::memcpy(page.data() + 4, "Standard Jet DB", 15);
    page[header::Version] = version == JetVersion::Jet3 ? 0 : 1;
    ApplyHeaderCipher(version, page);
    return std::make_shared<const Bytes>(std::move(page));
}

// Takes ints so that characters and values such as 0xE9 can stand in one list without narrowing
// errors. Only the low eight bits are kept.
Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Lowest byte first. The value is made unsigned before the shift, so negative amounts give their
// two's complement bytes. 35000 is 0x88B8 and becomes B8 88 followed by six zeros.
Bytes Le64(std::int64_t v)
{
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    return out;
}

// Copies the bit pattern with memcpy, because reading a double through an integer pointer would be
// undefined behaviour.
Bytes Double(double d)
{
    std::int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Le64(bits);
}

} // namespace

TEST(ReaderCipher, HeaderKeystreamIsTheKnownMask)
{
    // XOR with zero leaves the keystream itself, so the expected bytes are the mask.
    Bytes zeros(8, 0);
    Rc4Apply(HeaderKey, zeros);
    EXPECT_EQ(zeros, B({0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55}));
}

TEST(ReaderCipher, PageCipherIsItsOwnInverseAndDependsOnThePage)
{
    Bytes page(64);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7);
    // Two copies of one page under the same key but with page numbers 5 and 6. If the number did
    // not enter the key, both would come out alike.
    Bytes a = page, b = page;
    ApplyPageCipher(0xe073b7a7, 5, a);
    ApplyPageCipher(0xe073b7a7, 6, b);
    // Without this check, a cipher that did nothing would pass the round trip at the end.
    EXPECT_NE(a, page);
    EXPECT_NE(a, b);
    ApplyPageCipher(0xe073b7a7, 5, a);
    EXPECT_EQ(a, page);
}

TEST(ReaderHeader, BlankHeaderDecodes)
{
    for (JetVersion v : {JetVersion::Jet3, JetVersion::Jet4}) {
        const auto file = BlankFile(v);
        const Header h = DecodeHeader(*file, "blank");
        EXPECT_EQ(h.version, v);
        EXPECT_EQ(h.pageSize, v == JetVersion::Jet3 ? 2048 : 4096);
        // A header that decodes to zeros has no key and no password. Then only the empty password
        // matches: one given for a file that has none is refused.
        EXPECT_EQ(h.dbKey, 0u);
        EXPECT_FALSE(h.hasPassword);
        EXPECT_TRUE(PasswordMatches(h, ""));
        EXPECT_FALSE(PasswordMatches(h, "x"));
    }
}

TEST(ReaderHeader, RefusesOtherFilesByKind)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        ErrorKind kind;
    };
    // The kinds separate three situations: a file that is something else, a related format or
    // newer version that is recognised but not read, and a Jet file that is too short. In the last
    // case, 19 bytes end just after the signature (bytes 4 to 18), before the version byte.
    const std::vector<Case> cases = {
        {"empty", [](Bytes& f) { f.clear(); }, ErrorKind::NotDatabase},
        {"text", [](Bytes& f) { std::memcpy(f.data(), "hello, world", 12); }, ErrorKind::NotDatabase},
        {"other engine name", [](Bytes& f) { f[4] = 'X'; }, ErrorKind::NotDatabase},
        {"ACE", [](Bytes& f) { std::memcpy(f.data() + 4, "Standard ACE DB", 15); }, ErrorKind::Unsupported},
        {"MSISAM", [](Bytes& f) { std::memcpy(f.data() + 4, "MSISAM Database", 15); }, ErrorKind::Unsupported},
        {"newer version", [](Bytes& f) { f[header::Version] = 3; }, ErrorKind::Unsupported},
        {"shorter than a page", [](Bytes& f) { f.resize(1000); }, ErrorKind::Damaged},
        {"signature without a version", [](Bytes& f) { f.resize(19); }, ErrorKind::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so changes do not add up and each error has one cause.
        Bytes file = *BlankFile(JetVersion::Jet4);
        c.change(file);
        try {
            DecodeHeader(file, "/some/file.mdb");
            // Reached only if DecodeHeader returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find("/some/file.mdb"), std::string::npos) << e.what();
        }
    }
}

TEST(ReaderText, DecodesEveryEncoding)
{
    struct Case {
        const char* what;
        bool jet4;
        Bytes bytes;
        std::string expected;
    };
    // FF FE at the start marks compressed text, one byte per character, and a zero byte switches
    // to two-byte characters and back. In the second case 'a' and 'b' are read, 0 switches, AC 20
    // is the euro sign, 0 switches back and 'c' follows. D83D DE00 is a surrogate pair for
    // U+1F600. A surrogate without its partner becomes U+FFFD, and half a character at the end is
    // dropped.
    const std::vector<Case> cases = {
        {"plain UCS-2", true, B({'a', 0, 0xE9, 0, 0xAC, 0x20}), "a\xC3\xA9\xE2\x82\xAC"},
        {"compressed, both modes", true, B({0xFF, 0xFE, 'a', 'b', 0, 0xAC, 0x20, 0, 'c'}), "ab\xE2\x82\xAC" "c"},
        {"compressed, empty", true, B({0xFF, 0xFE}), ""},
        {"compressed, odd byte in wide mode", true, B({0xFF, 0xFE, 'a', 0, 0x41}), "a"},
        {"surrogate pair", true, B({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
        {"lone high surrogate", true, B({0x00, 0xD8, 'a', 0}), "\xEF\xBF\xBD" "a"},
        {"lone low surrogate", true, B({0x00, 0xDC}), "\xEF\xBF\xBD"},
        {"odd trailing byte", true, B({'a', 0, 'b'}), "a"},
        {"1252 euro and accents", false, B({0x80, 'x', 0xE9, 0x9F}), "\xE2\x82\xAC" "x\xC3\xA9\xC5\xB8"},
        {"1252 undefined byte", false, B({0x81}), "\xC2\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        if (c.jet4)
            AppendJet4Text(c.bytes, out);
        else
            AppendCodePage(c.bytes, 1252, out);
        EXPECT_EQ(out, c.expected);
    }
}

// Long ASCII runs are copied several characters at a time: a character that
// is not ASCII, or a mode switch, at any place of a run must still be seen.
TEST(ReaderText, LongRunsKeepEveryCharacterInPlace)
{
    struct Encoding {
        const char* what;
        bool jet4;
        bool compressed;
    };
    const Encoding encodings[] = {{"compressed", true, true}, {"UCS-2", true, false}, {"code page 1252", false, false}};
    // What goes into the run at position k: e-acute, the euro sign, a NUL
    // character, or (compressed only) a stretch of wide characters.
    struct Odd {
        const char* what;
        std::uint16_t unit;
        std::string utf8;
    };
    // In UTF-8 these take two, three and one bytes, so a wrong output position shows up as well as
    // a wrong character. The NUL needs the length constructor, since a plain literal would give an
    // empty string.
    const Odd odds[] = {{"e-acute", 0xE9, "\xC3\xA9"}, {"euro", 0x20AC, "\xE2\x82\xAC"}, {"NUL", 0, std::string(1, '\0')}};
    for (const auto& e : encodings) {
        for (const auto& odd : odds) {
            // Up to 19 characters before the odd one put it at every place of an 8- or
            // 16-character block and just beyond. The tails of 0, 1, 7, 8 and 9 do the same for
            // the end of the text around eight characters.
            for (std::size_t k = 0; k <= 19; ++k) {
                for (std::size_t tail : {0u, 1u, 7u, 8u, 9u}) {
                    SCOPED_TRACE(std::string(e.what) + ", " + odd.what + " after " + std::to_string(k) + ", tail " +
                                 std::to_string(tail));
                    // Lower case before the odd character and upper case after it, so text copied
                    // from the wrong side is visible in the result.
                    std::string head, rest;
                    for (std::size_t i = 0; i < k; ++i)
                        head.push_back(static_cast<char>('a' + i % 26));
                    for (std::size_t i = 0; i < tail; ++i)
                        rest.push_back(static_cast<char>('A' + i % 26));
                    Bytes bytes;
                    if (e.compressed) {
                        bytes = {0xFF, 0xFE};
                        bytes.insert(bytes.end(), head.begin(), head.end());
                        if (odd.unit == 0)
                            continue;  // a zero byte switches modes: no NUL in compressed text
                        // Up to 0xFF one byte is enough, so e-acute stays in compressed mode and
                        // only the euro sign needs the switch.
                        if (odd.unit <= 0xFF) {
                            bytes.push_back(static_cast<std::uint8_t>(odd.unit));
                        } else {
                            // Leave compressed mode for the wide character, then return.
                            bytes.push_back(0);
                            bytes.push_back(static_cast<std::uint8_t>(odd.unit & 0xFF));
                            bytes.push_back(static_cast<std::uint8_t>(odd.unit >> 8));
                            bytes.push_back(0);
                        }
                        bytes.insert(bytes.end(), rest.begin(), rest.end());
                    } else if (e.jet4) {
                        // Each ASCII character becomes its code followed by a zero byte. Here the
                        // zero is the high half of a character and not a mode switch, as the text
                        // has no FF FE in front.
                        for (char c : head) { bytes.push_back(static_cast<std::uint8_t>(c)); bytes.push_back(0); }
                        bytes.push_back(static_cast<std::uint8_t>(odd.unit & 0xFF));
                        bytes.push_back(static_cast<std::uint8_t>(odd.unit >> 8));
                        for (char c : rest) { bytes.push_back(static_cast<std::uint8_t>(c)); bytes.push_back(0); }
                    } else {
                        bytes.assign(head.begin(), head.end());
                        // Of the three odd characters, only the euro sign has a code in 1252
                        // (0x80) that differs from its Unicode number.
                        bytes.push_back(odd.unit == 0x20AC ? 0x80 : static_cast<std::uint8_t>(odd.unit));
                        bytes.insert(bytes.end(), rest.begin(), rest.end());
                    }
                    // Starts with text in it, because the decoders must add to the string and
                    // leave what is already there.
                    std::string out = "kept";
                    if (e.jet4)
                        AppendJet4Text(bytes, out);
                    else
                        AppendCodePage(bytes, 1252, out);
                    EXPECT_EQ(out, "kept" + head + odd.utf8 + rest);
                }
            }
        }
    }
    // A compressed run that ends in a byte above 0x7F, and one made only of ASCII.
    std::string out;
    // Nine letters and then 0xE9: after a block of eight, one letter and the accented byte remain
    // for the end of the run.
    AppendJet4Text(B({0xFF, 0xFE, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9}), out);
    EXPECT_EQ(out, "abcdefghi\xC3\xA9");
    out.clear();
    // Sixteen letters, exactly two blocks of eight with nothing left over.
    AppendJet4Text(B({0xFF, 0xFE, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}), out);
    EXPECT_EQ(out, "abcdefghijklmnop");
    // A high surrogate before a run of ASCII units becomes U+FFFD, the run stays whole.
    out.clear();
    // The unit after the high surrogate is 'a', not a low surrogate, so it must be kept as a
    // character of its own and not swallowed as the second half of a pair.
    AppendJet4Text(B({0x00, 0xD8, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}), out);
    EXPECT_EQ(out, "\xEF\xBF\xBD" "abcde");
}

TEST(ReaderValues, ShowsEachTypeAsText)
{
    // None of these values lies outside its cell, so a blank file is enough to stand behind the
    // call.
    const Pages pages("blank", BlankFile(JetVersion::Jet4));
    struct Case {
        const char* what;
        int type;
        int scale;
        Bytes bytes;
        std::string expected;
    };
    // Bytes 0 to 15 make the order visible: the first three parts of a GUID are stored lowest byte
    // first, the last eight bytes in the order shown.
    Bytes guid(16);
    for (std::size_t i = 0; i < 16; ++i)
        guid[i] = static_cast<std::uint8_t>(i);
    // One sign byte, then four groups of four bytes, the highest group first but each group lowest
    // byte first. The lowest group starts at 13, where 39 30 is 0x3039 or 12345, and scale 2 makes
    // it -123.45.
    Bytes numeric(17, 0);
    numeric[0] = 0x80;  // negative
    numeric[13] = 0x39; numeric[14] = 0x30;  // 12345 in the low group
    Bytes bigNumeric(17, 0);
    bigNumeric[1 + 8] = 1;   // 2^32 in the second-lowest group... scaled by 0
    // Money is a count of ten-thousandths, shown without trailing zeros: 35000 gives 3.5. Its
    // lowest value has no positive counterpart in 64 bits, so a plain negation would overflow.
    // Dates count days from 1899-12-30, and the fraction is a time that runs forward even before
    // that day: -1.25 is one day back, at 06:00. A moment that rounds to midnight moves to the
    // next date, and a number beyond the calendar is shown as a number.
    const std::vector<Case> cases = {
        {"byte", TypeByte, 0, B({255}), "255"},
        {"int16", TypeInt16, 0, B({0xFF, 0xFF}), "-1"},
        {"int32", TypeInt32, 0, B({0x15, 0xCD, 0x5B, 0x07}), "123456789"},
        {"money", TypeMoney, 0, Le64(35000), "3.5"},
        {"money whole", TypeMoney, 0, Le64(10000), "1"},
        {"money zero", TypeMoney, 0, Le64(0), "0"},
        {"money negative", TypeMoney, 0, Le64(-12345), "-1.2345"},
        {"money lowest", TypeMoney, 0, Le64(INT64_MIN), "-922337203685477.5808"},
        {"double", TypeDouble, 0, Double(444.555), "444.555"},
        {"float", TypeFloat, 0, B({0xCD, 0xCC, 0xCC, 0x3D}), "0.1"},
        {"date epoch", TypeDateTime, 0, Double(0), "1899-12-30"},
        {"date", TypeDateTime, 0, Double(36526), "2000-01-01"},
        {"date and time", TypeDateTime, 0, Double(2.5), "1900-01-01 12:00:00"},
        {"date before the epoch", TypeDateTime, 0, Double(-1.25), "1899-12-29 06:00:00"},
        {"time rounding to midnight", TypeDateTime, 0, Double(36526.9999999999), "2000-01-02"},
        {"date out of range", TypeDateTime, 0, Double(1e300), "1e+300"},
        {"guid", TypeGuid, 0, guid, "{03020100-0504-0706-0809-0A0B0C0D0E0F}"},
        {"numeric", TypeNumeric, 2, numeric, "-123.45"},
        {"numeric groups", TypeNumeric, 0, bigNumeric, "4294967296"},
        {"binary", TypeBinary, 0, B({0x00, 0xAB, 0x10}), "00ab10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ColumnDef column;
        column.type = c.type;
        column.scale = c.scale;
        column.length = static_cast<int>(c.bytes.size());
        Cell cell{true, c.bytes};
        std::string out;
        EXPECT_TRUE(AppendCellText(pages, column, cell, out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ReaderValues, NullAndBooleans)
{
    const Pages pages("blank", BlankFile(JetVersion::Jet4));
    ColumnDef text;
    text.type = TypeText;
    std::string out;
    // The return value tells null from empty: a null text gives false, an empty one true, and
    // neither adds any characters.
    EXPECT_FALSE(AppendCellText(pages, text, Cell{false, {}}, out));
    EXPECT_TRUE(AppendCellText(pages, text, Cell{true, {}}, out));
    EXPECT_EQ(out, "");
    ColumnDef flag;
    flag.type = TypeBoolean;
    // For a boolean, the flag that marks other cells as present carries the value itself. False is
    // therefore a value and not a null, and both calls return true.
    EXPECT_TRUE(AppendCellText(pages, flag, Cell{true, {}}, out));
    EXPECT_TRUE(AppendCellText(pages, flag, Cell{false, {}}, out));
    EXPECT_EQ(out, "TrueFalse");
}

TEST(ReaderValues, InlineMemoIsBoundedByItsField)
{
    const Pages pages("blank", BlankFile(JetVersion::Jet4));
    ColumnDef memo;
    memo.type = TypeMemo;
    // Three bytes of length and a flag byte, here 0x80 for text stored in the field itself. The
    // text starts after 12 bytes: four bytes of UCS-2, as the length says.
    Bytes field = B({4, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 0, 'i', 0});
    std::string out;
    EXPECT_TRUE(AppendCellText(pages, memo, Cell{true, field}, out));
    EXPECT_EQ(out, "hi");
    field[0] = 40;  // longer than the bytes that follow
    EXPECT_THROW(AppendCellText(pages, memo, Cell{true, field}, out), StoreError);
    // A long-value row on a page that does not exist.
    Bytes chained = B({4, 0, 0, 0x40, 0, 9, 0, 0, 0, 0, 0, 0});
    // The flag 0x40 sends the reader to another row, and the pointer at byte 4 names row 0 of page
    // 9. The blank file has only page 0.
    try {
        AppendCellText(pages, memo, Cell{true, chained}, out);
        ADD_FAILURE() << "accepted";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged);
    }
}

TEST(ReaderValues, NumberFieldsShorterThanTheirTypeAreDamage)
{
    const Pages pages("blank", BlankFile(JetVersion::Jet4));
    // Each size is below what its type needs, often by a single byte: 15 of 16 for a GUID, 16 of
    // 17 for a numeric. Zero bytes in a cell that is not null count as damage too, not as an empty
    // value.
    const std::vector<std::pair<int, std::size_t>> cases = {
        {TypeByte, 0}, {TypeInt16, 1}, {TypeInt32, 3}, {TypeMoney, 7}, {TypeFloat, 2},
        {TypeDouble, 4}, {TypeDateTime, 0}, {TypeGuid, 15}, {TypeNumeric, 16},
    };
    for (const auto& [type, size] : cases) {
        SCOPED_TRACE(ColumnTypeName(type));
        ColumnDef column;
        column.type = type;
        // The parentheses matter: braces would make a list of two bytes instead of size copies of
        // 0x11.
        const Bytes bytes(size, 0x11);
        std::string out;
        try {
            AppendCellText(pages, column, Cell{true, bytes}, out);
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged);
        }
    }
}
