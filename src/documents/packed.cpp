// Packed files: the zip archive around a container, made and read with
// libzip.
#include "documents/packed.h"

#include "app/atomicfile.h"
#include "app/files.h"
#include "app/folders.h"
#include "app/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace kel {
namespace {

constexpr char kVersionNeeded = 20; // 2.0, what the opening test looks for

std::string zipError(zip_t *archive)
{
    return archive ? zip_strerror(archive) : "unknown zip error";
}

std::string zipOpenError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Overwrites the first bytes of a file.
// Writes `bytes` over the start of a file.
bool patchStart(const std::string &path, std::string_view bytes)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!f)
        return false;
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return static_cast<bool>(f);
}

} // namespace

bool isPackedReportStart(std::string_view b)
{
    return b.size() >= 5 && b[0] == '2' && b[1] == '2' && b[2] == 3 && b[3] == 4 && b[4] == 20;
}

bool isPictureStart(std::string_view b)
{
    const auto starts = [&b](std::string_view magic, size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    using namespace std::string_view_literals;
    if (starts("BM") || starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") ||
        starts("GIF89a") || starts("II*\0"sv) || starts("MM\0*"sv) || starts("\0\0\1\0"sv) ||
        starts("\0\0\2\0"sv) || starts("/* XPM */") || (starts("RIFF") && starts("WEBP", 8)))
        return true;
    // The portable bitmaps: "P1" to "P6" and a blank.
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
        return true;
    // Text formats: XBM's "#define NAME_width" and SVG.
    size_t i = 0;
    if (starts("\xef\xbb\xbf"))
        i = 3;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
        ++i;
    const std::string_view rest = b.substr(i);
    if (rest.starts_with("#define ")) {
        const size_t end = rest.find('\n');
        return rest.substr(0, end).find("_width ") != std::string_view::npos;
    }
    if (rest.starts_with("<svg") || rest.starts_with("<?xml") || rest.starts_with("<!DOCTYPE svg"))
        return b.find("<svg") != std::string_view::npos;
    return false;
}

bool isSoundStart(std::string_view b)
{
    const auto starts = [&b](std::string_view magic, size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    if ((starts("RIFF") && (starts("WAVE", 8) || starts("RMID", 8))) || starts("MThd") ||
        starts("OggS") || starts("ID3"))
        return true;
    // An MP3 without a tag begins with a frame's sync bits.
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xff &&
           (static_cast<unsigned char>(b[1]) & 0xe0) == 0xe0;
}

Status makePackedFile(const std::string &source, const std::string &packedPath,
                      const std::string &entryName)
{
    // The archive is written and patched under a working name beside the
    // packed file, and takes its name only when complete and on disk.
    AtomicFile packed(packedPath, packedPath + ".zip" + uniqueWorkingName());
    auto refused = [&](std::string detail) {
        packed.abandon();
        std::error_code ec;
        fs::remove(packed.workingPath(), ec);
        return Refusal{290, std::move(detail)};
    };
    int code = 0;
    zip_t *archive = zip_open(packed.workingPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return refused(packedPath + ": " + zipOpenError(code));
    const std::string name = entryName.empty() ? fs::path(source).filename().string() : entryName;
    zip_source_t *data = zip_source_file(archive, source.c_str(), 0, -1);
    zip_int64_t index = -1;
    if (data) {
        index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_GUESS);
        if (index < 0)
            zip_source_free(data);
    }
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) !=
            0 ||
        zip_set_archive_comment(archive, kPackedComment.data(),
                                static_cast<zip_uint16_t>(kPackedComment.size())) != 0 ||
        zip_close(archive) != 0) {
        std::string detail = packedPath + ": " + zipError(archive);
        zip_discard(archive);
        return refused(std::move(detail));
    }
    if (Status s = packed.adoptWorkingFile(); !s)
        return refused(s.refusal().detail);

    // Readers recognise a packed report by "22", 3, 4 and version 2.0
    // needed. A deflated entry needs 2.0; an archive that says less (a
    // stored entry) still reads with 2.0, one that needs more would not be
    // recognised and is refused.
    char start[5] = {};
    if (pread(packed.fd(), start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
        std::string_view(start, 4) != std::string_view("PK\x03\x04", 4) ||
        start[4] > kVersionNeeded)
        return refused(packedPath + ": the zip archive does not start with a 2.0 local header");
    const std::string_view patch = start[4] == kVersionNeeded
                                       ? std::string_view("22", 2)
                                       : std::string_view("22\x03\x04\x14", 5);
    if (pwrite(packed.fd(), patch.data(), patch.size(), 0) != static_cast<ssize_t>(patch.size()))
        return refused(packedPath + ": cannot be written");
    if (Status s = packed.commit(); !s)
        return refused(s.refusal().detail);
    return {};
}

uint64_t unpackLimit(uint64_t packedSize)
{
    const uint64_t byRatio = packedSize > kMaxUnpackedBytes / kMaxUnpackRatio
                                 ? kMaxUnpackedBytes
                                 : packedSize * kMaxUnpackRatio;
    return std::min(kMaxUnpackedBytes, std::max(byRatio, kMinUnpackLimit));
}

namespace {

// Streams entry 0 of an open archive to `sink`, at most `limit` bytes; the
// entry's name (made safe) in `name`. False with `error` (`what` names the
// packed report in it).
bool readFirstEntry(zip_t *archive, uint64_t limit, const std::string &what, std::string &name,
                    const std::function<bool(std::string_view)> &sink, std::string &error)
{
    if (zip_get_num_entries(archive, 0) < 1) {
        error = what + ": the packed report holds no entry";
        return false;
    }
    const char *raw = zip_get_name(archive, 0, ZIP_FL_ENC_RAW);
    if (!raw) {
        error = what + ": " + zipError(archive);
        return false;
    }
    name = safeFileName(raw);
    if (name.empty()) {
        error = what + ": the entry has the unsafe name \"" + std::string(raw) + "\"";
        return false;
    }
    zip_file_t *entry = zip_fopen_index(archive, 0, 0);
    if (!entry) {
        error = what + ": " + zipError(archive);
        return false;
    }
    // The size the archive claims is not trusted: the bytes are counted as
    // they come.
    std::string block(64 * 1024, '\0');
    uint64_t total = 0;
    zip_int64_t n = 0;
    bool ok = true;
    while ((n = zip_fread(entry, block.data(), block.size())) > 0) {
        total += static_cast<uint64_t>(n);
        if (total > limit) {
            error = what + ": the entry expands past " + std::to_string(limit) +
                    " bytes, more than a packed report of its size may hold";
            ok = false;
            break;
        }
        if (!sink(std::string_view(block.data(), static_cast<size_t>(n)))) {
            error = what + ": the entry cannot be written";
            ok = false;
            break;
        }
    }
    if (ok && n < 0) {
        error = what + ": the entry cannot be extracted (" + std::string(zip_file_strerror(entry)) +
                ")";
        ok = false;
    }
    zip_fclose(entry);
    return ok;
}

} // namespace

bool unpackPackedFile(std::string &path, const Folders &folders, std::string &error)
{
    {
        InputFile packed(path);
        if (!packed.isOpen()) {
            error = path + ": cannot be read";
            return false;
        }
        if (packed.size() > kMaxUnpackedBytes) {
            error = path + ": " + std::to_string(packed.size()) +
                    " bytes, more than a packed report may have";
            return false;
        }
    }
    // libzip reads a copy with "PK" put back. The copy has a name of its own
    // (two programs may unpack reports of one name at once) and is removed
    // once the entry is out: a packed report may be as large as a gigabyte.
    const std::string copy = folders.tempSub + "/packed-" + uniqueWorkingName();
    std::error_code ec;
    if (!fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(copy, ec);
        error = path + ": cannot be copied to " + copy;
        return false;
    }
    struct RemoveCopy
    {
        const std::string &path;
        ~RemoveCopy()
        {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removeCopy{copy};
    if (!patchStart(copy, "PK")) {
        error = copy + ": cannot be written";
        return false;
    }
    const uint64_t limit = unpackLimit(fs::file_size(copy, ec));

    int code = 0;
    zip_t *archive = zip_open(copy.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        error = path + ": not a readable packed report (" + zipOpenError(code) + ")";
        return false;
    }
    std::string target;
    std::ofstream out;
    std::string name;
    // The file is made only once the entry's name is known to be safe; it
    // is written as the bytes come and deleted when anything goes wrong.
    const bool ok = readFirstEntry(
        archive, limit, path, name,
        [&](std::string_view bytes) {
            if (!out.is_open()) {
                target = folders.temp + "/" + name;
                fs::remove(target, ec);
                out.open(target, std::ios::binary | std::ios::trunc);
            }
            return static_cast<bool>(
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
        },
        error);
    zip_discard(archive);
    if (ok && target.empty()) {
        // An empty entry: an empty file.
        target = folders.temp + "/" + name;
        fs::remove(target, ec);
        out.open(target, std::ios::binary | std::ios::trunc);
    }
    if (out.is_open())
        out.close();
    if (!ok || !out) {
        if (ok)
            error = target + ": cannot be written";
        if (!target.empty())
            fs::remove(target, ec);
        return false;
    }
    path = target;
    return true;
}

bool unpackPackedBytes(std::string_view packed, std::string &entry, std::string &error,
                       std::string *entryName, const std::string &what)
{
    entry.clear();
    if (packed.size() < 4 || packed.size() > kMaxUnpackedBytes) {
        error = "not a packed report";
        return false;
    }
    std::string bytes(packed);
    bytes.replace(0, 2, "PK");
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerror);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zerror) : nullptr;
    if (!archive) {
        error = std::string("not a readable packed report (") + zip_error_strerror(&zerror) + ")";
        if (source)
            zip_source_free(source);
        zip_error_fini(&zerror);
        return false;
    }
    zip_error_fini(&zerror);
    std::string name;
    const bool ok = readFirstEntry(
        archive, unpackLimit(packed.size()), what, name,
        [&](std::string_view piece) {
            entry.append(piece);
            return true;
        },
        error);
    zip_discard(archive);
    if (!ok)
        entry.clear();
    else if (entryName)
        *entryName = std::move(name);
    return ok;
}

} // namespace kel
