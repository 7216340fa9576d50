#include "documents/encoding.h"

#include "app/text.h"

#include <cstring>

namespace kel {
namespace {

// Windows-1252 bytes 0x80 to 0x9F that stand for characters of their own;
// the other five (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls of the
// same code.
struct HighByte
{
    char32_t character;
    unsigned char byte;
};
constexpr HighByte kHighBytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The number of bytes below 0x80 at the start of p[0, n), eight at a time.
size_t asciiRun(const unsigned char *p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// The length of the valid UTF-8 sequence that starts at p (n bytes left),
// with its character; 0 when none does. Overlong forms, surrogates and
// characters past U+10FFFF are not valid.
size_t decode(const unsigned char *p, size_t n, char32_t &c)
{
    const unsigned b = p[0];
    const auto continues = [](unsigned char x) { return (x & 0xC0) == 0x80; };
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b < 0xC2)
        return 0;
    if (b < 0xE0) {
        if (n < 2 || !continues(p[1]))
            return 0;
        c = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = b == 0xED ? 0x9F : 0xBF;
        if (n < 3 || p[1] < lo || p[1] > hi || !continues(p[2]))
            return 0;
        c = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b < 0xF5) {
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
        if (n < 4 || p[1] < lo || p[1] > hi || !continues(p[2]) || !continues(p[3]))
            return 0;
        c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
            (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Line ends in p[0, n) as LineSplitter finds them: CR LF, LF or a lone CR.
int64_t lineEnds(const char *p, size_t n)
{
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')))
            ++count;
    }
    return count;
}

bool startsWithMark(std::string_view text)
{
    return text.substr(0, kUtf8Mark.size()) == kUtf8Mark;
}

bool namesUtf8(std::string_view value)
{
    return equalsNoCase(value, "UTF-8") || equalsNoCase(value, "UTF8");
}

} // namespace

int codePageByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
        return static_cast<int>(c);
    for (const HighByte &h : kHighBytes) {
        if (h.character == c)
            return h.byte;
    }
    return -1;
}

bool isUtf8WithMultibyte(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = asciiRun(p, n);
    if (i == n)
        return false;
    while (i < n) {
        char32_t c;
        const size_t length = decode(p + i, n - i, c);
        if (length == 0)
            return false;
        i += length;
        i += asciiRun(p + i, n - i);
    }
    return true;
}

Recoded utf8ToCodePage(std::string &text, size_t dropFrom, size_t dropTo)
{
    Recoded r;
    r.converted = true;
    char *d = text.data();
    const auto *u = reinterpret_cast<const unsigned char *>(d);
    const size_t n = text.size();
    if (dropTo > n)
        dropTo = n;
    const bool dropping = dropTo > dropFrom;
    size_t read = startsWithMark(text) ? kUtf8Mark.size() : 0;
    size_t write = 0;
    int64_t droppedLineEnds = 0;
    // Every step writes at most as many bytes as it reads, so `write` never
    // passes `read` and the bytes from `read` on are still those of the
    // UTF-8 text.
    while (read < n) {
        if (dropping && read == dropFrom) {
            droppedLineEnds += lineEnds(d + dropFrom, dropTo - dropFrom);
            read = dropTo;
            continue;
        }
        const size_t limit = dropping && read < dropFrom ? dropFrom : n;
        if (const size_t run = asciiRun(u + read, limit - read); run > 0) {
            if (write != read)
                std::memmove(d + write, d + read, run);
            write += run;
            read += run;
            continue;
        }
        char32_t c = 0;
        size_t length = decode(u + read, limit - read, c);
        int byte = '?';
        Recoded::Loss loss = Recoded::Loss::None;
        if (length == 0) {
            length = 1;
            loss = Recoded::Loss::NotUtf8;
        } else if ((byte = codePageByte(c)) < 0) {
            byte = '?';
            loss = Recoded::Loss::NotInCodePage;
        }
        if (loss != Recoded::Loss::None && r.lost++ == 0) {
            // The lines written so far are those read, less the dropped ones.
            r.firstLoss = loss;
            r.firstLossLine = 1 + lineEnds(d, write) + droppedLineEnds;
        }
        d[write++] = static_cast<char>(byte);
        read += length;
    }
    text.resize(write);
    return r;
}

ListingEncoding listingEncoding(std::string_view setting)
{
    const std::string_view value = trimmed(setting);
    if (namesUtf8(value))
        return ListingEncoding::Utf8;
    if (equalsNoCase(value, "WINDOWS-1252") || equalsNoCase(value, "CP1252"))
        return ListingEncoding::CodePage;
    return ListingEncoding::Detect;
}

Recoded recodeListing(std::string &bytes, ListingEncoding how)
{
    if (startsWithMark(bytes) || how == ListingEncoding::Utf8 ||
        (how == ListingEncoding::Detect && isUtf8WithMultibyte(bytes)))
        return utf8ToCodePage(bytes);
    return {};
}

Recoded recodeReport(std::string &bytes)
{
    const bool marked = startsWithMark(bytes);
    // The ENCODING setting, looked up as every setting is: among the first
    // 100 lines, before "[HEADER]", the key without regard to case, the
    // first such line counting. The lines are walked by hand, so that a
    // report without the setting costs its first lines and no more.
    constexpr int kMaxLines = 100;
    const std::string_view all(bytes);
    const size_t n = all.size();
    size_t pos = marked ? kUtf8Mark.size() : 0;
    size_t dropFrom = 0;
    size_t dropTo = 0;
    bool declared = false;
    for (int count = 0; count < kMaxLines && pos < n; ++count) {
        size_t end = pos;
        while (end < n && all[end] != '\r' && all[end] != '\n')
            ++end;
        size_t next = end;
        if (next < n)
            next += all[next] == '\r' && next + 1 < n && all[next + 1] == '\n' ? 2 : 1;
        const std::string_view line = trimmed(all.substr(pos, end - pos));
        if (equalsNoCase(line, "[HEADER]"))
            break;
        const size_t eq = line.find('=');
        if (!line.empty() && line.front() != '#' && eq != std::string_view::npos &&
            equalsNoCase(line.substr(0, eq), "ENCODING")) {
            size_t v = eq + 1;
            while (v < line.size() && line[v] == '=')
                ++v;
            if (namesUtf8(trimmed(line.substr(v)))) {
                declared = true;
                dropFrom = pos;
                dropTo = next;
            }
            break;
        }
        pos = next;
    }
    if (!marked && !declared)
        return {};
    return utf8ToCodePage(bytes, dropFrom, dropTo);
}

} // namespace kel
