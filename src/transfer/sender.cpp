#include "transfer/sender.h"

#include "transfer/streamprotocol.h"

#include <algorithm>

namespace kel {

std::string linkStateText(LinkState state, int countdown, const std::string &host,
                          const std::string &file)
{
    switch (state) {
    case LinkState::Closed:
        return "No connection";
    case LinkState::Open:
        return "Connection opened";
    case LinkState::Listening:
        return "Listening...";
    case LinkState::Pending:
        return "Pending conection...";
    case LinkState::Resolving:
    case LinkState::Connecting:
        return "Connecting..." + std::to_string(countdown) + " secs. remaining.";
    case LinkState::Resolved:
        return "Connection Solved";
    case LinkState::Connected:
        return "Connected to " + host + " " + file;
    case LinkState::Closing:
        return "Closing connection.";
    case LinkState::Error:
        return "Connection error. Remote server down?";
    }
    return "Connection error." + std::to_string(static_cast<int>(state));
}

Sender::Sender(SenderLink &link, Events events) : m_link(link), m_events(std::move(events)) {}

void Sender::status(const std::string &text)
{
    if (m_events.status)
        m_events.status(text);
}

void Sender::send(SendJob job)
{
    m_jobs.push_back(std::move(job));
    if (m_phase == Phase::Idle && !m_finishing) {
        m_index = 0;
        m_skipped.clear();
        m_ids.clear();
        m_awaiting.clear();
        m_resends.clear();
        m_started = 0;
        startItem();
    }
}

// The next file of the job, or the end of the job. Files that cannot be read
// are passed over when optional (a picture the report names but that is not
// there) and end the job otherwise.
void Sender::startItem()
{
    const SendJob &job = m_jobs.front();
    while (m_index < job.items.size()) {
        m_file.close();
        m_file.clear();
        m_file.open(item().path, std::ios::binary);
        if (m_file.is_open())
            break;
        if (!item().optional) {
            finishJob(SendOutcome::NotSent, "cannot read " + item().path);
            return;
        }
        status("File not found: " + item().path);
        if (m_skipped.find(item().path) == std::string::npos) // once, when sent again
            m_skipped += (m_skipped.empty() ? "" : ", ") + item().path;
        ++m_index;
    }
    if (m_index >= job.items.size()) {
        if (m_streamOpen && !m_awaiting.empty()) {
            m_phase = Phase::AwaitKept; // the last answers are on their way
            return;
        }
        if (m_streamOpen) {
            m_link.send(stream::frame(stream::kClose));
            m_link.close();
            m_streamOpen = false;
            m_linkState = LinkState::Closed;
        }
        finishJob(SendOutcome::Delivered,
                  m_skipped.empty() ? std::string() : "passed over: " + m_skipped);
        return;
    }
    m_countdown = kCountdown;
    if (m_streamOpen)
        startStreamItem();
    else
        connect();
}

void Sender::connect()
{
    const SendJob &job = m_jobs.front();
    status("Trying " + job.destinationText + "..." + std::to_string(m_countdown) +
           " secs remaining.");
    m_inbox.clear();
    m_file.clear();
    m_file.seekg(0);
    m_streamOpen = false;
    m_tlsActive = false;
    m_phase = Phase::Connecting;
    m_linkState = LinkState::Connecting;
    m_link.open(job.destination.host, job.destination.port);
}

void Sender::tick()
{
    if (m_phase == Phase::Idle)
        return;
    --m_countdown;
    const SendJob &job = m_jobs.front();
    status(linkStateText(m_linkState, m_countdown, job.destinationText,
                         m_index < job.items.size() ? item().path : std::string()));
    if (m_countdown < 1) {
        m_link.close();
        m_linkState = LinkState::Closed;
        status("Aborting connection...");
        finishJob(SendOutcome::NotSent, "no answer from " + job.destinationText + " within " +
                                            std::to_string(kCountdown) + " seconds");
        return;
    }
    // A connection still being made is left to finish; one that failed or
    // was lost is tried again.
    if (m_phase == Phase::Waiting) {
        if (!m_awaiting.empty()) {
            // Sent on the lost connection without an answer: again.
            m_index = m_awaiting.front().index;
            m_awaiting.clear();
            startItem();
        } else {
            connect();
        }
    } else if (m_phase == Phase::Greeting && ++m_greetingTicks >= 2 && !m_tlsRequired) {
        // No greeting at all: a receiver of the stop-and-wait kind that
        // does not send one.
        beginPlainFile();
    }
}

void Sender::onLinkState(LinkState state)
{
    if (m_phase == Phase::Idle)
        return;
    m_linkState = state;
    if (state == LinkState::Connected && m_phase == Phase::Connecting) {
        if (m_streaming || m_tls != Tls::Off) {
            // What the receiver offers decides the exchange.
            m_phase = Phase::Greeting;
            m_greetingTicks = 0;
            return;
        }
        beginPlainFile();
    }
}

void Sender::beginPlainFile()
{
    m_inbox.clear();
    m_phase = Phase::AwaitAck;
    m_link.send(std::string(wire::kReceiveFile) + "=" + item().announced);
    status("Sending data..");
}

// The receiver's bytes as a stream: "." once after accepting, then one "OK"
// per message, possibly joined ("..OK") or split ("O", "K") by the network.
// Anything that is not part of an "OK" is passed over.
void Sender::onData(std::string_view bytes)
{
    switch (m_phase) {
    case Phase::Greeting:
        greeting(bytes);
        return;
    case Phase::AwaitUpgrade:
        upgrade(bytes);
        return;
    case Phase::AwaitTls:
        m_inbox += bytes;
        if (m_inbox.find(wire::kOk) != std::string::npos) {
            m_inbox.clear();
            m_phase = Phase::Handshake;
            m_link.startTls();
        } else if (m_inbox.size() > stream::kMaxGreeting) {
            linkLost();
        }
        return;
    case Phase::Handshake:
        return;
    case Phase::AwaitResume:
    case Phase::Streaming:
    case Phase::AwaitKept:
        streamData(bytes);
        return;
    default:
        break;
    }
    if (m_phase != Phase::AwaitAck && m_phase != Phase::AwaitEndAck)
        return;
    m_inbox += bytes;
    size_t pos = 0;
    while (pos < m_inbox.size()) {
        if (m_inbox[pos] != 'O') {
            ++pos;
            continue;
        }
        if (pos + 1 >= m_inbox.size())
            break; // an "O" whose "K" is still on its way
        if (m_inbox[pos + 1] != 'K') {
            ++pos;
            continue;
        }
        pos += 2;
        m_inbox.erase(0, pos);
        pos = 0;
        acknowledged();
        if (m_phase != Phase::AwaitAck && m_phase != Phase::AwaitEndAck) {
            m_inbox.clear();
            return;
        }
    }
    m_inbox.erase(0, pos);
}

void Sender::onClosed(LinkState state)
{
    if (m_phase == Phase::Idle || m_phase == Phase::Waiting)
        return;
    // Closed during the handshake, or before the greeting inside: the
    // receiver did not take this end's certificate (under TLS 1.3 it says so
    // only after the sender's side of the handshake is done).
    if (m_phase == Phase::Handshake || (m_tlsActive && m_phase == Phase::Greeting)) {
        onTlsFailed("the receiver refused this console's certificate");
        return;
    }
    // The next tick's connection starts the file again: from its beginning
    // in the stop-and-wait exchange, from what the receiver holds when
    // streaming.
    m_linkState = state;
    m_phase = Phase::Waiting;
    m_streamOpen = false;
}

void Sender::linkLost()
{
    m_link.close();
    m_linkState = LinkState::Closed;
    m_phase = Phase::Waiting;
    m_streamOpen = false;
}

void Sender::greeting(std::string_view bytes)
{
    m_inbox += bytes;
    const stream::Greeting g = stream::readGreeting(m_inbox);
    if (g == stream::Greeting::Undecided)
        return;
    if (!m_tlsActive && (m_tls == Tls::Use || m_tls == Tls::Required) &&
        stream::offers(m_inbox, stream::kTlsWord)) {
        m_inbox.clear();
        m_phase = Phase::AwaitTls;
        m_link.send(stream::kTlsRequest);
        return;
    }
    if (!m_tlsActive && m_tlsRequired) {
        m_link.close();
        finishJob(SendOutcome::NotSent,
                  m_tls == Tls::Unusable
                      ? "TCP_TLS=REQUIRED and no certificate to show (TCP_CERT, TCP_KEY)"
                      : "TCP_TLS=REQUIRED and " + m_jobs.front().destinationText +
                            " offers no encryption");
        return;
    }
    if (g == stream::Greeting::Stream && m_streaming) {
        m_inbox.clear();
        m_phase = Phase::AwaitUpgrade;
        m_link.send(stream::kStreamRequest);
        return;
    }
    beginPlainFile();
}

void Sender::onEncrypted()
{
    if (m_phase != Phase::Handshake)
        return;
    m_tlsActive = true;
    m_inbox.clear();
    m_phase = Phase::Greeting; // the receiver greets again inside
    m_greetingTicks = 0;
    status("Encrypted connection to " + m_jobs.front().destinationText);
}

void Sender::onTlsFailed(const std::string &why)
{
    if (m_phase == Phase::Idle)
        return;
    m_link.close();
    m_linkState = LinkState::Closed;
    finishJob(SendOutcome::NotSent,
              "no encrypted connection to " + m_jobs.front().destinationText + ": " + why);
}

void Sender::upgrade(std::string_view bytes)
{
    m_inbox += bytes;
    const size_t ok = m_inbox.find(wire::kOk);
    if (ok == std::string::npos) {
        if (m_inbox.size() > stream::kMaxGreeting)
            linkLost();
        return;
    }
    m_inbox.erase(0, ok + wire::kOk.size());
    m_streamOpen = true;
    m_connSent = 0;
    m_connAcked = 0;
    m_countdown = kCountdown;
    status("Sending data..");
    // Files sent but not acknowledged go again, from what the receiver
    // holds; so does the file the lost connection was sending.
    if (!m_awaiting.empty()) {
        m_index = m_awaiting.front().index;
        m_awaiting.clear();
    }
    startItem();
}

const std::string &Sender::transferId()
{
    const SendItem &i = item();
    if (!i.transferId.empty())
        return i.transferId;
    if (m_ids.size() <= m_index)
        m_ids.resize(m_index + 1);
    if (m_ids[m_index].empty())
        m_ids[m_index] = stream::newTransferId();
    return m_ids[m_index];
}

void Sender::startStreamItem()
{
    const std::optional<std::string> sha = stream::fileSha256(item().path, m_size);
    if (!sha) {
        finishJob(SendOutcome::NotSent, "cannot read " + item().path);
        return;
    }
    m_sha = *sha;
    // A file this job started before may have left part of itself at the
    // receiver: it says from where to go on. Any other starts at once.
    const bool ask = m_index < m_started;
    m_started = std::max(m_started, m_index + 1);
    sendFileHeader(ask);
}

void Sender::sendFileHeader(bool ask)
{
    stream::FileHeader h{transferId(), m_size, m_sha, ask ? std::string("?") : "0",
                         item().announced};
    m_link.send(stream::frame(stream::kFile, stream::fileHeaderText(h)));
    m_done = false;
    if (ask) {
        m_phase = Phase::AwaitResume;
        return;
    }
    m_file.clear();
    m_file.seekg(0);
    m_sent = 0;
    m_phase = Phase::Streaming;
    pump();
}

void Sender::streamData(std::string_view bytes)
{
    m_inbox += bytes;
    while (m_phase == Phase::AwaitResume || m_phase == Phase::Streaming ||
           m_phase == Phase::AwaitKept) {
        bool bad = false;
        std::optional<stream::Frame> f = stream::takeFrame(m_inbox, bad);
        if (bad) {
            linkLost();
            return;
        }
        if (!f)
            return;
        streamFrame(f->type, f->payload);
    }
}

// The answer ('K', 'H' or 'X') of the oldest file without one: the files
// waiting for theirs, else the file being sent.
void Sender::streamFrame(char type, const std::string &payload)
{
    uint64_t offset = 0;
    switch (type) {
    case stream::kResume:
        if (m_phase != Phase::AwaitResume || !stream::parseOffset(payload, offset) ||
            offset > m_size) {
            linkLost();
            return;
        }
        m_countdown = kCountdown;
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        m_sent = offset;
        m_phase = Phase::Streaming;
        pump();
        return;
    case stream::kAck:
        if (!stream::parseOffset(payload, offset) || offset > m_connSent) {
            linkLost();
            return;
        }
        m_countdown = kCountdown;
        m_connAcked = std::max(m_connAcked, offset);
        pump();
        return;
    case stream::kKept:
    case stream::kHave: {
        uint64_t size = 0;
        std::string sha;
        if (!stream::parseKept(payload, size, sha)) {
            linkLost();
            return;
        }
        m_countdown = kCountdown;
        if (m_awaiting.empty()) {
            // Taken before: the file being sent is not needed at all.
            if (type != stream::kHave || m_phase == Phase::AwaitKept) {
                linkLost();
                return;
            }
            if (size != m_size || sha != m_sha) {
                finishJob(SendOutcome::NotSent,
                          "the receiver holds other bytes under the id of " + item().path);
                return;
            }
            m_done = true;
            if (m_phase == Phase::AwaitResume) {
                // The receiver sends no 'R' after 'H'.
                m_phase = Phase::Streaming;
            }
            m_sent = m_size; // pump() ends the file
            if (m_events.delivered)
                m_events.delivered(m_jobs.front(), m_index, m_sha);
            pump();
            return;
        }
        const Awaiting a = m_awaiting.front();
        m_awaiting.pop_front();
        if (size != a.size || sha != a.sha256) {
            finishJob(SendOutcome::NotSent, "the receiver holds other bytes under the id of " +
                                                m_jobs.front().items[a.index].path);
            return;
        }
        if (m_events.delivered)
            m_events.delivered(m_jobs.front(), a.index, a.sha256);
        if (m_phase == Phase::AwaitKept && m_awaiting.empty())
            startItem(); // the end of the job
        return;
    }
    case stream::kRefused:
        if (payload == stream::kChecksumRefusal && !m_awaiting.empty() &&
            ++m_resends[m_awaiting.front().index] <= 3) {
            // The receiver dropped what it had of the oldest file waiting:
            // it goes again, and the files after it, on a new connection.
            status("Sent again: " + m_jobs.front().items[m_awaiting.front().index].path);
            linkLost();
            return;
        }
        finishJob(
            SendOutcome::NotSent,
            "refused (" + payload + "): " +
                m_jobs.front().items[m_awaiting.empty() ? m_index : m_awaiting.front().index].path);
        return;
    default:
        linkLost();
    }
}

// Keeps up to a window of bytes in flight beyond the last acknowledgement,
// across files: a file's end goes at once and the next file follows it
// without waiting for its answer.
void Sender::pump()
{
    std::string block;
    while (m_phase == Phase::Streaming) {
        if (m_sent >= m_size) {
            m_link.send(stream::frame(stream::kEnd));
            if (!m_done)
                m_awaiting.push_back({m_index, m_size, m_sha});
            m_file.close();
            ++m_index;
            startItem();
            return;
        }
        if (m_connSent - m_connAcked >= stream::kWindow)
            return;
        const uint64_t n = std::min<uint64_t>(stream::kMaxData, m_size - m_sent);
        block.resize(static_cast<size_t>(n));
        m_file.read(block.data(), static_cast<std::streamsize>(n));
        if (static_cast<uint64_t>(m_file.gcount()) != n) {
            finishJob(SendOutcome::NotSent, "cannot read " + item().path);
            return;
        }
        m_link.send(stream::frame(stream::kData, block));
        m_sent += n;
        m_connSent += n;
    }
}

void Sender::acknowledged()
{
    m_countdown = kCountdown;
    if (m_phase == Phase::AwaitEndAck)
        itemDone();
    else
        sendNextBlock();
}

void Sender::sendNextBlock()
{
    m_block.resize(wire::kBlockSize);
    m_file.read(m_block.data(), static_cast<std::streamsize>(m_block.size()));
    const auto got = m_file.gcount();
    if (got > 0) {
        m_block.resize(static_cast<size_t>(got));
        m_link.send(m_block);
        m_phase = Phase::AwaitAck;
        return;
    }
    if (m_file.bad()) {
        m_link.close();
        finishJob(SendOutcome::NotSent, "cannot read " + item().path);
        return;
    }
    m_link.send(wire::kEndOfFile);
    m_phase = Phase::AwaitEndAck;
}

void Sender::itemDone()
{
    if (m_events.delivered)
        m_events.delivered(m_jobs.front(), m_index, {});
    m_link.close();
    m_linkState = LinkState::Closed;
    m_file.close();
    ++m_index;
    startItem();
}

void Sender::finishJob(SendOutcome outcome, const std::string &detail)
{
    if (m_streamOpen) {
        m_link.close();
        m_streamOpen = false;
        m_linkState = LinkState::Closed;
    }
    m_file.close();
    m_phase = Phase::Idle;
    SendJob job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // The callback may queue another job; it starts once this one is out.
    m_finishing = true;
    if (m_events.finished)
        m_events.finished(job, outcome, detail);
    m_finishing = false;
    if (!m_jobs.empty() && m_phase == Phase::Idle) {
        m_index = 0;
        m_skipped.clear();
        m_ids.clear();
        m_awaiting.clear();
        m_resends.clear();
        m_started = 0;
        startItem();
    }
}

} // namespace kel
