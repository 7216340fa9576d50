#include "transfer/streamreceiver.h"

#include "app/atomicfile.h"
#include "app/files.h"
#include "app/text.h"
#include "transfer/protocol.h"
#include "transfer/transfermessages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialPrefix = "~kelstream-";
constexpr std::string_view kPartialSuffix = ".part";
constexpr std::string_view kTakenFile = "~kelstream.ids";

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// ---- StreamStore ----

StreamStore::StreamStore(std::string folder) : m_folder(std::move(folder))
{
    load();
}

std::string StreamStore::partialPath(const std::string &id) const
{
    return m_folder + "/" + std::string(kPartialPrefix) + id + std::string(kPartialSuffix);
}

void StreamStore::load()
{
    std::string text;
    if (!readFile(m_folder + "/" + std::string(kTakenFile), text))
        return;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Taken t;
        if (fields >> t.id >> t.size >> t.sha256)
            m_taken.push_back(std::move(t));
    }
    while (m_taken.size() > kRemembered)
        m_taken.pop_front();
}

bool StreamStore::taken(const std::string &id, uint64_t &size, std::string &sha256) const
{
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
        if (it->id == id) {
            size = it->size;
            sha256 = it->sha256;
            return true;
        }
    }
    return false;
}

bool StreamStore::remember(const std::string &id, uint64_t size, const std::string &sha256)
{
    m_taken.push_back({id, size, sha256});
    while (m_taken.size() > kRemembered)
        m_taken.pop_front();
    std::string text;
    for (const Taken &t : m_taken)
        text += t.id + " " + std::to_string(t.size) + " " + t.sha256 + "\n";
    return writeFileAtomically(m_folder + "/" + std::string(kTakenFile), text).ok();
}

void StreamStore::prune(const std::string &keep)
{
    struct Partial
    {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Partial> partials;
    std::error_code ec;
    const std::string spared =
        keep.empty() ? std::string() : fs::path(partialPath(keep)).filename().string();
    const auto now = fs::file_time_type::clock::now();
    for (const auto &entry : fs::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= kPartialPrefix.size() + kPartialSuffix.size() ||
            name.rfind(kPartialPrefix, 0) != 0 ||
            name.compare(name.size() - kPartialSuffix.size(), kPartialSuffix.size(),
                         kPartialSuffix) != 0 ||
            name == spared)
            continue;
        std::error_code timeError;
        const auto time = entry.last_write_time(timeError);
        if (timeError)
            continue;
        if (now - time > std::chrono::seconds(kPartialMaxAgeSeconds)) {
            fs::remove(entry.path(), timeError);
            continue;
        }
        partials.push_back({entry.path(), time});
    }
    if (partials.size() <= kMaxPartials)
        return;
    std::sort(partials.begin(), partials.end(),
              [](const Partial &a, const Partial &b) { return a.time < b.time; });
    for (size_t i = 0; i + kMaxPartials < partials.size(); ++i)
        fs::remove(partials[i].path, ec);
}

// ---- StreamReceiverSession ----

StreamReceiverSession::StreamReceiverSession(StreamStore &store, Events events,
                                             ReceiverPolicy policy)
    : m_store(store), m_events(std::move(events)), m_policy(policy)
{
}

StreamReceiverSession::~StreamReceiverSession()
{
    closeFile();
}

void StreamReceiverSession::status(const std::string &text)
{
    if (m_events.status)
        m_events.status(text);
}

void StreamReceiverSession::closeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void StreamReceiverSession::release()
{
    closeFile();
    m_close = true;
}

void StreamReceiverSession::onClosed()
{
    // The partial file stays: the sender goes on from it next time.
    closeFile();
    m_close = true;
}

std::string StreamReceiverSession::onData(std::string_view bytes)
{
    std::string reply;
    if (m_close)
        return reply;
    m_inbox += bytes;
    while (!m_close) {
        bool bad = false;
        std::optional<stream::Frame> f = stream::takeFrame(m_inbox, bad);
        if (bad) {
            status("Connection closed: the peer does not speak the streaming exchange.");
            closeFile();
            m_close = true;
            break;
        }
        if (!f)
            break;
        handle(*f, reply);
    }
    return reply;
}

void StreamReceiverSession::handle(const stream::Frame &f, std::string &reply)
{
    switch (f.type) {
    case stream::kFile:
        startFile(f.payload, reply);
        return;
    case stream::kData:
        data(f.payload, reply);
        return;
    case stream::kEnd:
        endFile(reply);
        return;
    case stream::kClose:
        closeFile();
        m_close = true;
        return;
    default:
        // Frames the receiver sends never come from a sender.
        status("Connection closed: the peer does not speak the streaming exchange.");
        closeFile();
        m_close = true;
    }
}

void StreamReceiverSession::refuse(int message, const std::string &detail, std::string &reply,
                                   std::string_view reason)
{
    closeFile();
    if (message && m_events.refused)
        m_events.refused(message, detail);
    reply += stream::frame(stream::kRefused, reason);
    m_close = true;
}

void StreamReceiverSession::startFile(const std::string &payload, std::string &reply)
{
    if (m_fd >= 0 || m_skipping) {
        refuse(0, {}, reply, "file without end");
        return;
    }
    const std::optional<stream::FileHeader> header = stream::parseFileHeader(payload);
    if (!header) {
        refuse(0, {}, reply, "header");
        return;
    }
    m_header = *header;
    m_name = wire::receivedFileName(std::string(wire::kReceiveFile) + "=" + header->path);
    if (m_name.empty()) {
        status("Refused file name: " + header->path);
        refuse(0, {}, reply, "name");
        return;
    }
    if (!m_policy.commandFiles && endsWithNoCase(m_name, ".cmd")) {
        refuse(transfermsg::kCommandFileRefused, m_name, reply, "command file");
        return;
    }
    if (header->size > m_policy.maxFileBytes) {
        refuse(transfermsg::kTooLarge, m_name, reply, "too large");
        return;
    }
    // Sent again by a sender that did not hear the answer: taken already.
    uint64_t size = 0;
    std::string sha;
    if (m_store.taken(header->id, size, sha)) {
        reply += stream::frame(stream::kHave, stream::keptText(size, sha));
        m_skipping = true;
        return;
    }
    if (m_events.claim)
        m_events.claim(header->id);
    m_store.prune(header->id);
    const std::string partial = m_store.partialPath(header->id);
    // Never follows a link planted under the partial file's name.
    m_fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        status("Received file could not be stored: " + m_name);
        refuse(0, {}, reply, "cannot store");
        return;
    }
    off_t held = ::lseek(m_fd, 0, SEEK_END);
    // "0": the bytes come from the start at once, whatever was held.
    if (held < 0 || static_cast<uint64_t>(held) > header->size || header->start == "0") {
        // More than the file has: not this file's bytes; start afresh.
        if (::ftruncate(m_fd, 0) != 0) {
            refuse(0, {}, reply, "cannot store");
            return;
        }
        held = ::lseek(m_fd, 0, SEEK_SET);
    }
    m_written = static_cast<uint64_t>(held);
    if (header->start == "?")
        reply += stream::frame(stream::kResume, std::to_string(m_written));
}

void StreamReceiverSession::data(const std::string &bytes, std::string &reply)
{
    m_connBytes += bytes.size();
    if (m_connBytes - m_acked >= stream::kAckEvery) {
        m_acked = m_connBytes;
        reply += stream::frame(stream::kAck, std::to_string(m_connBytes));
    }
    if (m_skipping)
        return;
    if (m_fd < 0) {
        refuse(0, {}, reply, "no file");
        return;
    }
    if (m_written + bytes.size() > m_header.size) {
        refuse(0, {}, reply, "longer than announced");
        return;
    }
    if (!writeAll(m_fd, bytes)) {
        status("Received file could not be stored: " + m_name + " (" + std::strerror(errno) + ")");
        refuse(0, {}, reply, "cannot store");
        return;
    }
    m_written += bytes.size();
}

void StreamReceiverSession::endFile(std::string &reply)
{
    if (m_skipping) {
        m_skipping = false; // answered with 'H' already
        return;
    }
    if (m_fd < 0) {
        refuse(0, {}, reply, "no file");
        return;
    }
    const std::string partial = m_store.partialPath(m_header.id);
    const bool flushed = ::fsync(m_fd) == 0;
    closeFile();
    if (!flushed) {
        refuse(0, {}, reply, "cannot store");
        return;
    }
    // The checksum of what is on disk now, not of what went past in memory.
    uint64_t size = 0;
    const std::optional<std::string> sha = stream::fileSha256(partial, size);
    if (!sha || size != m_header.size || *sha != m_header.sha256) {
        std::error_code ec;
        fs::remove(partial, ec);
        status("Received file differs from what was sent; it is sent again: " + m_name);
        reply += stream::frame(stream::kRefused, stream::kChecksumRefusal);
        return;
    }
    const Status renamed = renameDurably(partial, m_store.folder() + "/" + m_name);
    if (!renamed.ok()) {
        status("Received file could not be stored: " + m_name);
        refuse(0, {}, reply, "cannot store");
        return;
    }
    // Remembered after it took its name: a stop in between prints it twice
    // at worst, never loses it.
    if (!m_store.remember(m_header.id, size, *sha))
        status("The list of received files could not be written.");
    if (m_events.received)
        m_events.received(m_name);
    reply += stream::frame(stream::kKept, stream::keptText(size, *sha));
}

} // namespace kel
