// UTF-8 text brought to the code page: the converter over bytes, and the
// opening of reports and listings as the viewer opens them.
#include "app/text.h"
#include "documents/encoding.h"
#include "documents/packed.h"
#include "documents/textconvert.h"
#include "opensupport.h"
#include "support/testenv.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace kel;
using test::crlf;

namespace {

const std::string kCafeUtf8 = "Caf\xc3\xa9 M\xc3\xbcller";
const std::string kCafeCodePage = "Caf\xe9 M\xfcller";
const std::string kEuroUtf8 = "\xe2\x82\xac";
const std::string kHanUtf8 = "\xe4\xb8\xad"; // U+4E2D, not in the code page

std::string joined(const std::vector<std::string> &records)
{
    std::string out;
    for (const std::string &r : records)
        out += r + "\n";
    return out;
}

} // namespace

TEST(Utf8ToCodePage, ConvertsEachSequenceAndMarksWhatIsLost)
{
    using Loss = Recoded::Loss;
    struct Case
    {
        const char *name;
        std::string in;
        std::string out;
        Loss loss;
        int64_t line;
        int64_t lost;
    };
    const Case cases[] = {
        {"plain ASCII", "abc\r\ndef", "abc\r\ndef", Loss::None, 0, 0},
        {"letters of the code page", kCafeUtf8, kCafeCodePage, Loss::None, 0, 0},
        {"euro sign to 0x80", kEuroUtf8 + "5",
         "\x80"
         "5",
         Loss::None, 0, 0},
        {"quotes, dashes, OE, trade mark", "\xe2\x80\x9c\xe2\x80\x94\xc5\x92\xe2\x84\xa2\xc5\xb8",
         "\x93\x97\x8c\x99\x9f", Loss::None, 0, 0},
        {"C1 control of an undefined byte", "\xc2\x81\xc2\x9d", "\x81\x9d", Loss::None, 0, 0},
        {"no-break space and y diaeresis", "\xc2\xa0\xc3\xbf", "\xa0\xff", Loss::None, 0, 0},
        {"mark dropped", std::string(kUtf8Mark) + "x", "x", Loss::None, 0, 0},
        {"mark only at the start", "x" + std::string(kUtf8Mark), "x?", Loss::NotInCodePage, 1, 1},
        {"character outside the code page", "ab\r\ncd\r\ne" + kHanUtf8 + "f", "ab\r\ncd\r\ne?f",
         Loss::NotInCodePage, 3, 1},
        {"C1 control the code page lacks", "\xc2\x80", "?", Loss::NotInCodePage, 1, 1},
        {"four-byte character is one mark",
         "a\xf0\x9f\x98\x80"
         "b",
         "a?b", Loss::NotInCodePage, 1, 1},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a?b", Loss::NotUtf8, 1, 1},
        {"code-page byte in UTF-8", kCafeCodePage, "Caf? M?ller", Loss::NotUtf8, 1, 2},
        {"sequence cut by the end", "a\xe2\x82", "a??", Loss::NotUtf8, 1, 2},
        {"sequence cut by a line end", "\xe2\x82\r\nx", "??\r\nx", Loss::NotUtf8, 1, 2},
        {"overlong two bytes", "\xc0\xaf", "??", Loss::NotUtf8, 1, 2},
        {"overlong three bytes", "\xe0\x80\xaf", "???", Loss::NotUtf8, 1, 3},
        {"surrogate", "\xed\xa0\x80", "???", Loss::NotUtf8, 1, 3},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "????", Loss::NotUtf8, 1, 4},
        {"bytes that never start a sequence", "\xf5\xff\xfe", "???", Loss::NotUtf8, 1, 3},
        {"largest three and four bytes", "\xef\xbf\xbf\xf4\x8f\xbf\xbf", "??", Loss::NotInCodePage,
         1, 2},
        // Lines are counted as the loader splits them.
        {"after LF lines", "a\nb\nc" + kHanUtf8, "a\nb\nc?", Loss::NotInCodePage, 3, 1},
        {"after lone CR lines", "a\rb\r" + kHanUtf8, "a\rb\r?", Loss::NotInCodePage, 3, 1},
        {"first of two losses counts", "a\r\n\x80\r\n" + kHanUtf8, "a\r\n?\r\n?", Loss::NotUtf8, 2,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.in;
        const Recoded r = utf8ToCodePage(text);
        EXPECT_TRUE(r.converted);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(r.firstLoss, c.loss);
        EXPECT_EQ(r.firstLossLine, c.line);
        EXPECT_EQ(r.lost, c.lost);
    }
}

TEST(Utf8ToCodePage, DroppedLineIsLeftOutButStillCounted)
{
    const std::string head = std::string(kUtf8Mark) + "A=1\r\n";
    const std::string dropped = "ENCODING=UTF-8\r\n";
    std::string text = head + dropped + "x" + kEuroUtf8 + "\r\n" + kHanUtf8;
    const Recoded r = utf8ToCodePage(text, head.size(), head.size() + dropped.size());
    EXPECT_EQ(text, "A=1\r\nx\x80\r\n?");
    EXPECT_EQ(r.firstLossLine, 4);
}

TEST(Utf8ToCodePage, EveryCodePageCharacterComesBackAsItsByte)
{
    // The converter's table against the decoder every drawing uses: each
    // byte's character converts to that byte, through its UTF-8 form too.
    const std::array<char16_t, 256> &table = cp1252Table();
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(codePageByte(table[static_cast<size_t>(b)]), b);
        const char byte = static_cast<char>(b);
        std::string text = QString(QChar(table[static_cast<size_t>(b)])).toUtf8().toStdString();
        const Recoded r = utf8ToCodePage(text);
        EXPECT_EQ(text, std::string(1, byte));
        EXPECT_EQ(r.lost, 0);
    }
    EXPECT_EQ(codePageByte(0x4E2D), -1);
    EXPECT_EQ(codePageByte(0x80), -1);
}

TEST(Utf8ToCodePage, RandomValidTextConvertsCharacterByCharacter)
{
    // Random characters of every UTF-8 length, encoded by Qt: the result is
    // each character's byte, and the listing test takes the text as UTF-8
    // exactly when a character took more than one byte.
    std::mt19937 random(24);
    const char32_t samples[] = {'a',  '\r',   '\n',   0xE9,    0xFC,     0x20AC, 0x2122, 0x81,
                                0x80, 0x4E2D, 0xFEFF, 0x1F600, 0x10FFFF, 0x7FF,  0x800};
    for (int round = 0; round < 200; ++round) {
        std::u32string chars = U"x"; // a mark that opens the text would be dropped
        for (int i = 0; i < 40; ++i)
            chars += samples[random() % std::size(samples)];
        const QString decoded =
            QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
        std::string expected;
        for (char32_t c : chars)
            expected += codePageByte(c) < 0 ? '?' : static_cast<char>(codePageByte(c));
        std::string text = decoded.toUtf8().toStdString();
        const bool multibyte = text.size() > chars.size();
        EXPECT_EQ(isUtf8WithMultibyte(text), multibyte);
        utf8ToCodePage(text);
        ASSERT_EQ(text, expected) << "round " << round;
    }
}

TEST(Utf8ToCodePage, RandomBytesAgreeWithQtOnWhatIsUtf8)
{
    // Short texts of bytes that often form sequences and often do not: the
    // detection says UTF-8 exactly when Qt's decoder finds it valid (and it
    // is not ASCII); each byte not part of a character is one "?"; the
    // ASCII bytes come through in their order.
    std::mt19937 random(1252);
    const unsigned char bytes[] = {'a',  '\n', '?',  0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0,
                                   0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const auto ascii = [](std::string_view t) {
        std::string out;
        for (char c : t) {
            if (static_cast<unsigned char>(c) < 0x80 && c != '?')
                out += c;
        }
        return out;
    };
    int valid = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text = "x";
        for (int i = 0, n = static_cast<int>(random() % 6); i < n; ++i)
            text += static_cast<char>(bytes[random() % std::size(bytes)]);
        const bool qtValid =
            QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
        const bool high =
            ascii(text).size() + std::count(text.begin(), text.end(), '?') < text.size();
        valid += qtValid && high;
        SCOPED_TRACE(::testing::PrintToString(text));
        ASSERT_EQ(isUtf8WithMultibyte(text), qtValid && high);
        std::string out = text;
        const Recoded r = utf8ToCodePage(out);
        ASSERT_EQ(ascii(out), ascii(text));
        ASSERT_EQ(std::count(out.begin(), out.end(), '?'),
                  std::count(text.begin(), text.end(), '?') + r.lost);
        if (qtValid)
            ASSERT_NE(r.firstLoss, Recoded::Loss::NotUtf8);
        else
            ASSERT_GT(r.lost, 0);
    }
    EXPECT_GT(valid, 20); // the table makes valid sequences often enough to matter
}

TEST(Utf8Detection, OnlyValidTextWithAMultiByteSequenceIsUtf8)
{
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"plain ASCII only", false},
        {kCafeUtf8, true},
        {kCafeCodePage, false},
        {"\xc3\xa9\xe9", false}, // one valid sequence, then a code-page byte
        {std::string(300, 'x') + kEuroUtf8, true},
        {std::string(300, 'x') + "\xe2\x82", false},
    };
    for (const auto &[text, utf8] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isUtf8WithMultibyte(text), utf8);
    }
    EXPECT_EQ(listingEncoding(""), ListingEncoding::Detect);
    EXPECT_EQ(listingEncoding(" utf-8 "), ListingEncoding::Utf8);
    EXPECT_EQ(listingEncoding("Windows-1252"), ListingEncoding::CodePage);
    EXPECT_EQ(listingEncoding("latin9"), ListingEncoding::Detect);
}

// Reports and listings opened as the viewer opens them: what the line store
// holds, and what was said.
TEST(OpenDocument, Utf8FilesAreReadInTheCodePage)
{
    const std::string mark(kUtf8Mark);
    const std::string body = crlf({"[HEADER]", "[DATA]"});
    struct Case
    {
        const char *name;
        const char *file;
        std::string bytes;
        std::string textEncoding; // KEL.INI TEXT_ENCODING
        std::string shown;        // in the data records
        std::vector<int> said;
        std::string line; // in what was said
    };
    const Case cases[] = {
        {"report with the mark",
         "r.kel",
         mark + "REPORT_TITLE=t\r\n" + body + kCafeUtf8 + "\r\n",
         "",
         kCafeCodePage,
         {},
         ""},
        {"report that says ENCODING=UTF-8",
         "r.kel",
         crlf({"TM=10", "encoding=utf-8 "}) + body + kCafeUtf8 + " " + kEuroUtf8 + "\r\n",
         "",
         kCafeCodePage + " \x80",
         {},
         ""},
        {"code-page report that is valid UTF-8 by chance",
         "r.kel",
         body + "Gr\xc3\xb6"
                "\xc3\x9f"
                "e\r\n",
         "",
         "Gr\xc3\xb6\xc3\x9f"
         "e",
         {},
         ""},
        {"ENCODING after [HEADER] is no setting",
         "r.kel",
         crlf({"[HEADER]", "ENCODING=UTF-8", "[DATA]"}) + kCafeUtf8 + "\r\n",
         "",
         kCafeUtf8,
         {},
         ""},
        {"ENCODING of another code page",
         "r.kel",
         "ENCODING=WINDOWS-1252\r\n" + body + kCafeCodePage,
         "",
         kCafeCodePage,
         {},
         ""},
        {"UTF-8 listing", "l.txt", "first\r\n" + kCafeUtf8 + "\r\n", "", kCafeCodePage, {}, ""},
        {"Latin-1 listing that is not UTF-8",
         "l.lst",
         "first\r\n" + kCafeCodePage + "\r\n",
         "",
         kCafeCodePage,
         {},
         ""},
        {"listing with the mark and a code-page byte",
         "l.prn",
         mark + "one\r\ntwo\r\nM\xfcller\r\n",
         "",
         "M?ller",
         {kMsgNotUtf8},
         " 3 ("},
        {"character outside the code page said with its line",
         "l.txt",
         crlf({"one", "two", "three"}) + kCafeUtf8 + " " + kHanUtf8 + " " + kHanUtf8 + "\r\n",
         "",
         kCafeCodePage + " ? ?",
         {kMsgNotInCodePage},
         " 4 ("},
        {"invalid sequences in a declared report",
         "r.kel",
         "ENCODING=UTF-8\r\n" + body + "ok\r\nbad \xe2\x82 \xc0\xaf end\r\n",
         "",
         "bad ?? ?? end",
         {kMsgNotUtf8},
         " 5 ("},
        {"TEXT_ENCODING=WINDOWS-1252 keeps UTF-8 bytes",
         "l.txt",
         kCafeUtf8 + "\r\n",
         "WINDOWS-1252",
         kCafeUtf8,
         {},
         ""},
        {"TEXT_ENCODING=UTF-8 reads a Latin-1 listing as UTF-8",
         "l.txt",
         kCafeCodePage + "\r\n",
         "UTF-8",
         "Caf? M?ller",
         {kMsgNotUtf8},
         " 1 ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment env;
        env.settings.textEncoding = c.textEncoding;
        const Opened r = test::open(env, env.dir.write(c.file, c.bytes));
        ASSERT_TRUE(r.ok()) << r.message();
        const std::string records = joined(test::dataRecords(*r.value()));
        EXPECT_NE(records.find(c.shown), std::string::npos) << records;
        EXPECT_EQ(env.prompter.numbers(), c.said);
        if (!c.line.empty()) {
            ASSERT_FALSE(env.prompter.prompts().empty());
            const QString said = env.prompter.prompts()[0].text;
            EXPECT_TRUE(said.contains(QString::fromStdString(c.line))) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromStdString(c.file))) << said.toStdString();
        }
        // The working copy is code-page text: the mark is gone.
        std::string working;
        ASSERT_TRUE(readFile(r.value()->settings.workingPath, working));
        EXPECT_NE(working.substr(0, 3), mark);
    }
}

TEST(OpenDocument, ReportThatSaysUtf8LosesTheLineThatSaysSo)
{
    // The working copy (what Edit, Save and the console's forwarding take)
    // is code-page text; were the line kept, the next opening would read
    // it as UTF-8 once more and turn each accented letter into "?".
    test::TestEnvironment env;
    const Opened r =
        test::open(env, env.dir.write("r.kel", crlf({"TM=10", "Encoding=UTF-8", "LM=20", "[HEADER]",
                                                     "[DATA]", kCafeUtf8})));
    ASSERT_TRUE(r.ok()) << r.message();
    std::string working;
    ASSERT_TRUE(readFile(r.value()->settings.workingPath, working));
    EXPECT_EQ(working, crlf({"TM=10", "LM=20", "[HEADER]", "[DATA]", kCafeCodePage}));
    EXPECT_EQ(r.value()->settings.topMargin, 10);
    EXPECT_EQ(r.value()->settings.leftMargin, 20);
    EXPECT_TRUE(env.prompter.prompts().empty());
}

TEST(OpenDocument, PackedUtf8ReportIsReadInTheCodePage)
{
    test::TestEnvironment env;
    const std::string source = env.dir.write(
        "src/p.kel", std::string(kUtf8Mark) + crlf({"[HEADER]", "[DATA]", kCafeUtf8}));
    std::string error;
    ASSERT_TRUE(makePackedFile(source, env.dir.file("p.kel"), error)) << error;
    const Opened r = test::open(env, env.dir.file("p.kel"));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(test::dataRecords(*r.value()), std::vector<std::string>{kCafeCodePage});
}

TEST(ConvertTextToReport, Utf8ListingFileMakesTheReportTheLoaderMakes)
{
    // The file converter (keltool convert, the console's queue window) reads
    // in blocks and decides first; the loader converts the bytes it holds.
    // Both make the same report and say the same first loss.
    const std::string mark(kUtf8Mark);
    std::string longLine;
    for (int i = 0; i < 300; ++i)
        longLine += "\xc3\xa9"; // 600 bytes, 300 letters: one report line
    const std::pair<const char *, std::string> listings[] = {
        {"UTF-8", "one\r\n" + kCafeUtf8 + "\r\n"},
        {"Latin-1", "one\r\n" + kCafeCodePage + "\r\n"},
        {"mark and a bad byte", mark + "one\r\nM\xfcller\r\n"},
        {"mark inside", "one\r\n" + mark + "two\r\n" + kCafeUtf8},
        {"letter outside the code page", "one\ntwo " + kHanUtf8 + "\n" + kCafeUtf8 + "\n"},
        {"long line of accented letters", longLine + "\r\n" + kEuroUtf8},
    };
    for (const char *setting : {"", "UTF-8", "WINDOWS-1252"}) {
        for (const auto &[name, bytes] : listings) {
            SCOPED_TRACE(std::string(name) + ", TEXT_ENCODING=" + setting);
            test::TempDir dir;
            ListingSettings settings;
            settings.encoding = setting;
            const std::string source = dir.write("l.txt", bytes);
            Recoded byFile;
            ASSERT_EQ(convertTextToReport(source, dir.file("out.kel"), settings, kMaxDocumentBytes,
                                          &byFile),
                      ConvertResult::Converted);
            std::string inMemory = bytes;
            const Recoded byLoader = recodeListing(inMemory, listingEncoding(setting));
            EXPECT_EQ(test::read(dir.file("out.kel")), listingToReport(inMemory, source, settings));
            EXPECT_EQ(byFile.converted, byLoader.converted);
            EXPECT_EQ(byFile.firstLoss, byLoader.firstLoss);
            EXPECT_EQ(byFile.firstLossLine, byLoader.firstLossLine);
            EXPECT_EQ(byFile.lost, byLoader.lost);
        }
    }
}
