/*
 * Tests the small JSON scanners. scan_quoted_key finds a quoted key and returns the text after its
 * colon, json_object and json_find match braces and characters while passing over quoted strings,
 * json_each_object walks the objects of an array, and read_number_value converts a number into a
 * double, int or float. A JsonSpan is a begin and end pointer pair, end excluded, that bounds
 * where a scanner may look, while its results still point into the full text.
 */
#include "json_scan.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A span over the whole string, ending at the terminator.
JsonSpan whole(const char* text) { return JsonSpan{text, text + std::strlen(text)}; }

std::string text_of(JsonSpan span) { return std::string(span.begin, span.end); }

// The objects the walk visits, as texts; `stop_after` ends it early.
std::vector<std::string> walk(const char* text, bool* listed, size_t stop_after = 100) {
    std::vector<std::string> seen;
    *listed = json_each_object(text, [&](JsonSpan object) {
        seen.push_back(text_of(object));
        return seen.size() < stop_after;
    });
    return seen;
}

}  // namespace

TEST(QuotedKeyScan, FindsTheFirstOccurrenceAndSkipsTheGivenWhitespace) {
    struct Case {
        const char* text;
        const char* key;
        size_t capacity;
        const char* whitespace;
        const char* value;  // null: not found
    } cases[] = {
        {"{\"version\": \"3\"}", "version", 64, " \t\n", "\"3\"}"},
        // The first occurrence wins, even inside another value.
        {"{\"title\":\"my \"file\": copy\",\"file\":\"a.wav\"}", "file", 64, " ", "copy\",\"file\":\"a.wav\"}"},
        {"{\"a\":\r\n 1}", "a", 64, " \t\n", "\r\n 1}"},
        {"{\"a\":\r\n 1}", "a", 64, " \t\r\n", "1}"},
        {"{\"a\" 1}", "a", 64, " ", nullptr},
        {"{\"b\":1}", "a", 64, " ", nullptr},
        {"{\"longkey\":1, \"lon\":2}", "longkey", 6, " ", "1, \"lon\":2}"},  // pattern cut to "lon
    };
    // The result points just past the colon and any characters from the whitespace set that follow
    // it, so a carriage return outside the set stops the skip. A key with no colon after it is not
    // found, and capacity bounds the built pattern, so a long key can be cut short.
    for (const Case& c : cases) {
        const char* found = scan_quoted_key(c.text, c.key, c.capacity, c.whitespace);
        if (!c.value) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else {
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_STREQ(found, c.value) << c.text;
        }
    }
}

TEST(QuotedKeyScan, ASpanHidesTheKeyAndTheColonBeyondItsEnd) {
    const char* text = R"({"a": {"x": 1}, "y": 2, "z" : 3})";
    JsonSpan object;
    ASSERT_TRUE(json_object(std::strchr(text + 1, '{'), &object));
    // The span covers only the inner object, but the result points into the full text, so the
    // string read from it runs past the span's end.
    EXPECT_STREQ(scan_quoted_key(object, "x", 64, " "), "1}, \"y\": 2, \"z\" : 3}");
    EXPECT_EQ(scan_quoted_key(object, "y", 64, " "), nullptr);
    // The key ends the span: its colon lies beyond.
    const char* z = std::strstr(text, "\"z\"");
    EXPECT_EQ(scan_quoted_key(JsonSpan{text, z + 3}, "z", 64, " "), nullptr);
    EXPECT_STREQ(scan_quoted_key(whole(text), "z", 64, " "), "3}");
}

TEST(JsonObject, EndsAtTheMatchingBraceOutsideStrings) {
    // Leading whitespace is skipped, but any other first character fails. Braces in strings,
    // escaped quotes and escaped backslashes are passed over, and a string or escape that runs to
    // the end of the text fails.
    struct Case {
        const char* text;
        const char* object;  // null: no object
    } cases[] = {
        {R"({"a": 1} tail)", R"({"a": 1})"},
        {" \r\n\t{} tail", "{}"},
        {R"({"a": {"b": {"c": 1}}, "d": 2}, {"e": 3})", R"({"a": {"b": {"c": 1}}, "d": 2})"},
        {R"({"label": "}{", "x": 1} tail)", R"({"label": "}{", "x": 1})"},
        {R"({"label": "say \"}\" \\", "x": [1, "]"]} tail)", R"({"label": "say \"}\" \\", "x": [1, "]"]})"},
        {R"({"a": [}]})", R"({"a": [})"},  // only braces count
        {R"({"a": {"b": 1})", nullptr},     // truncated
        {R"({"label": "}")", nullptr},      // a string that never ends
        {R"({"label": "\)", nullptr},       // a backslash at the very end
        {R"(["a"])", nullptr},
        {"x {}", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        JsonSpan object = {};
        const bool found = json_object(c.text, &object);
        EXPECT_EQ(found, c.object != nullptr) << c.text;
        if (found && c.object) EXPECT_EQ(text_of(object), c.object) << c.text;
    }
    JsonSpan object;
    // A null text fails instead of being read.
    EXPECT_FALSE(json_object(nullptr, &object));
}

TEST(JsonEachObject, VisitsTheObjectsOfACompleteArrayInOrder) {
    // Nothing is visited unless the whole array is complete, so a truncated array, or one whose
    // closing bracket sits inside a string, yields no objects. Only objects directly in the array
    // are visited, not nested ones or strings.
    struct Case {
        const char* text;
        bool listed;
        std::vector<std::string> objects;
    } cases[] = {
        {"[]", true, {}},
        {R"( [{"a": 1}, {"b": 2}] {"c": 3})", true, {R"({"a": 1})", R"({"b": 2})"}},
        {R"([{"a": {"n": 1}, "b": 2}, {"c": 3}])", true, {R"({"a": {"n": 1}, "b": 2})", R"({"c": 3})"}},
        {R"([{"label": "]}{["}, {"x": 1}])", true, {R"({"label": "]}{["})", R"({"x": 1})"}},
        {R"(["{", 1, {"x": 1}, null])", true, {R"({"x": 1})"}},  // braces in strings are no objects
        {R"([{"color": [1, 2, 3]}])", true, {R"({"color": [1, 2, 3]})"}},
        // An object that closes only after the array: the walk ends before it.
        {R"([{"a": 1}, {"b": "{" ]}])", true, {R"({"a": 1})"}},
        {R"([{"a": 1}, {"b": 2)", false, {}},  // truncated: nothing visited
        {R"([{"a": 1}, "])", false, {}},       // the bracket is inside a string
        {R"({"a": [{"b": 1}]})", false, {}},   // an object, not an array
        {"", false, {}},
    };
    for (const Case& c : cases) {
        bool listed = false;
        EXPECT_EQ(walk(c.text, &listed), c.objects) << c.text;
        EXPECT_EQ(listed, c.listed) << c.text;
    }
    bool listed = false;
    EXPECT_EQ(walk(R"([{"a": 1}, {"b": 2}, {"c": 3}])", &listed, 2).size(), 2u);  // the visitor stops it
    // A null text visits nothing and reports false.
    EXPECT_TRUE(walk(nullptr, &listed).empty());
    EXPECT_FALSE(listed);
}

TEST(JsonFind, SkipsQuotedStringsAndStopsAtTheSpanEnd) {
    const char* text = R"({"a": "x,\"}", "b": 1}, 2)";
    // The quoted brace and the escaped quote before it are passed over, so the first match is the
    // object's closing brace.
    const char* brace = json_find(whole(text), '}');
    ASSERT_NE(brace, nullptr);
    EXPECT_STREQ(brace, "}, 2");
    EXPECT_STREQ(json_find(whole(text), ','), ", \"b\": 1}, 2");
    // The span's end excludes the brace itself, so the search finds nothing.
    EXPECT_EQ(json_find(JsonSpan{text, brace}, '}'), nullptr);
    // A brace found only inside a string is no match.
    EXPECT_EQ(json_find(whole(R"("}" )"), '}'), nullptr);
}

TEST(ReadNumberValue, ConvertsOrLeavesTheDestinationAsItWas) {
    // Each overload returns the end of the number, and leading whitespace counts in the length.
    // The int overload truncates toward zero and clamps to INT_MAX or INT_MIN, and a quoted number
    // or empty text converts nothing and leaves the destination as it was.
    struct Case {
        const char* text;
        bool converts;
        double as_double;
        int as_int;
        size_t length;  // characters the number takes
    } cases[] = {
        {"7.6, ", true, 7.6, 7, 3},
        {" -2.9}", true, -2.9, -2, 5},
        {"1e3", true, 1000, 1000, 3},
        {"1e12", true, 1e12, INT_MAX, 4},
        {"-1e12", true, -1e12, INT_MIN, 5},
        {"\"5\"", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double d = -1;
        int i = -1;
        float f = -1;
        const char* end = read_number_value(c.text, &d);
        EXPECT_EQ(read_number_value(c.text, &i), end) << c.text;
        EXPECT_EQ(read_number_value(c.text, &f), end) << c.text;
        if (!c.converts) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(d, -1) << c.text;
            EXPECT_EQ(i, -1) << c.text;
            EXPECT_EQ(f, -1) << c.text;
            continue;
        }
        EXPECT_EQ(end, c.text + c.length) << c.text;
        EXPECT_DOUBLE_EQ(d, c.as_double) << c.text;
        EXPECT_FLOAT_EQ(f, static_cast<float>(c.as_double)) << c.text;
        EXPECT_EQ(i, c.as_int) << c.text;
    }
    int i = -1;
    // NaN converts for an int and stores 0 rather than failing.
    EXPECT_NE(read_number_value("nan", &i), nullptr);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(read_number_value(nullptr, &i), nullptr);
}
