// Command files: small text files dropped into the queue folder that steer
// the console, one verb per line.
//
// A line is trimmed of blanks and upper-cased; it is a verb only when the
// whole line is one. Any other line, an empty one included, is ignored.
// "SHUTDOWN" ends the reading: the lines after it are never obeyed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

enum class Verb {
    CloseQueue,
    OpenQueue,
    HoldAll,
    ReleaseAll,
    Shutdown,
    EmptyHeldQueue,
    EmptyReleasedQueue,
    MinimizeMe,
    RestoreMe,
};

// A line of a command file that is not empty and not a verb: what the
// program that wrote it meant is lost, so the console says so.
struct UnknownCommandLine
{
    int number = 0;   // from 1
    std::string text; // trimmed, as written
};

// The verbs of a command file's bytes, in file order, up to and including
// the first "SHUTDOWN". `unknown`, when given, receives the first
// kMaxUnknownLines lines up to there that are neither blank nor a verb, each
// cut to kMaxUnknownText characters.
inline constexpr size_t kMaxUnknownLines = 10;
inline constexpr size_t kMaxUnknownText = 80;
std::vector<Verb> parseCommandFile(std::string_view bytes,
                                   std::vector<UnknownCommandLine> *unknown = nullptr);

// One line of a command file that is not blank: a verb, or a line that is
// none (cut to kMaxUnknownText characters).
struct CommandFileLine
{
    int number = 0;           // from 1
    std::string text;         // trimmed, as written
    std::optional<Verb> verb; // empty: no verb, ignored
};

// The lines of a command file as the console meets them, in file order, up
// to and including the first "SHUTDOWN": every verb, and the first
// kMaxUnknownLines lines that are none.
std::vector<CommandFileLine> parseCommandLines(std::string_view bytes);

// The verb as a command file writes it ("HOLD_ALL").
std::string_view verbName(Verb verb);

} // namespace kel
