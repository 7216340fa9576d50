// The streaming exchange two consoles of this system agree on, beside the
// stop-and-wait exchange of protocol.h.
//
// TLS. A receiver with a certificate offers TLS too (".KEL=STREAM,TLS\n");
// a sender that wants it asks ".KEL=TLS\n", has its "OK", and both start the
// handshake on the same connection, each showing its certificate and
// checking the other's. Inside, the receiver greets again (without TLS) and
// the exchange goes on as above. A receiver that requires TLS answers nothing
// else and closes; a sender that requires it sends nothing to a receiver that
// does not offer it.
//
// Negotiation. A receiver that streams greets with "." followed by what it
// offers and a line end, in one write:
//
//   receiver                          sender
//   ".KEL=STREAM\n"   (on accept) ->
//                                <-   ".KEL=STREAM\n"   (asks for it)
//   "OK"                         ->
//   ... binary frames from here on, both ways ...
//
// A sender of the other kind ignores the greeting (it acts only on "OK",
// and the greeting holds none), so it gets the stop-and-wait exchange byte
// for byte. Our sender waits for the greeting before its first message: a
// bare "." (or anything else) means stop-and-wait exactly as before, and so
// does a greeting that arrives cut after its "."; only a whole ".KEL=" line
// that offers STREAM is answered with the request. Offer words never hold
// "OK".
//
// Frames: one type byte, the payload length as 4 bytes big-endian, the
// payload. Sender to receiver:
//   'F' a file follows: "ID\nSIZE\nSHA256\nSTART\nPATH" (ID 8 to 64 hex
//       digits, kept by the sender with the checksum; SIZE decimal; SHA256 64
//       lowercase hex digits; START "0": its bytes follow at once from the
//       start, or "?": the receiver says from where ('R'); PATH as
//       ".RECEIVE_FILE=" carries it, its last part the name)
//   'D' the next bytes of the file, at most kMaxData
//   'E' the file's bytes are all sent; the next 'F' may follow at once
//   'C' the sender is done; the receiver closes
// Receiver to sender:
//   'R' "OFFSET": the answer to START "?": send from this offset (what a
//       partial file of this ID holds from an earlier connection)
//   'A' "COUNT": this many data bytes of the connection are written (sent
//       every kAckEvery bytes; the sender keeps at most kWindow bytes beyond
//       it in flight)
//   'K' "SIZE SHA256": the file is flushed, its checksum computed from what
//       was flushed, and it took its name; the sender may delete its copy
//   'H' "SIZE SHA256": a file of this ID was taken before (the sender was
//       stopped before it heard 'K'): not written again; its 'D' frames, if
//       any come, are passed over up to its 'E'
//   'X' "REASON": refused. "checksum" (the bytes differ from the announced
//       checksum: the partial file is dropped and the sender sends the file
//       again from 0); anything else ends the job as not sent.
// Every file gets one of 'K', 'H' or 'X', in the order of the files. A
// sender asks ("?") for a file it started on a connection that was lost, and
// for the files after it that had no answer; a new file starts at 0 without
// a round trip, so a report and its pictures cost about one round trip in
// all, not one per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel::stream {

inline constexpr std::string_view kOfferPrefix = ".KEL=";
inline constexpr std::string_view kStreamWord = "STREAM";
inline constexpr std::string_view kStreamRequest = ".KEL=STREAM\n";
inline constexpr std::string_view kTlsWord = "TLS";
inline constexpr std::string_view kTlsRequest = ".KEL=TLS\n";
// A greeting line longer than this is no offer.
inline constexpr size_t kMaxGreeting = 64;

inline constexpr char kFile = 'F';
inline constexpr char kData = 'D';
inline constexpr char kEnd = 'E';
inline constexpr char kClose = 'C';
inline constexpr char kResume = 'R';
inline constexpr char kAck = 'A';
inline constexpr char kKept = 'K';
inline constexpr char kHave = 'H';
inline constexpr char kRefused = 'X';

inline constexpr size_t kHeaderBytes = 5;
inline constexpr size_t kMaxData = 64 * 1024;
inline constexpr size_t kMaxControl = 4096;
inline constexpr uint64_t kAckEvery = 256 * 1024;
inline constexpr uint64_t kWindow = 8 * 1024 * 1024;
inline constexpr std::string_view kChecksumRefusal = "checksum";

struct Frame
{
    char type = 0;
    std::string payload;
};

std::string frame(char type, std::string_view payload = {});

// Takes one whole frame off the front of `buffer`. nullopt while it is not
// all there; sets `bad` for a frame longer than its type allows (the peer
// speaks something else: the connection is closed).
std::optional<Frame> takeFrame(std::string &buffer, bool &bad);

// What a greeting offers, once it is decided: Plain for "." and anything
// that is not a whole offer line, Stream when the line offers STREAM,
// Undecided while more of the line may still come.
enum class Greeting { Undecided, Plain, Stream };
Greeting readGreeting(std::string_view received);
// Whether a whole offer line offers `word`.
bool offers(std::string_view received, std::string_view word);
// The greeting of a receiver: "." alone when it offers nothing.
std::string greetingText(bool stream, bool tls);

struct FileHeader
{
    std::string id;
    uint64_t size = 0;
    std::string sha256;
    std::string start; // "0" or "?"
    std::string path;
};
std::string fileHeaderText(const FileHeader &header);
// nullopt for a header that is not well formed (an ID that is not 8 to 64
// hex digits, a size that is not decimal, a checksum that is not 64 hex
// digits).
std::optional<FileHeader> parseFileHeader(std::string_view payload);

// "SIZE SHA256" of 'K' and 'H'.
std::string keptText(uint64_t size, const std::string &sha256);
bool parseKept(std::string_view payload, uint64_t &size, std::string &sha256);
bool parseOffset(std::string_view payload, uint64_t &offset);

// A fresh transfer id: 32 random hex digits.
std::string newTransferId();
// The SHA-256 of a file's bytes in lowercase hex; nullopt when it cannot be
// read. `size` gets the number of bytes read.
std::optional<std::string> fileSha256(const std::string &path, uint64_t &size);

} // namespace kel::stream
