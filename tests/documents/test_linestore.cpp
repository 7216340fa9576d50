// The line store holds a report once: its records are views into the very
// buffer it was given, the blank and the end record are its own.
#include "app/text.h"
#include "documents/linestore.h"

#include <gtest/gtest.h>

using namespace kel;

TEST(LineStore, RecordsAreViewsIntoTheBufferItWasGiven)
{
    std::string data = "first line" + std::string(100, 'x') + "second";
    const char *held = data.data();
    const size_t size = data.size();
    const LineStore store(std::move(data), {{0, 10}, {110, 6}});
    ASSERT_EQ(store.count(), 4);
    EXPECT_EQ(store.raw(1), " ");
    EXPECT_EQ(store.raw(2), "first line");
    EXPECT_EQ(store.raw(3), "second");
    EXPECT_EQ(store.raw(4), "END_OF_FILE");
    // Not a byte copied, nor appended: the buffer is the one handed over.
    EXPECT_EQ(store.raw(2).data(), held);
    EXPECT_EQ(store.raw(3).data(), held + size - 6);

    const LineStore copy = store;
    EXPECT_EQ(copy.raw(3), "second");
    EXPECT_EQ(LineStore().count(), 2);
    EXPECT_EQ(LineStore().raw(2), "END_OF_FILE");
}

// Lines gathered from a buffer as the line splitter cuts it are held by
// their starts alone; lines that do not follow each other so (a gap, a line
// that stops short of its line end, a block longer than two-byte offsets
// reach) are held as spans. Either way every record reads back as given.
TEST(LineStore, GatheredLinesReadBackHoweverTheyAreHeld)
{
    const std::string longLine(70000, 'y');
    const struct
    {
        const char *name;
        std::string data;
        // Lines as (begin, length) in data; empty: every line the splitter finds.
        std::vector<std::pair<size_t, size_t>> given;
    } cases[] = {
        {"every line end, the last line without one", "a\r\nbb\n\rccc\r\r\nlast", {}},
        {"a trailing line end and empty lines", "\r\n\r\nx\r\n", {}},
        {"more lines than a block",
         [] {
             std::string d;
             for (int i = 0; i < 1000; ++i)
                 d += std::string(static_cast<size_t>(i % 7), 'a' + static_cast<char>(i % 26)) +
                      (i % 3 ? "\r\n" : "\n");
             return d;
         }(),
         {}},
        {"a block too long for two-byte offsets",
         "one\r\n" + longLine + "\r\nthree\r\n" + longLine + "\n",
         {}},
        {"a gap between lines",
         "first line" + std::string(100, 'x') + "second",
         {{0, 10}, {110, 6}}},
        {"a line that stops short of its line end", "abc;def\r\nghi\r\n", {{0, 3}, {9, 3}}},
        {"the last line short of the end", "abc\r\ndef  ", {{0, 3}, {5, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> lines;
        if (c.given.empty()) {
            lines = splitLines(c.data);
        } else {
            for (const auto &[begin, length] : c.given)
                lines.push_back(std::string_view(c.data).substr(begin, length));
        }
        std::string data = c.data;
        LineStore::Builder builder(data);
        std::vector<std::string> expected;
        for (std::string_view line : lines) {
            builder.add(std::string_view(data).substr(
                static_cast<size_t>(line.data() - c.data.data()), line.size()));
            expected.emplace_back(line);
        }
        const LineStore store(std::move(data), std::move(builder));
        ASSERT_EQ(store.count(), static_cast<int>(expected.size()) + 2);
        EXPECT_EQ(store.raw(1), " ");
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(store.raw(static_cast<int>(i) + 2), expected[i]) << "line " << i + 1;
        EXPECT_EQ(store.raw(store.count()), "END_OF_FILE");
    }
}
