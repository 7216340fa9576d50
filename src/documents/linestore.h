// The data lines of the open report as numbered records.
//
// Record 1 is a single blank standing for the "[DATA]" line, records 2.. are
// the data lines in file order and the last record is "END_OF_FILE". The
// data records are views into the buffer the store was given (the working
// copy as it was read) and the two others are constants, so a report of a
// million lines is held once, with one offset per line.
//
// Lines that follow each other in the buffer, each ended by CR, LF or CR LF
// as the line splitter cuts them, are held by where they start alone, two
// bytes a line (an offset from the start of their block of kBlockLines
// lines); each ends where the next begins, less its line end. Lines given
// otherwise (with gaps, or longer than their line end leaves) are held as
// spans of eight bytes each.
#pragma once

#include "app/files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// The largest document the loader holds: its working copy may not grow past
// kMaxDocumentBytes (the most the system reads whole, 1 GiB). Each record
// costs 16 bytes on top of its bytes, so the lines are limited too, or a
// gigabyte of empty lines would cost eight more: 32 Mi lines is sixteen
// times a 100 MB report.
inline constexpr uint64_t kMaxDocumentBytes = kMaxReadBytes;
inline constexpr int64_t kMaxDocumentLines = int64_t{1} << 25;

class LineStore
{
public:
    static constexpr size_t kMaxRecordLength = 500;

    // Where a line lies in the buffer, in 8 bytes (a million records cost
    // 8 MB): offsets up to 1 TB, lengths up to 16 MB (records are at most
    // kMaxRecordLength; a longer line is refused when a document is opened).
    class Span
    {
    public:
        Span(uint64_t begin, uint64_t length)
            : m_packed(begin << kLengthBits | std::min<uint64_t>(length, kMaxLength))
        {
        }
        uint64_t begin() const { return m_packed >> kLengthBits; }
        uint64_t length() const { return m_packed & kMaxLength; }

    private:
        static constexpr int kLengthBits = 24;
        static constexpr uint64_t kMaxLength = (uint64_t(1) << kLengthBits) - 1;
        uint64_t m_packed;
    };

    static constexpr size_t kBlockLines = 128;

    // Gathers the data lines, views into the buffer the store will hold, in
    // order, and keeps them in two bytes each while they allow it.
    class Builder
    {
    public:
        explicit Builder(std::string_view data) : m_data(data) {}
        void reserve(size_t lines);
        void add(std::string_view line);

    private:
        friend class LineStore;
        void closeBlock();
        uint64_t startOf(uint64_t line) const;
        void toSpans(std::string_view data);

        std::string_view m_data;
        uint64_t m_lines = 0;
        uint64_t m_lastStart = 0;
        uint64_t m_lastLength = 0;
        bool m_spans = false;           // the lines are held as spans
        std::vector<Span> m_records;    // then these
        std::vector<uint64_t> m_blocks; // else these, as LineStore holds them
        std::vector<uint16_t> m_offsets;
        std::vector<uint64_t> m_wide;
        size_t m_pending = 0;            // lines of the block being gathered
        uint64_t m_block[kBlockLines]{}; // their starts
    };

    LineStore();
    // A store over `data` (moved in, never copied), whose data lines are the
    // given spans of it.
    LineStore(std::string data, std::vector<Span> lines);
    // A store over `data` (moved in, never copied; the buffer `lines` was
    // given) of the lines gathered.
    LineStore(std::string data, Builder &&lines);
    static LineStore fromLines(const std::vector<std::string> &lines);

    // Number of records, the blank and the end record included.
    int count() const { return static_cast<int>(m_lines) + 2; }
    // Record n (1-based), untrimmed; empty outside 1..count().
    std::string_view raw(int n) const;
    // Record n trimmed of surrounding blanks, as the page walk reads it.
    std::string_view record(int n) const { return trimmedView(raw(n)); }

private:
    static constexpr uint64_t kWideBlock = uint64_t{1} << 63;

    static std::string_view trimmedView(std::string_view s);
    uint64_t startOf(uint64_t line) const;

    std::string m_data; // the working copy
    uint64_t m_lines = 0;
    // Its data lines, records 2 to count() - 1: as spans, or (when
    // m_records is empty) by their starts. Per block of kBlockLines lines
    // the start of its first line, and per line its offset from that; a
    // block too long for two-byte offsets is marked kWideBlock with the
    // index of its lines' starts in m_wide.
    std::vector<Span> m_records;
    std::vector<uint64_t> m_blocks;
    std::vector<uint16_t> m_offsets;
    std::vector<uint64_t> m_wide;
};

} // namespace kel
