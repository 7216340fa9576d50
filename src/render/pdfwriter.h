// The bytes of a PDF file: numbered objects, deflated streams, the
// cross-reference stream and the trailer. It knows nothing of pages, fonts
// or pictures; PdfDocument builds those from it.
//
// Streams are written as soon as they are complete. Every other object (a
// page's dictionary, a font's) is gathered into an object stream of up to
// kObjectsPerStream objects, which is deflated and written when it is full
// and at the end, so the many small dictionaries of a long document cost a
// few bytes each. Only where each object lies is kept, so a file of any
// length costs a few bytes of memory per object. Object numbers may be
// reserved before the object is written (a page names its parent and its
// resources before they exist). Writing stops at the first failure of the
// file; failed() then stays true and finish() fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace kel {

enum class Compression { None, Deflate };

class PdfWriter
{
public:
    // Writes into `file` (opened for binary writing, not owned, closed by
    // the caller after finish()). The header is written at once.
    explicit PdfWriter(std::FILE *file);
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // A new object number, for an object written later.
    int reserve();
    // Gives up a reserved number that will not be written: it is listed as
    // free.
    void release(int number);
    // An object other than a stream, for a reserved number: begun, its
    // body through write(), ended. It goes into the current object stream.
    void beginObject(int number);
    void endObject();
    void write(std::string_view bytes);
    // A whole stream object: `entries` are the dictionary's own entries
    // (without "<<", ">>", /Length or /Filter); `data` is deflated (zlib
    // format, one compressor reused for every object) when asked. Not
    // between beginObject() and endObject().
    void streamObject(int number, std::string_view entries, std::string_view data,
                      Compression compression);

    // The last object stream, the cross-reference stream and the trailer,
    // naming the catalog and the information dictionary; flushes the file.
    // False when anything failed or an object reserved was never written.
    bool finish(int catalog, int info);
    bool failed() const { return m_failed; }

    static constexpr int kObjectsPerStream = 200;

private:
    // Where an object lies: at a byte offset of the file, or as the
    // index-th object of the object stream numbered `stream`.
    struct Place
    {
        uint64_t offset = 0; // of a direct object; 0 when not written
        uint32_t stream = 0; // the object stream's number; 0 for a direct object, kFree
        uint32_t index = 0;
    };

    static constexpr uint32_t kFree = 0xFFFFFFFF;

    void put(std::string_view bytes);
    void putStream(int number, std::string_view entries, std::string_view data,
                   Compression compression);
    void deflate(std::string_view data);
    void flushObjects();
    bool known(int number) const;

    std::FILE *m_file;
    uint64_t m_offset = 0;
    std::vector<Place> m_places; // per object number - 1
    libdeflate_compressor *m_deflater = nullptr;
    std::vector<unsigned char> m_deflated;
    // The object stream being gathered: "number offset" pairs, and the
    // bodies; `m_inObject` between beginObject() and endObject().
    int m_objectStream = 0;
    uint32_t m_gathered = 0;
    std::string m_objectIndex;
    std::string m_objectBodies;
    bool m_inObject = false;
    bool m_failed = false;
};

// Appends a number as PDF writes it: at most two decimals, no exponent, no
// "-0". Values beyond the range of a page are clamped to +-1e9.
void appendPdfNumber(std::string &out, double v);
// The number appendPdfNumber() writes for `v`, in hundredths, so that
// differences of written positions can be written exactly.
long long pdfHundredths(double v);
// Appends a number given in hundredths, as appendPdfNumber() writes it.
void appendPdfHundredths(std::string &out, long long hundredths);
// A name made of the printable bytes of `text` other than the delimiters,
// so it can follow "/" as it stands.
std::string pdfNameOf(std::string_view text);

} // namespace kel
