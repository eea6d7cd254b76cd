/*
 * Lays out rows of text as a table whose columns line up on a terminal, including text with wide
 * characters, combining marks and emoji. Each cell is first cleaned of line breaks and controls,
 * then measured cluster by cluster, and the widest cell under a header sets that column's width.
 * Cleaning has to come before measuring, because it changes how many columns a cell takes. The one
 * state that outlives a call is a break iterator for each thread, which is pointed at a new text
 * on every walk.
 */
#include "VantrelCLI/Output/VantrelCommandOutput.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace VantrelCLI::VantrelCommandOutput {
namespace {

// One character-break iterator per thread: making one is costly, and one is not safe to share.
icu::BreakIterator* graphemeIterator() {
    // The initializer runs once per thread. If creation fails, the null is kept too, so that
    // thread walks scalar by scalar from then on and does not try again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            made.reset();
        }
        return made;
    }();
    return iterator.get();
}

// Calls `visit(start, end)` for each grapheme cluster of `text`, in UTF-16 offsets; scalar by scalar when the
// break rules are unavailable.
template <class Visit> void forEachCluster(const icu::UnicodeString& text, Visit&& visit) {
    icu::BreakIterator* iterator = graphemeIterator();
    if (iterator == nullptr) {
        for (std::int32_t start = 0; start < text.length();) {
            std::int32_t end = text.moveIndex32(start, 1);
            visit(start, end);
            start = end;
        }
        return;
    }
    // The iterator refers to `text` rather than owning it, so `text` must stay alive and unchanged
    // during the walk. `visit` must not start another cluster walk on this thread, since that
    // would move this same iterator to other text.
    iterator->setText(text);
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        visit(start, end);
    }
}

template <class Visit>
void forEachScalar(const icu::UnicodeString& text, std::int32_t start, std::int32_t end, Visit&& visit) {
    for (std::int32_t index = start; index < end;) {
        UChar32 scalar = text.char32At(index);
        visit(scalar);
        // Offsets count UTF-16 units, so a scalar above U+FFFF moves the index by two.
        index += U16_LENGTH(scalar);
    }
}

// The columns a terminal gives one scalar: nothing for controls, unassigned code points, combining marks and
// format characters (the soft hyphen excepted) and the jamo that join a Hangul syllable; two for East Asian
// wide and fullwidth characters; one otherwise.
int scalarWidth(UChar32 scalar) {
    auto category = static_cast<UCharCategory>(u_charType(scalar));
    switch (category) {
    case U_CONTROL_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
        return 0;
    case U_FORMAT_CHAR:
        return scalar == 0x00AD ? 1 : 0;
    default:
        break;
    }
    // These vowels and final consonants are letters by category, so the switch lets them through.
    // Counting them as zero makes U+1112 U+1161 U+11AB take 2 + 0 + 0 = 2 columns, like the
    // composed syllable.
    if (scalar >= 0x1160 && scalar <= 0x11FF) {
        return 0;
    }
    auto eastAsianWidth = u_getIntPropertyValue(scalar, UCHAR_EAST_ASIAN_WIDTH);
    return eastAsianWidth == U_EA_WIDE || eastAsianWidth == U_EA_FULLWIDTH ? 2 : 1;
}

int clusterWidth(const icu::UnicodeString& text, std::int32_t start, std::int32_t end) {
    bool emoji = false;
    int sum = 0;
    forEachScalar(text, start, end, [&](UChar32 scalar) {
        if (u_hasBinaryProperty(scalar, UCHAR_EMOJI_PRESENTATION) || scalar == 0xFE0F || scalar == 0x20E3) {
            emoji = true;
        }
        sum += scalarWidth(scalar);
    });
    // An emoji cluster takes two columns whatever its parts add up to: two emoji joined by U+200D
    // sum to 4, and the keycap "1" U+FE0F U+20E3 sums to 1, yet both give 2.
    return emoji ? 2 : sum;
}

// Line breaks and controls would tear a row apart.
bool breaksTheLine(const icu::UnicodeString& text, std::int32_t start, std::int32_t end) {
    UChar32 first = text.char32At(start);
    // U+2028 and U+2029 have separator categories of their own, so the control scan below would
    // miss them.
    if ((first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029) {
        return true;
    }
    bool control = false;
    forEachScalar(text, start, end,
                  [&](UChar32 scalar) { control = control || u_charType(scalar) == U_CONTROL_CHAR; });
    return control;
}

// Malformed UTF-8 becomes U+FFFD here, so the later steps work on well-formed text.
icu::UnicodeString unicodeText(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string cleanCell(std::string_view cell) {
    icu::UnicodeString text = unicodeText(cell);
    icu::UnicodeString cleaned;
    forEachCluster(text, [&](std::int32_t start, std::int32_t end) {
        // The whole cluster gives one space, so CR LF, which the break rules keep together,
        // becomes a single space rather than two.
        if (breaksTheLine(text, start, end)) {
            cleaned.append(static_cast<UChar>(' '));
        } else {
            cleaned.append(text, start, end - start);
        }
    });
    std::string result;
    cleaned.toUTF8String(result);
    return result;
}

struct MeasuredCell {
    std::string text;
    int width = 0;
};

std::vector<MeasuredCell> measuredLine(const std::vector<std::string>& cells) {
    std::vector<MeasuredCell> line;
    line.reserve(cells.size());
    for (const auto& cell : cells) {
        std::string cleaned = cleanCell(cell);
        // Measured on the cleaned text, which is what gets printed: "a\tb" becomes "a b" and
        // counts 3 columns, while the raw tab would count 0.
        int width = displayWidth(cleaned);
        line.push_back({std::move(cleaned), width});
    }
    return line;
}

} // namespace

int displayWidth(std::string_view text) {
    icu::UnicodeString unicode = unicodeText(text);
    int width = 0;
    forEachCluster(unicode,
                   [&](std::int32_t start, std::int32_t end) { width += clusterWidth(unicode, start, end); });
    return width;
}

std::string table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<MeasuredCell>> lines;
    lines.reserve(rows.size() + 1);
    lines.push_back(measuredLine(headers));
    for (const auto& row : rows) {
        lines.push_back(measuredLine(row));
    }
    // The headers decide how many columns are aligned. They are also the first line, so a header
    // wider than its cells sets the width, and with no rows the header line alone is returned.
    std::vector<int> columnWidths(headers.size(), 0);
    for (const auto& line : lines) {
        for (std::size_t column = 0; column < std::min(line.size(), columnWidths.size()); ++column) {
            columnWidths[column] = std::max(columnWidths[column], line[column].width);
        }
    }
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            text += '\n';
        }
        const auto& line = lines[index];
        for (std::size_t column = 0; column < line.size(); ++column) {
            text += line[column].text;
            // The last cell of a line gets no padding, so lines carry no added trailing spaces.
            if (column + 1 < line.size()) {
                int columnWidth = column < columnWidths.size() ? columnWidths[column] : line[column].width;
                // The difference cannot be negative, since the column's width is the maximum over
                // all lines, this one included. A cell of width 2 in a column of width 5 gets 3 +
                // 2 = 5 spaces. A cell beyond the headers is measured against itself and gets just
                // the 2.
                text.append(static_cast<std::size_t>(columnWidth - line[column].width + 2), ' ');
            }
        }
    }
    return text;
}

} // namespace VantrelCLI::VantrelCommandOutput
