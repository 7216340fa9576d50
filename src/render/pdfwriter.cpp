#include "render/pdfwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <libdeflate.h>

namespace kel {
namespace {

// The page contents of a 3,334-page listing, deflated one page at a time
// (bench_deflate, processor time and size against zlib level 6 of the
// listing's text as one stream, the same run):
//   zlib 6         93 ms  1.15x
//   libdeflate 5   92 ms  1.08x
//   libdeflate 6  117 ms  1.04x
//   libdeflate 7  159 ms  1.04x
//   libdeflate 9  517 ms  1.04x
//   libdeflate 12 877 ms  1.04x
// (zlib 1 and libdeflate 1 and 2 are faster, and 15 to 30 % larger.)
// With the dictionaries in object streams the contents are most of the
// file, and the whole listing prints in well under a third of its time in
// deflate: libdeflate 6 buys 4 % less file for a quarter more deflating
// (a tenth of the run); the levels above it cost more and gain nothing.
// Any level reads back with every inflater.
constexpr int kDeflateLevel = 6;

} // namespace

PdfWriter::PdfWriter(std::FILE *file)
    : m_file(file), m_deflater(libdeflate_alloc_compressor(kDeflateLevel))
{
    // 1.5 reads object and cross-reference streams. The binary comment
    // tells transfer programs that the file is binary.
    put("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n");
}

PdfWriter::~PdfWriter()
{
    if (m_deflater)
        libdeflate_free_compressor(m_deflater);
}

int PdfWriter::reserve()
{
    m_places.emplace_back();
    return static_cast<int>(m_places.size());
}

void PdfWriter::release(int number)
{
    if (!known(number)) {
        m_failed = true;
        return;
    }
    m_places[static_cast<size_t>(number - 1)] = {0, kFree, 0};
}

bool PdfWriter::known(int number) const
{
    return number >= 1 && number <= static_cast<int>(m_places.size());
}

void PdfWriter::beginObject(int number)
{
    if (!known(number) || m_inObject) {
        m_failed = true;
        return;
    }
    if (m_objectStream == 0)
        m_objectStream = reserve();
    Place &place = m_places[static_cast<size_t>(number - 1)];
    place.stream = static_cast<uint32_t>(m_objectStream);
    place.index = m_gathered;
    char pair[48];
    auto end = std::to_chars(pair, pair + 20, number).ptr;
    *end++ = ' ';
    end = std::to_chars(end, pair + 44, m_objectBodies.size()).ptr;
    *end++ = ' ';
    m_objectIndex.append(pair, static_cast<size_t>(end - pair));
    m_inObject = true;
}

void PdfWriter::endObject()
{
    if (!m_inObject) {
        m_failed = true;
        return;
    }
    m_objectBodies += '\n';
    m_inObject = false;
    if (++m_gathered >= kObjectsPerStream)
        flushObjects();
}

void PdfWriter::write(std::string_view bytes)
{
    if (m_inObject)
        m_objectBodies += bytes;
    else
        m_failed = true; // a body outside an object
}

void PdfWriter::put(std::string_view bytes)
{
    if (m_failed || bytes.empty())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        m_failed = true;
        return;
    }
    m_offset += bytes.size();
}

void PdfWriter::deflate(std::string_view data)
{
    // The whole stream at once, in the zlib format that /FlateDecode reads.
    m_deflated.resize(libdeflate_zlib_compress_bound(m_deflater, data.size()));
    const size_t size = libdeflate_zlib_compress(m_deflater, data.data(), data.size(),
                                                 m_deflated.data(), m_deflated.size());
    if (size == 0) { // cannot happen within the bound; a file is not written half deflated
        m_failed = true;
        m_deflated.clear();
        return;
    }
    m_deflated.resize(size);
}

void PdfWriter::streamObject(int number, std::string_view entries, std::string_view data,
                             Compression compression)
{
    if (!known(number) || m_inObject) {
        m_failed = true;
        return;
    }
    putStream(number, entries, data, compression);
}

void PdfWriter::putStream(int number, std::string_view entries, std::string_view data,
                          Compression compression)
{
    const bool deflated = compression == Compression::Deflate && m_deflater;
    if (deflated)
        deflate(data);
    const std::string_view body =
        deflated
            ? std::string_view(reinterpret_cast<const char *>(m_deflated.data()), m_deflated.size())
            : data;
    m_places[static_cast<size_t>(number - 1)] = {m_offset, 0, 0};
    // "N 0 obj<<...>>stream": the dictionary's delimiters need no spaces
    // around them; the data follows the end of the line after "stream".
    std::string head = std::to_string(number);
    head += " 0 obj<<";
    head += entries;
    head += deflated ? "/Filter/FlateDecode/Length " : "/Length ";
    head += std::to_string(body.size());
    head += ">>stream\n";
    put(head);
    put(body);
    put("\nendstream\nendobj\n");
}

// Writes the objects gathered as one object stream: the pairs of object
// number and offset (from /First), then the objects, one a line.
void PdfWriter::flushObjects()
{
    if (m_gathered == 0)
        return;
    const std::string entries = "/Type/ObjStm/N " + std::to_string(m_gathered) + "/First " +
                                std::to_string(m_objectIndex.size());
    m_objectIndex += m_objectBodies;
    putStream(m_objectStream, entries, m_objectIndex, Compression::Deflate);
    m_objectStream = 0;
    m_gathered = 0;
    m_objectIndex.clear();
    m_objectBodies.clear();
}

bool PdfWriter::finish(int catalog, int info)
{
    if (m_inObject)
        m_failed = true;
    flushObjects();

    // The cross-reference stream, one row per object from 0 to itself:
    // the type (0 free, 1 at an offset, 2 in an object stream), the offset
    // or the object stream's number, and the index in it. Each row is
    // written as its difference from the row above (the PNG "Up"
    // predictor), which deflates runs of like rows to almost nothing; the
    // page dictionaries have numbers of their own in a row for that
    // (PdfDocument), apart from the contents.
    const int self = reserve();
    m_places.back().offset = m_offset;
    uint64_t widest = 0;
    for (const Place &place : m_places) {
        if (place.stream == 0 && place.offset == 0)
            m_failed = true; // reserved and never written
        if (place.stream != kFree)
            widest = std::max(widest, place.stream ? uint64_t{place.stream} : place.offset);
    }
    int width = 1;
    while (width < 8 && (widest >> (8 * width)) != 0)
        ++width;
    const size_t columns = 1 + static_cast<size_t>(width) + 2;
    std::string rows;
    rows.reserve((m_places.size() + 1) * (columns + 1));
    std::string row(columns, '\0');
    std::string above(columns, '\0');
    auto addRow = [&](int type, uint64_t field, uint32_t index) {
        row[0] = static_cast<char>(type);
        for (int i = 0; i < width; ++i)
            row[1 + static_cast<size_t>(i)] = static_cast<char>(field >> (8 * (width - 1 - i)));
        row[columns - 2] = static_cast<char>(index >> 8);
        row[columns - 1] = static_cast<char>(index);
        rows += '\2'; // Up
        for (size_t i = 0; i < columns; ++i)
            rows += static_cast<char>(row[i] - above[i]);
        above.swap(row);
    };
    addRow(0, 0, 0xFFFF); // the head of the free list
    for (const Place &place : m_places) {
        if (place.stream == kFree)
            addRow(0, 0, 0);
        else if (place.stream)
            addRow(2, place.stream, place.index);
        else
            addRow(1, place.offset, 0);
    }
    const std::string size = std::to_string(m_places.size() + 1);
    const std::string entries = "/Type/XRef/Size " + size + "/W[1 " + std::to_string(width) +
                                " 2]/Root " + std::to_string(catalog) + " 0 R/Info " +
                                std::to_string(info) + " 0 R/DecodeParms<</Columns " +
                                std::to_string(columns) + "/Predictor 12>>";
    const uint64_t xref = m_offset;
    putStream(self, entries, rows, Compression::Deflate);
    put("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    if (std::fflush(m_file) != 0)
        m_failed = true;
    return !m_failed;
}

long long pdfHundredths(double v)
{
    if (!std::isfinite(v))
        v = 0;
    v = std::fmax(-1e9, std::fmin(1e9, v));
    return std::llround(v * 100);
}

void appendPdfHundredths(std::string &out, long long hundredths)
{
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, hundredths / 100).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        out += '.';
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            out += static_cast<char>('0' + fraction % 10);
    }
}

void appendPdfNumber(std::string &out, double v)
{
    appendPdfHundredths(out, pdfHundredths(v));
}

std::string pdfNameOf(std::string_view text)
{
    std::string name;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 32 && u < 127 && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos)
            name += c;
    }
    return name.empty() ? "Font" : name;
}

} // namespace kel
