/*
 * Checks that dates, time zones, printf-style formats and localized strings come out as fixed
 * text, whatever the process locale. Two fixed instants, one in winter and one in summer, serve
 * the date tests, so zone offsets with and without daylight saving are both covered. Most tests
 * are tables of inputs and exact results; where a formatter also parses, text is read back or
 * refused as a whole. The plural test writes its own string table into a test bundle and looks the
 * keys up there.
 */
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/DateFormatter.hpp"
#include "Platform/Foundation/Formatting/ISO8601DateFormatter.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Formatting/StringFormat.hpp"
#include "Platform/Foundation/Formatting/TimeZone.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/CommaDecimalLocale.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace FormattingTests {

using namespace Foundation;

namespace {
// 2025-03-01 09:30:00.123 UTC, in winter time in Europe.
const Date march = Date::fromTimeIntervalSince1970(1740821400.123);
// 2025-07-01 12:00:00 UTC, in summer time.
const Date july = Date::fromTimeIntervalSince1970(1751371200.0);
} // namespace

TEST(DateFormatter, FormatsAndParsesTheFixedPatterns) {
    struct Case {
        const char* pattern;
        const char* zone;
        Date date;
        const char* text;
    };
    // The same instants seen from different zones: 09:30 UTC in March is 10:30 in Berlin (+1),
    // 04:30 in New York (-5) and 15:00 in Kolkata (+5:30), while 12:00 UTC in July is 14:00 in
    // Berlin (+2) and 08:00 in New York (-4). Text in single quotes is copied as it stands.
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss.SSS", "UTC", march, "2025-03-01 09:30:00.123"},
        {"yyyy-MM-dd HH:mm:ss.SSS", "Europe/Berlin", march, "2025-03-01 10:30:00.123"},
        {"yyyy-MM-dd HH:mm", "Europe/Berlin", july, "2025-07-01 14:00"},
        {"yyyy-MM-dd HH:mm", "America/New_York", july, "2025-07-01 08:00"},
        {"yyyyMMdd-HHmmss", "America/New_York", march, "20250301-043000"},
        {"yyyy'-'MM'-'dd'--'HH'-'mm'-'ss'-'SSS'", "UTC", march, "2025-03-01--09-30-00-123"},
        {"yyyy-MM-dd HH:mm", "Asia/Kolkata", march, "2025-03-01 15:00"},
    };
    for (const auto& [pattern, zone, date, text] : cases) {
        DateFormatter formatter;
        formatter.setDateFormat(pattern);
        formatter.setTimeZone(*TimeZone::named(zone));
        EXPECT_EQ(formatter.string(date), text) << pattern << " in " << zone;
        // The round trip is compared as text because a pattern may drop part of the instant:
        // "yyyy-MM-dd HH:mm" loses the seconds and the 0.123.
        auto parsed = formatter.date(text);
        ASSERT_TRUE(parsed) << text;
        // Parsing gives back the instant, to the precision the pattern shows.
        EXPECT_EQ(formatter.string(*parsed), text);
    }
}

TEST(DateFormatter, RefusesTextThatDoesNotMatchWhole) {
    DateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    formatter.setTimeZone(TimeZone::utc());
    // In turn: nothing at all, a missing time, text left over, a month 13, a day that February
    // does not have, and another order of the fields.
    for (const char* bad : {"", "2025-03-01", "2025-03-01 10:30x", "2025-13-01 10:30", "2025-02-30 10:30",
                            "01.03.2025 10:30"}) {
        EXPECT_FALSE(formatter.date(bad)) << bad;
    }
}

TEST(DateFormatter, UsesThePOSIXLocaleWhateverTheProcessLocale) {
    DateFormatter formatter;
    EXPECT_EQ(formatter.locale(), "en_US_POSIX");
    EXPECT_EQ(formatter.timeZone(), TimeZone::current());
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
    formatter.setTimeZone(TimeZone::utc());
    // Installed after the formatter is set up and undone at the end of the test, so the comma
    // locale is in force while the date is written. The fraction must still follow a point.
    CommaDecimalLocale comma;
    EXPECT_EQ(formatter.string(march), "2025-03-01 09:30:00.123");
}

TEST(TimeZone, KnowsDaylightSavingAndRefusesUnknownNames) {
    auto berlin = TimeZone::named("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->secondsFromGMT(march), 3600);
    EXPECT_EQ(berlin->secondsFromGMT(july), 7200);
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(july), 0);
    // A zone made from an offset has no daylight saving, so July gives the same -5 hours.
    EXPECT_EQ(TimeZone::fromSecondsFromGMT(-5 * 3600)->secondsFromGMT(july), -5 * 3600);
    EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
    // 19 hours lies outside the offsets accepted, so the result is empty, as it is for the unknown
    // name.
    EXPECT_FALSE(TimeZone::fromSecondsFromGMT(19 * 3600));
}

TEST(ISO8601DateFormatter, WritesInternetDateTime) {
    EXPECT_EQ(ISO8601DateFormatter().string(march), "2025-03-01T09:30:00Z");
    EXPECT_EQ(ISO8601DateFormatter({.withFractionalSeconds = true}).string(march),
              "2025-03-01T09:30:00.123Z");
    // UTC is written as "Z", any offset from it in figures: 12:00 UTC becomes 14:00:00+02:00.
    EXPECT_EQ(ISO8601DateFormatter({}, *TimeZone::named("Europe/Berlin")).string(july),
              "2025-07-01T14:00:00+02:00");
    // A time before 1970 must round down to its day: -1 is the last second of 1969, not a negative
    // time on 1 January.
    EXPECT_EQ(ISO8601DateFormatter().string(Date::fromTimeIntervalSince1970(-1)), "1969-12-31T23:59:59Z");
    // `Date{0}` counts from the start of 2001, unlike `fromTimeIntervalSince1970`.
    EXPECT_EQ(ISO8601DateFormatter().string(Date{0}), "2001-01-01T00:00:00Z");
}

TEST(ISO8601DateFormatter, ParsesOnlyTheConfiguredForm) {
    ISO8601DateFormatter whole;
    ISO8601DateFormatter fractional({.withFractionalSeconds = true});
    EXPECT_EQ(whole.date("2025-03-01T09:30:00Z"), Date::fromTimeIntervalSince1970(1740821400));
    // The offset is taken off: 10:30 at +01:00 is the same instant as 09:30Z above.
    EXPECT_EQ(whole.date("2025-03-01T10:30:00+01:00"), Date::fromTimeIntervalSince1970(1740821400));
    // 2024 is a leap year, so 29 February exists; the same day in 2025 is among the refused texts
    // below.
    EXPECT_EQ(whole.date("2024-02-29T00:00:00Z"), Date::fromTimeIntervalSince1970(1709164800));
    auto withFraction = fractional.date("2025-03-01T09:30:00.5Z");
    ASSERT_TRUE(withFraction);
    EXPECT_DOUBLE_EQ(withFraction->timeIntervalSince1970(), 1740821400.5);
    // In turn: a fraction not configured, no zone, a space for the "T", a day that does not exist,
    // hour 24, text left over, and nothing.
    for (const char* bad : {"2025-03-01T09:30:00.5Z", "2025-03-01T09:30:00", "2025-03-01 09:30:00Z",
                            "2025-02-29T00:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:30:00Zjunk", ""}) {
        EXPECT_FALSE(whole.date(bad)) << bad;
    }
    // The option works both ways: with it set, the fraction is required and not merely allowed.
    EXPECT_FALSE(fractional.date("2025-03-01T09:30:00Z"));
}

TEST(StringFormat, FormatsLikePrintfWithoutTheLocale) {
    // With a comma locale in force, 3.14159 must still give "3.14" and 1234.5 give "1.234500e+03".
    CommaDecimalLocale comma;
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    // Cases worth knowing: "%2$@" picks its argument by position, the width in "%05d" includes the
    // sign (-42 gives "-0042"), "%@" also takes numbers, and a placeholder without an argument
    // gives empty text instead of failing.
    const std::vector<Case> cases = {
        {"%lld windows", {3}, "3 windows"},
        {"%@, %@", {"a", "b"}, "a, b"},
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%.2f", {3.14159}, "3.14"},
        {"%5d|%-5d|%05d", {42, 42, -42}, "   42|42   |-0042"},
        {"%x %X %o %u", {255u, 255u, 8u, 7u}, "ff FF 10 7"},
        {"100%% %@", {2.5}, "100% 2.5"},
        {"%e", {1234.5}, "1.234500e+03"},
        {"%+d %s", {5, "text"}, "+5 text"},
        {"missing %@ %@", {"one"}, "missing one "},
    };
    for (const auto& [format, arguments, expected] : cases) {
        EXPECT_EQ(stringWithFormat(format, std::span<const FormatArgument>(arguments)), expected) << format;
    }
}

TEST(LocalizedString, GivesTheEnglishKeyBackWithoutATable) {
    EXPECT_EQ(localizedString("Stashed Workspace"), "Stashed Workspace");
    EXPECT_EQ(localizedFormat("Desktop %lld", {3}), "Desktop 3");
    EXPECT_EQ(localizedFormat("System (%@)", {"English"}), "System (English)");
}

TEST(LocalizedString, ChoosesEnglishPluralForms) {
    auto folder = makeTestFolder("Strings.bundle");
    // The table has to lie in the bundle's Contents/Resources/en.lproj folder, and it is written
    // before the bundle is opened.
    std::filesystem::create_directories(folder.path() + "/Contents/Resources/en.lproj");
    // Three kinds of entry: an object of plural forms, an object whose "format" names parts that
    // each have their own plural forms, and a plain string that replaces the key.
    Data(R"({
        "%lld windows": {"one": "%lld window", "other": "%lld windows"},
        "%lld layouts, %lld windows": {
            "format": "%#@layouts@, %#@windows@",
            "layouts": {"one": "%lld layout", "other": "%lld layouts"},
            "windows": {"zero": "no windows", "one": "%lld window", "other": "%lld windows"}
        },
        "Delete \"%@\"?": "Delete \"%@\" now?"
    })")
        .write(URL::fileURLWithPath(folder.path() + "/Contents/Resources/en.lproj/Localizable.json", false));
    auto bundle = Bundle::atURL(folder);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(localizedFormat("%lld windows", {1}, *bundle), "1 window");
    // This entry has no "zero" form, so 0 takes "other", as 12 does below.
    EXPECT_EQ(localizedFormat("%lld windows", {0}, *bundle), "0 windows");
    EXPECT_EQ(localizedFormat("%lld windows", {12}, *bundle), "12 windows");
    // The parts take the arguments in order, and each chooses its form by its own number: 1 gives
    // "layout" and 2 gives "windows".
    EXPECT_EQ(localizedFormat("%lld layouts, %lld windows", {1, 2}, *bundle), "1 layout, 2 windows");
    EXPECT_EQ(localizedFormat("%lld layouts, %lld windows", {3, 1}, *bundle), "3 layouts, 1 window");
    // Here "windows" does have a "zero" form, which is used in place of "other" and does not show
    // the number.
    EXPECT_EQ(localizedFormat("%lld layouts, %lld windows", {2, 0}, *bundle), "2 layouts, no windows");
    EXPECT_EQ(localizedFormat("Delete \"%@\"?", {"Mail"}, *bundle), "Delete \"Mail\" now?");
    // Without arguments there is no number to choose a form by, and the text comes back with its
    // placeholder unfilled.
    EXPECT_EQ(localizedString("%lld windows", *bundle), "%lld windows");
    EXPECT_EQ(localizedString("Untranslated", *bundle), "Untranslated");
}

} // namespace FormattingTests
