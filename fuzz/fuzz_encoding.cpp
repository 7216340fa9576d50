// UTF-8 text brought to the code page. The first byte chooses what reads
// the rest: 0 the converter itself, 1 a listing (detected), 2 a report
// (mark or ENCODING line). The converter is checked against Qt's own UTF-8
// decoder: valid text becomes each character's code-page byte or "?";
// every byte of invalid text is either part of a character or one "?";
// the ASCII bytes come through in their order; nothing ever grows.
#include "documents/encoding.h"
#include "fuzzsupport.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using kel::fuzz::require;

// The ASCII bytes of a text other than "?", in order.
std::string asciiOf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80 && c != '?')
            out += c;
    }
    return out;
}

int64_t lines(std::string_view text)
{
    return 1 + std::count(text.begin(), text.end(), '\n') +
           std::count(text.begin(), text.end(), '\r');
}

void checkConverter(std::string_view input)
{
    std::string text(input);
    const kel::Recoded r = kel::utf8ToCodePage(text);
    const std::string_view body =
        input.substr(0, kel::kUtf8Mark.size()) == kel::kUtf8Mark ? input.substr(3) : input;
    require(text.size() <= body.size());
    require(asciiOf(text) == asciiOf(body));
    require(std::count(text.begin(), text.end(), '?') ==
            std::count(body.begin(), body.end(), '?') + r.lost);
    require((r.lost == 0) == (r.firstLoss == kel::Recoded::Loss::None));
    require(r.lost == 0 || (r.firstLossLine >= 1 && r.firstLossLine <= lines(body)));

    const bool valid =
        QByteArrayView(body.data(), static_cast<qsizetype>(body.size())).isValidUtf8();
    const bool high = std::any_of(body.begin(), body.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    require(kel::isUtf8WithMultibyte(body) == (valid && high));
    if (!valid) {
        require(r.firstLoss != kel::Recoded::Loss::None);
        return;
    }
    require(r.firstLoss != kel::Recoded::Loss::NotUtf8);
    std::string expected;
    // A second mark is a character of the text: Qt's decoder is told to
    // keep it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded =
        decoder(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    for (char32_t c : decoded.toUcs4()) {
        const int byte = kel::codePageByte(c);
        expected += byte < 0 ? '?' : static_cast<char>(byte);
    }
    require(text == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string text(input);
    switch (data[0] % 3) {
    case 0:
        checkConverter(input);
        break;
    case 1: {
        const kel::Recoded r = kel::recodeListing(text, kel::ListingEncoding::Detect);
        require(r.converted || text == input);
        // Without the mark only valid UTF-8 is taken as UTF-8.
        require(!r.converted || input.substr(0, 3) == kel::kUtf8Mark ||
                r.firstLoss != kel::Recoded::Loss::NotUtf8);
        require(text.size() <= input.size());
        break;
    }
    default: {
        const kel::Recoded r = kel::recodeReport(text);
        require(r.converted || text == input);
        require(text.size() <= input.size());
        break;
    }
    }
    return 0;
}
