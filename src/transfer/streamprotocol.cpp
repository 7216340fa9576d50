#include "transfer/streamprotocol.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kel::stream {
namespace {

size_t maxPayload(char type)
{
    switch (type) {
    case kData:
        return kMaxData;
    case kFile:
    case kRefused:
        return kMaxControl;
    case kEnd:
    case kClose:
        return 0;
    case kResume:
    case kAck:
    case kKept:
    case kHave:
        return 128;
    default:
        return std::string::npos;
    }
}

bool isHex(std::string_view text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool parseDecimal(std::string_view text, uint64_t &value)
{
    if (text.empty() || text.size() > 20)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

std::string frame(char type, std::string_view payload)
{
    std::string out;
    out.reserve(kHeaderBytes + payload.size());
    out += type;
    const auto n = static_cast<uint32_t>(payload.size());
    out += static_cast<char>((n >> 24) & 0xff);
    out += static_cast<char>((n >> 16) & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
    out += payload;
    return out;
}

std::optional<Frame> takeFrame(std::string &buffer, bool &bad)
{
    bad = false;
    if (buffer.empty())
        return std::nullopt;
    const size_t limit = maxPayload(buffer[0]);
    if (limit == std::string::npos) {
        bad = true;
        return std::nullopt;
    }
    if (buffer.size() < kHeaderBytes)
        return std::nullopt;
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(uint8_t(buffer[i])); };
    const size_t length = (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
    if (length > limit) {
        bad = true;
        return std::nullopt;
    }
    if (buffer.size() < kHeaderBytes + length)
        return std::nullopt;
    Frame f{buffer[0], buffer.substr(kHeaderBytes, length)};
    buffer.erase(0, kHeaderBytes + length);
    return f;
}

Greeting readGreeting(std::string_view received)
{
    if (received.empty())
        return Greeting::Undecided;
    // A bare "." is the whole greeting of the stop-and-wait exchange; an
    // offer line comes in the same write as its ".".
    if (received.front() != '.' || received.size() == 1)
        return Greeting::Plain;
    const size_t n = std::min(received.size(), kOfferPrefix.size());
    if (received.substr(0, n) != kOfferPrefix.substr(0, n))
        return Greeting::Plain;
    if (received.size() < kOfferPrefix.size())
        return Greeting::Undecided;
    const size_t end = received.find('\n');
    if (end == std::string_view::npos)
        return received.size() > kMaxGreeting ? Greeting::Plain : Greeting::Undecided;
    return offers(received, kStreamWord) ? Greeting::Stream : Greeting::Plain;
}

bool offers(std::string_view received, std::string_view word)
{
    if (received.rfind(kOfferPrefix, 0) != 0)
        return false;
    const size_t end = received.find('\n');
    if (end == std::string_view::npos)
        return false;
    std::string_view list = received.substr(kOfferPrefix.size(), end - kOfferPrefix.size());
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (list.substr(0, comma) == word)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string greetingText(bool stream, bool tls)
{
    if (!stream && !tls)
        return ".";
    std::string text(kOfferPrefix);
    if (stream)
        text += kStreamWord;
    if (tls)
        text += std::string(stream ? "," : "") + std::string(kTlsWord);
    return text + "\n";
}

std::string fileHeaderText(const FileHeader &h)
{
    return h.id + "\n" + std::to_string(h.size) + "\n" + h.sha256 + "\n" + h.start + "\n" + h.path;
}

std::optional<FileHeader> parseFileHeader(std::string_view payload)
{
    std::string_view parts[5];
    for (int i = 0; i < 4; ++i) {
        const size_t cut = payload.find('\n');
        if (cut == std::string_view::npos)
            return std::nullopt;
        parts[i] = payload.substr(0, cut);
        payload.remove_prefix(cut + 1);
    }
    parts[4] = payload;
    FileHeader h;
    if (parts[0].size() < 8 || parts[0].size() > 64 || !isHex(parts[0]))
        return std::nullopt;
    if (!parseDecimal(parts[1], h.size))
        return std::nullopt;
    if (parts[2].size() != 64 || !isHex(parts[2]))
        return std::nullopt;
    h.id = lower(std::string(parts[0]));
    if (parts[3] != "0" && parts[3] != "?")
        return std::nullopt;
    h.sha256 = lower(std::string(parts[2]));
    h.start = std::string(parts[3]);
    h.path = std::string(parts[4]);
    return h;
}

std::string keptText(uint64_t size, const std::string &sha256)
{
    return std::to_string(size) + " " + sha256;
}

bool parseKept(std::string_view payload, uint64_t &size, std::string &sha256)
{
    const size_t space = payload.find(' ');
    if (space == std::string_view::npos || !parseDecimal(payload.substr(0, space), size))
        return false;
    const std::string_view sum = payload.substr(space + 1);
    if (sum.size() != 64 || !isHex(sum))
        return false;
    sha256 = lower(std::string(sum));
    return true;
}

bool parseOffset(std::string_view payload, uint64_t &offset)
{
    return parseDecimal(payload, offset);
}

std::string newTransferId()
{
    QRandomGenerator *random = QRandomGenerator::system();
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i)
        id += digits[random->bounded(16)];
    return id;
}

std::optional<std::string> fileSha256(const std::string &path, uint64_t &size)
{
    size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), got));
        size += static_cast<uint64_t>(got);
    }
    ::close(fd);
    return hash.result().toHex().toStdString();
}

} // namespace kel::stream
