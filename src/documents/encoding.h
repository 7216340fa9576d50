// UTF-8 text brought to the system's code page (Windows-1252).
//
// The system's files are single-byte Windows-1252 text, and everything after
// the opening works on such bytes. Some files arrive as UTF-8 instead: a
// listing written by a newer program, a report that says so in its settings
// part (ENCODING=UTF-8), any file that starts with the UTF-8 byte-order mark.
// These are converted once, when they are opened, in the buffer that holds
// them: a character of the code page takes one byte there and at least two
// in UTF-8 (ASCII one in both), so the text never grows and the conversion
// writes behind the point it reads.
//
// Nothing is ever dropped silently: a character the code page lacks becomes
// "?", and so does every byte that is not part of a valid UTF-8 sequence
// (one "?" per byte). The result says where the first such loss was, so
// that the loader can say it once per file.
//
// Text without a byte of 0x80 or above is never touched: the listing test
// stops at the end of the first scan, and the report test looks at the
// first bytes and the settings part only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// The UTF-8 byte-order mark, dropped where a file starts with it.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Message numbers of the losses, said with the line of the first one.
inline constexpr int kMsgNotInCodePage = 380; // a character the code page lacks
inline constexpr int kMsgNotUtf8 = 381;       // bytes of a UTF-8 file that are not UTF-8

// What a conversion did to a text.
struct Recoded
{
    enum class Loss { None, NotInCodePage, NotUtf8 };

    bool converted = false; // the text was read as UTF-8 and is code-page text now
    Loss firstLoss = Loss::None;
    int64_t firstLossLine = 0; // from 1, counted as LineSplitter counts lines; 0: nothing lost
    int64_t lost = 0;          // how many "?" took the place of something else
};

// The code-page byte of a Unicode character, or -1 when the code page lacks
// it. The five bytes Windows-1252 leaves undefined stand for the C1 control
// characters of the same code, as fromCp1252 reads them.
int codePageByte(char32_t c);

// Whether `text` is valid UTF-8 holding at least one multi-byte sequence:
// not plain ASCII, and not single-byte text whose high bytes happen to form
// no valid sequence (nearly every Windows-1252 text with accents).
bool isUtf8WithMultibyte(std::string_view text);

// Converts `text`, read as UTF-8, to code-page text in place. A mark at its
// start is dropped, and so are the bytes [dropFrom, dropTo) (a line the
// caller wants gone); the lines the result counts are those of the text as
// it was.
Recoded utf8ToCodePage(std::string &text, size_t dropFrom = 0, size_t dropTo = 0);

// How listings are read: KEL.INI TEXT_ENCODING. Empty (or anything not
// known) is Detect: a listing that is valid UTF-8 with a multi-byte
// sequence is UTF-8. "UTF-8" takes every listing as UTF-8; "WINDOWS-1252"
// every one as code-page text. A listing that starts with the mark is UTF-8
// whatever the setting says.
enum class ListingEncoding { Detect, Utf8, CodePage };
ListingEncoding listingEncoding(std::string_view setting);

// A listing's bytes, converted when they are UTF-8 by the rule above.
Recoded recodeListing(std::string &bytes, ListingEncoding how);

// A report's bytes, converted when they start with the mark or their
// settings part (the lines before "[HEADER]" among the first 100) says
// ENCODING=UTF-8. High bytes alone never make a report UTF-8: a report of
// code-page text may by chance be valid UTF-8. The ENCODING line is dropped
// with the conversion, so the report does not claim the UTF-8 it no longer
// is when it is saved, edited or forwarded.
Recoded recodeReport(std::string &bytes);

} // namespace kel
