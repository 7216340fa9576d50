#include "documents/linestore.h"

#include "app/text.h"

namespace kel {
namespace {
constexpr std::string_view kBlank = " ";
constexpr std::string_view kEnd = "END_OF_FILE";

// The length of the line that starts at `start` when the next one starts at
// `next`: what lies between, less one LF and then one CR at its end, as the
// line splitter cuts lines.
uint64_t lengthBefore(std::string_view data, uint64_t start, uint64_t next)
{
    if (next > 0 && next > start && data[next - 1] == '\n')
        --next;
    if (next > 0 && next > start && data[next - 1] == '\r')
        --next;
    return next - start;
}

} // namespace

void LineStore::Builder::reserve(size_t lines)
{
    if (!m_spans)
        m_offsets.reserve(lines);
}

void LineStore::Builder::add(std::string_view line)
{
    const auto start = static_cast<uint64_t>(line.data() - m_data.data());
    // The line before must end where this one begins, less its line end.
    if (!m_spans && m_lines > 0 &&
        (start < m_lastStart + m_lastLength ||
         lengthBefore(m_data, m_lastStart, start) != m_lastLength))
        toSpans(m_data);
    if (m_spans) {
        m_records.emplace_back(start, line.size());
    } else {
        m_block[m_pending++] = start;
        if (m_pending == kBlockLines)
            closeBlock();
    }
    m_lastStart = start;
    m_lastLength = line.size();
    ++m_lines;
}

void LineStore::Builder::closeBlock()
{
    if (m_pending == 0)
        return;
    const uint64_t base = m_block[0];
    if (m_block[m_pending - 1] - base <= 0xFFFF) {
        m_blocks.push_back(base);
        for (size_t i = 0; i < m_pending; ++i)
            m_offsets.push_back(static_cast<uint16_t>(m_block[i] - base));
    } else {
        m_blocks.push_back(kWideBlock | m_wide.size());
        m_wide.insert(m_wide.end(), m_block, m_block + m_pending);
        m_offsets.insert(m_offsets.end(), m_pending, 0);
    }
    m_pending = 0;
}

uint64_t LineStore::Builder::startOf(uint64_t line) const
{
    const uint64_t closed = m_offsets.size();
    if (line >= closed)
        return m_block[line - closed];
    const uint64_t block = m_blocks[line / kBlockLines];
    if (block & kWideBlock)
        return m_wide[(block & ~kWideBlock) + line % kBlockLines];
    return block + m_offsets[line];
}

// The lines so far as spans, and every next one.
void LineStore::Builder::toSpans(std::string_view data)
{
    if (m_spans)
        return;
    m_records.reserve(m_offsets.capacity() > m_lines ? m_offsets.capacity() : m_lines);
    for (uint64_t i = 0; i < m_lines; ++i) {
        const uint64_t start = startOf(i);
        m_records.emplace_back(start, i + 1 < m_lines ? lengthBefore(data, start, startOf(i + 1))
                                                      : m_lastLength);
    }
    m_spans = true;
    m_blocks = {};
    m_offsets = {};
    m_wide = {};
    m_pending = 0;
}

LineStore::LineStore() : LineStore(std::string(), {}) {}

LineStore::LineStore(std::string data, std::vector<Span> lines)
    : m_data(std::move(data)), m_lines(lines.size()), m_records(std::move(lines))
{
}

LineStore::LineStore(std::string data, Builder &&lines) : m_data(std::move(data))
{
    // The last line ends where the buffer does, less its line end.
    if (!lines.m_spans && lines.m_lines > 0 &&
        (lines.m_lastStart + lines.m_lastLength > m_data.size() ||
         lengthBefore(m_data, lines.m_lastStart, m_data.size()) != lines.m_lastLength))
        lines.toSpans(m_data);
    lines.closeBlock();
    m_lines = lines.m_lines;
    m_records = std::move(lines.m_records);
    m_blocks = std::move(lines.m_blocks);
    m_offsets = std::move(lines.m_offsets);
    m_wide = std::move(lines.m_wide);
}

LineStore LineStore::fromLines(const std::vector<std::string> &lines)
{
    std::string data;
    std::vector<Span> spans;
    spans.reserve(lines.size());
    for (const std::string &l : lines) {
        spans.emplace_back(data.size(), l.size());
        data += l;
    }
    return LineStore(std::move(data), std::move(spans));
}

std::string_view LineStore::raw(int n) const
{
    if (n < 1 || n > count())
        return {};
    // The blank and the end record are not in the buffer: appending them
    // would copy a whole report once more.
    if (n == 1)
        return kBlank;
    if (n == count())
        return kEnd;
    const auto line = static_cast<uint64_t>(n - 2);
    if (!m_records.empty()) {
        const Span &s = m_records[line];
        return std::string_view(m_data).substr(s.begin(), s.length());
    }
    const uint64_t start = startOf(line);
    const uint64_t next = line + 1 < m_lines ? startOf(line + 1) : m_data.size();
    return std::string_view(m_data).substr(start, lengthBefore(m_data, start, next));
}

uint64_t LineStore::startOf(uint64_t line) const
{
    const uint64_t block = m_blocks[line / kBlockLines];
    if (block & kWideBlock)
        return m_wide[(block & ~kWideBlock) + line % kBlockLines];
    return block + m_offsets[line];
}

std::string_view LineStore::trimmedView(std::string_view s)
{
    return trimmed(s);
}

} // namespace kel
