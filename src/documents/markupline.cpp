// The markup line tokenizer.
//
// Design: one pass over the bytes of the line and its end mark. Text
// segments and this line's parts of groups are handed on as views into the
// line; a group's text is copied into `openGroup` only when it is not one
// contiguous run of the line (it began on an earlier line, it holds the end
// mark, or its one delimiter byte counts as both its open and its close).
//
// With two delimiters that are neither the blank nor the same byte (the
// usual "{" and "}"), only those bytes can change what is read, so the pass
// jumps from one to the next with memchr instead of looking at every byte;
// any other pair is read a byte at a time (tokenizeLineBytewise).
#include "documents/markupline.h"

#include "app/text.h"

#include <algorithm>
#include <cstring>

namespace kel {
namespace {

constexpr char kEndMark = ' ';

// The first `c` at or after `from`, else `line.size()`.
size_t nextOf(std::string_view line, size_t from, char c)
{
    if (from >= line.size())
        return line.size();
    const void *at =
        std::memchr(line.data() + from, static_cast<unsigned char>(c), line.size() - from);
    return at ? static_cast<size_t>(static_cast<const char *>(at) - line.data()) : line.size();
}

} // namespace

void tokenizeLine(std::string_view line, MarkupDelimiters delimiters, std::string &openGroup,
                  MarkupHandler &handler)
{
    const char open = delimiters.open;
    const char close = delimiters.close;
    if (open == kEndMark || close == kEndMark || open == close) {
        tokenizeLineBytewise(line, delimiters, openGroup, handler);
        return;
    }

    // Outside a group only the two delimiters count, inside one only the
    // close. The next of each is found once and kept until it is passed.
    const size_t end = line.size();
    size_t nextOpen = nextOf(line, 0, open);
    size_t nextClose = nextOf(line, 0, close);
    size_t textStart = 0; // the first byte of the pending text segment
    for (;;) {
        const size_t at = std::min(nextOpen, nextClose);
        if (at == end) { // the end mark, outside a group
            handler.text(line.substr(textStart));
            return;
        }
        if (at == nextClose) {
            // A close outside a group is text and ends what earlier lines
            // left open (an empty group when nothing is).
            std::string_view text = line.substr(at, 1);
            if (!openGroup.empty()) {
                openGroup += close;
                text = openGroup;
            }
            handler.group({text, {}});
            openGroup.clear();
            nextClose = nextOf(line, at + 1, close);
            continue;
        }
        handler.text(line.substr(textStart, at - textStart));
        // The group runs to the next close (always past the open, the two
        // being different bytes); open delimiters inside it are part of it.
        if (nextClose == end) {
            const std::string_view onLine = line.substr(at);
            openGroup.append(onLine);
            openGroup += kEndMark;
            handler.groupLeftOpen(onLine);
            return;
        }
        const std::string_view onLine = line.substr(at, nextClose + 1 - at);
        std::string_view text = onLine;
        if (!openGroup.empty()) {
            openGroup.append(onLine);
            text = openGroup;
        }
        handler.group({text, onLine});
        openGroup.clear();
        textStart = nextClose + 1;
        nextOpen = nextOf(line, textStart, open);
        nextClose = nextOf(line, textStart, close);
    }
}

void tokenizeLineBytewise(std::string_view line, MarkupDelimiters delimiters,
                          std::string &openGroup, MarkupHandler &handler)
{
    const char open = delimiters.open;
    const char close = delimiters.close;
    const size_t end = line.size(); // where the end mark stands
    bool inGroup = false;
    size_t textStart = 0; // the first byte of the pending text segment
    size_t partStart = 0; // the open delimiter of the group being collected
    for (size_t i = 0; i <= end; ++i) {
        const char c = i == end ? kEndMark : line[i];
        const bool opens = c == open;
        const bool closes = c == close;
        if (!inGroup && (opens || i == end)) {
            handler.text(line.substr(textStart, i - textStart));
            textStart = i + 1;
        }
        if (opens && !inGroup) {
            inGroup = true;
            partStart = i;
        }
        if (!closes)
            continue;

        // A close delimiter ends the group: the one collected on this line,
        // or (outside a group) whatever earlier lines left open.
        std::string_view onLine;
        if (inGroup)
            onLine = line.substr(partStart, std::min(i + 1, end) - partStart);
        const bool doubled = opens; // one byte both opens and closes the group
        std::string_view text;
        if (openGroup.empty() && i < end && !doubled) {
            text = inGroup ? onLine : line.substr(i, 1);
        } else {
            if (inGroup)
                openGroup.append(line.substr(partStart, i - partStart));
            openGroup += c;
            if (doubled)
                openGroup += c;
            text = openGroup;
        }
        if (inGroup)
            textStart = i + 1;
        inGroup = false;
        handler.group({text, onLine});
        openGroup.clear();
    }

    if (inGroup) {
        const std::string_view onLine = line.substr(partStart);
        openGroup.append(onLine);
        openGroup += kEndMark;
        handler.groupLeftOpen(onLine);
    }
}

void splitGroup(std::string_view group, MarkupDelimiters delimiters, GroupCommands &commands)
{
    std::string_view rest = trimmed(group);
    if (!rest.empty() && rest.front() == delimiters.open)
        rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == delimiters.close)
        rest.remove_suffix(1);
    commands.count = 0;
    size_t start = 0;
    while (commands.count < kMaxCommands) {
        const size_t semicolon = rest.find(';', start);
        if (semicolon == std::string_view::npos) {
            commands.items[commands.count++] = trimmed(rest.substr(start));
            break;
        }
        commands.items[commands.count++] = trimmed(rest.substr(start, semicolon - start));
        start = semicolon + 1;
    }
}

std::vector<std::string_view> splitGroup(std::string_view group, MarkupDelimiters delimiters)
{
    GroupCommands commands;
    splitGroup(group, delimiters, commands);
    return {commands.begin(), commands.end()};
}

} // namespace kel
