// The receiving end of the streaming exchange (streamprotocol.h), as a plain
// object fed the bytes that arrive; the socket glue sends what it returns.
//
// A file is written to a partial file of the queue folder named after its
// transfer id ("~kelstream-ID.part", outside every queue filter). It stays
// when the connection is lost, so the next connection of the same id goes on
// from what it holds. At the end the partial file is flushed, read back and
// its checksum compared with the announced one; only then it takes its name
// (folder flushed) and the id is remembered as taken, so a file sent again
// by a sender that was stopped before it heard the answer is not printed
// twice.
#pragma once

#include "transfer/receiver.h"
#include "transfer/streamprotocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kel {

// The ids a queue folder has taken (bounded, on disk through the atomic
// writer as "~kelstream.ids") and its partial files.
class StreamStore
{
public:
    static constexpr size_t kRemembered = 2000;
    // Partial files beyond this many, or older than this, are removed.
    static constexpr size_t kMaxPartials = 32;
    static constexpr int64_t kPartialMaxAgeSeconds = 2 * 24 * 3600;

    explicit StreamStore(std::string folder);

    const std::string &folder() const { return m_folder; }
    std::string partialPath(const std::string &id) const;
    // The size and checksum of a taken id; false when it was not taken.
    bool taken(const std::string &id, uint64_t &size, std::string &sha256) const;
    // Remembers a taken id on disk; false when the list cannot be written.
    bool remember(const std::string &id, uint64_t size, const std::string &sha256);
    // Removes stale partial files: older than the age limit, and beyond the
    // count the oldest first; `keep` (an id) is spared.
    void prune(const std::string &keep = {});

private:
    struct Taken
    {
        std::string id;
        uint64_t size;
        std::string sha256;
    };
    void load();

    std::string m_folder;
    std::deque<Taken> m_taken;
};

class StreamReceiverSession
{
public:
    struct Events
    {
        std::function<void(const std::string &text)> status;
        std::function<void(const std::string &name)> received;
        std::function<void(int message, const std::string &detail)> refused;
        // A file of this id starts on this session: another connection that
        // still holds it is stale and is dropped.
        std::function<void(const std::string &id)> claim;
    };

    StreamReceiverSession(StreamStore &store, Events events, ReceiverPolicy policy);
    ~StreamReceiverSession();
    StreamReceiverSession(const StreamReceiverSession &) = delete;
    StreamReceiverSession &operator=(const StreamReceiverSession &) = delete;

    // Bytes that arrived; returns what to send back.
    std::string onData(std::string_view bytes);
    // The connection ended: the partial file stays for the next connection.
    void onClosed();
    // Stops writing at once (another connection took over the id).
    void release();

    bool wantsClose() const { return m_close; }
    bool receiving() const { return m_fd >= 0; }
    const std::string &fileName() const { return m_name; }
    const std::string &transferId() const { return m_header.id; }

private:
    void handle(const stream::Frame &f, std::string &reply);
    void startFile(const std::string &payload, std::string &reply);
    void data(const std::string &bytes, std::string &reply);
    void endFile(std::string &reply);
    void refuse(int message, const std::string &detail, std::string &reply,
                std::string_view reason);
    void closeFile();
    void status(const std::string &text);

    StreamStore &m_store;
    Events m_events;
    ReceiverPolicy m_policy;
    std::string m_inbox;
    stream::FileHeader m_header;
    std::string m_name;
    int m_fd = -1;
    uint64_t m_written = 0;   // of the file
    uint64_t m_connBytes = 0; // data bytes of the connection
    uint64_t m_acked = 0;
    bool m_skipping = false; // a file taken before: its bytes are passed over
    bool m_close = false;
};

} // namespace kel
