#include "key_grammar.h"
#include "saved_environment.h"
#include "skip_in_ci.h"
#include "terminal_locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using posix_console::key_length;

// A locale for the LC_CTYPE category alone, as the terminal's is, freed with its owner.
class ctype_locale {
public:
    explicit ctype_locale(const char* name) : name_(name), locale_(newlocale(LC_CTYPE_MASK, name, locale_t{}))
    {
    }
    ctype_locale(const ctype_locale&) = delete;
    ctype_locale& operator=(const ctype_locale&) = delete;
    ~ctype_locale()
    {
        if (locale_ != locale_t{}) {
            freelocale(locale_);
        }
    }

    // Whether the C library has the locale, in the character set its name says after a dot: musl has
    // a locale of any name, and all of them UTF-8.
    [[nodiscard]] bool installed() const
    {
        const std::size_t dot = name_.find('.');
        return locale_ != locale_t{} &&
               (dot == std::string::npos || name_.substr(dot + 1) == character_set());
    }
    [[nodiscard]] locale_t get() const { return locale_; }
    // The name of the skip by design where the C library has the locale in another character set,
    // as musl has it; "" where it has none of that name, which no build's design explains.
    [[nodiscard]] const char* by_design() const { return locale_ != locale_t{} ? "musl-locales" : ""; }
    // Why a test in this locale is skipped.
    [[nodiscard]] std::string missing() const
    {
        if (locale_ == locale_t{}) {
            return "the locale " + name_ + " is not installed (tools/install-test-tools makes it)";
        }
        return "the C library gives the locale " + name_ + " the character set " + character_set() +
               ", not the one its name says: it has only UTF-8 locales, as musl has";
    }

private:
    [[nodiscard]] std::string character_set() const { return nl_langinfo_l(CODESET, locale_); }

    std::string name_;
    locale_t locale_;
};

struct key_case {
    std::string what;
    std::string bytes;
    std::size_t length;  // of the first key; 0 while the bytes are only the start of one
};

// The keys a terminal sends in ASCII, whatever its character set.
const std::vector<key_case> keys_in_ascii = {
    {"letter", "x", 1},
    {"Enter", "\r", 1},
    {"Ctrl-C", "\x03", 1},
    {"Ctrl-Z", "\x1A", 1},
    {"Ctrl-\\", "\x1C", 1},
    {"Ctrl-D", "\x04", 1},
    {"Ctrl-S", "\x13", 1},
    {"Ctrl-V", "\x16", 1},
    {"Ctrl-@, a NUL", "\0"s, 1},
    {"Esc, which only the silence after it ends", "\x1B", 0},
    {"arrow up", "\x1B[A", 3},
    {"Shift-Tab", "\x1B[Z", 3},
    {"F5, with parameters", "\x1B[15~", 5},
    {"Ctrl-arrow, with two parameters", "\x1B[1;5C", 6},
    {"a mouse report, with a private parameter", "\x1B[<0;12;7M", 10},
    {"with an intermediate byte", "\x1B[2 q", 5},
    {"a terminal's report of itself, with a private parameter", "\x1B[?1;2c", 7},
    {"a terminal's report of itself, then letter", "\x1B[?1;2cz", 7},
    // Each end of each byte range of a control sequence, and the byte just past it. A parameter
    // byte continues a sequence after ESC [ but breaks it after an intermediate byte; an
    // intermediate byte continues it after either; a final byte ends it.
    {"parameter byte 0x30, the lowest", "\x1B[0", 0},
    {"parameter byte 0x30 after an intermediate byte", "\x1B[ 0", 3},
    {"parameter byte 0x3F, the highest", "\x1B[?", 0},
    {"parameter byte 0x3F after an intermediate byte", "\x1B[ ?", 3},
    {"0x2F, below the parameters: the highest intermediate byte", "\x1B[ /", 0},
    {"0x2F, then a parameter byte, which cannot follow it", "\x1B[/0", 3},
    {"0x40, above the parameters: the lowest final byte", "\x1B[@", 3},
    {"intermediate byte 0x20, the lowest", "\x1B[  ", 0},
    {"0x1F, below the intermediate bytes", "\x1B[ \x1F", 3},
    {"final byte 0x40 after an intermediate byte", "\x1B[ @", 4},
    {"final byte 0x7E, the highest", "\x1B[~", 3},
    {"F1 by SS3", "\x1BOP", 3},
    {"F1 on the Linux console", "\x1B[[A", 4},
    {"Alt-x", "\x1Bx", 2},
    {"Alt-Enter", "\x1B\r", 2},
    {"Alt-Up on rxvt", "\x1B\x1B[A", 4},
    {"two letters", "ab", 1},
    {"arrow, then letter", "\x1B[Az", 3},
    {"function key with parameters, then letter", "\x1B[15~x", 5},
    {"SS3 function key, then letter", "\x1BOPz", 3},
    {"Linux console F1, then letter", "\x1B[[Az", 4},
    {"Alt-x, then letter", "\x1Bxy", 2},
    // Incomplete: the start of a key, whose rest is still to come.
    {"nothing", "", 0},
    {"an arrow's start", "\x1B[", 0},
    {"in the parameters", "\x1B[1;5", 0},
    {"after an intermediate byte", "\x1B[2 ", 0},
    {"SS3 alone", "\x1BO", 0},
    {"the Linux console's start", "\x1B[[", 0},
    {"Alt with an incomplete key", "\x1B\x1B[1", 0},
    {"Esc twice", "\x1B\x1B", 0},
    // Malformed: the byte that cannot continue the sequence starts the next key.
    {"a control sequence broken by Esc", "\x1B[1\x1B[A", 3},
    {"broken by a control character", "\x1B[1\r", 3},
    {"a parameter after an intermediate byte", "\x1B[ 1", 3},
    {"broken by DEL, 0x7F, above the final bytes", "\x1B[\x7F", 2},
    {"ESC [ [ without a letter: '[' is the final byte", "\x1B[[\x01", 3},
};

const std::vector<key_case> characters_of_utf8 = {
    {"Cyrillic letter", "\xD1\x8F", 2},
    {"emoji", "\xF0\x9F\x98\x80", 4},
    {"Cyrillic letter, then letter", "\xD1\x8Fz", 2},
    {"emoji, then letter", "\xF0\x9F\x98\x80z", 4},
    {"letter that comes apart", "\xD1", 0},
    {"emoji that comes apart", "\xF0\x9F\x98", 0},
    {"Alt with a Cyrillic letter", "\x1B\xD1\x8F", 3},
    {"Alt with half a letter", "\x1B\xD1", 0},
    {"a lead byte, then letter", "\xD1z", 1},
    {"a continuation byte alone", "\x8F\x8F", 1},
    {"a byte UTF-8 never has", "\xFFz", 1},
    {"an arrow's start, then a letter", "\x1B[\xD0\xB6", 2},
};

// In a single-byte set every byte is a character: a Cyrillic letter is one byte, not the lead of
// a longer character; so is every byte above ASCII.
std::vector<key_case> characters_of_koi8_r()
{
    std::vector<key_case> cases = {
        {"Cyrillic letter, then letter", "\xD1z", 1},
        {"UTF-8's two bytes of a letter", "\xD1\x8F", 1},
        {"Alt with a Cyrillic letter", "\x1B\xD1z", 2},
    };
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        cases.push_back({"byte " + std::to_string(byte) + ", then letter",
                         std::string(1, static_cast<char>(byte)) + "z", 1});
    }
    return cases;
}

// GB18030 has characters of two bytes and of four.
const std::vector<key_case> characters_of_gb18030 = {
    {"two-byte letter, then letter", "\xA7\xF1z", 2},
    {"four-byte character, then letter", "\x94\x39\xFC\x36z", 4},
    {"two-byte letter that comes apart", "\xA7", 0},
    {"four-byte character, two bytes of it", "\x94\x39", 0},
    {"four-byte character, three bytes of it", "\x94\x39\xFC", 0},
    {"a lead byte, then a space", "\x94 ", 1},
    {"a byte no character begins with", "\x80z", 1},
    {"ASCII letter", "z", 1},
};

const std::vector<key_case> every_byte_is_a_key = {
    {"UTF-8's two bytes of a letter", "\xD1\x8F", 1},
    {"UTF-8's lead byte alone", "\xD1", 1},
};

// Cases of keys in a locale, or without one (nullptr): every byte is a character there.
struct keys_in_locale {
    const char* name;  // the test's
    const char* locale;
    std::vector<key_case> cases;
};

// The locale alone, for GoogleTest's report of the parameter, rather than its bytes.
[[maybe_unused]] void PrintTo(const keys_in_locale& keys, std::ostream* out)
{
    *out << (keys.locale != nullptr ? keys.locale : "no locale");
}

std::string test_name(const testing::TestParamInfo<keys_in_locale>& tested)
{
    const keys_in_locale& keys = tested.param;
    return keys.name;
}

class KeyGrammar : public testing::TestWithParam<keys_in_locale> {};

TEST_P(KeyGrammar, FirstKeyLength)
{
    const keys_in_locale& keys = GetParam();
    std::optional<ctype_locale> ctype;
    if (keys.locale != nullptr) {
        ctype.emplace(keys.locale);
        if (!ctype->installed()) {
            OWNER_DEMO_SKIP_BY_DESIGN(ctype->by_design(), ctype->missing());
        }
    }
    const locale_t locale = ctype ? ctype->get() : locale_t{};
    for (const key_case& c : keys.cases) {
        EXPECT_EQ(key_length(c.bytes, locale), c.length) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, KeyGrammar,
    testing::Values(keys_in_locale{"KeysInAsciiWithoutALocale", nullptr, keys_in_ascii},
                    keys_in_locale{"KeysInAsciiInUtf8", "C.UTF-8", keys_in_ascii},
                    keys_in_locale{"CharactersOfUtf8", "C.UTF-8", characters_of_utf8},
                    keys_in_locale{"CharactersOfKoi8R", "ru_RU.KOI8-R", characters_of_koi8_r()},
                    keys_in_locale{"CharactersOfGb18030", "zh_CN.GB18030", characters_of_gb18030},
                    keys_in_locale{"EveryByteIsAKeyWithoutALocale", nullptr, every_byte_is_a_key}),
    test_name);

using environment = std::vector<std::pair<const char*, const char*>>;

// The locale the terminal's keys are read in, as the environment's locale variables give it.
class TerminalLocale : public testing::Test {
protected:
    // In each environment, the terminal's character set and the length of the first key in the
    // bytes of "яz" in UTF-8.
    void expect_in_each(const std::vector<environment>& environments, const char* character_set,
                        std::size_t length)
    {
        for (const environment& variables : environments) {
            std::string shown = "with";
            saved_.unset_all();
            for (const auto& [name, value] : variables) {
                setenv(name, value, 1);
                shown += std::string(" ") + name + "=" + value;
            }
            EXPECT_EQ(posix_console::terminal_character_set(), character_set) << shown;
            const locale_t ctype = posix_console::terminal_locale();
            ASSERT_NE(ctype, locale_t{}) << shown;
            EXPECT_EQ(key_length("\xD1\x8Fz", ctype), length) << shown;
            freelocale(ctype);
        }
    }

private:
    saved_environment saved_{{"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}};
};

// Such are the defaults of containers, chroots and remote sessions, whose terminals are UTF-8.
TEST_F(TerminalLocale, IsUtf8WhereTheEnvironmentNamesNoCharacterSet)
{
    const std::vector<environment> environments = {
        {},
        {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}},
        {{"LANG", "C"}},
        {{"LANG", "POSIX"}},
        {{"LC_ALL", "C"}, {"LANG", "ru_RU.KOI8-R"}},
        {{"LANG", "xx_XX.UTF-8"}},  // not installed
    };
    expect_in_each(environments, "UTF-8", 2);
}

// macOS gives no character set's name, "", for a locale whose name has none after a dot, as
// LANG=en_US: that is no character set to convert into. glibc finds the locales of a LOCPATH, where
// the build made one that gives "" (tests/data/unnamed_ascii.charmap) and a UTF-8 one.
TEST_F(TerminalLocale, IsUtf8WhereTheLocaleGivesNoCharacterSetsName)
{
    const environment variables = {{"LOCPATH", UNNAMED_CHARACTER_SET_LOCALES}, {"LANG", "xx_XX"}};
    setenv("LOCPATH", UNNAMED_CHARACTER_SET_LOCALES, 1);
    const ctype_locale unnamed("xx_XX");
    if (!unnamed.installed()) {
        OWNER_DEMO_SKIP(std::string("the C library takes no locale from ") + UNNAMED_CHARACTER_SET_LOCALES +
                        " (glibc's localedef makes them)");
    }
    if (const std::string given = nl_langinfo_l(CODESET, unnamed.get()); !given.empty()) {
        OWNER_DEMO_SKIP_BY_DESIGN(given == "UTF-8" ? "musl-locales" : "",
                                  "the C library gives the locale xx_XX the character set " + given +
                                      (given == "UTF-8" ? ": it has only UTF-8 locales, as musl has" : ""));
    }
    expect_in_each({variables}, "UTF-8", 2);
}

TEST_F(TerminalLocale, IsTheOneTheVariablesNameInSetlocalesOrder)
{
    const ctype_locale koi8_r("ru_RU.KOI8-R");
    const ctype_locale utf8("ru_RU.UTF-8");
    for (const ctype_locale* needed : {&koi8_r, &utf8}) {
        if (!needed->installed()) {
            OWNER_DEMO_SKIP_BY_DESIGN(needed->by_design(), needed->missing());
        }
    }
    const std::vector<environment> environments = {
        {{"LANG", "ru_RU.KOI8-R"}},
        {{"LANG", "ru_RU.UTF-8"}, {"LC_CTYPE", "ru_RU.KOI8-R"}},
        {{"LC_CTYPE", "ru_RU.UTF-8"}, {"LC_ALL", "ru_RU.KOI8-R"}},
        {{"LC_ALL", ""}, {"LC_CTYPE", "ru_RU.KOI8-R"}, {"LANG", "ru_RU.UTF-8"}},
    };
    expect_in_each(environments, "KOI8-R", 1);
}

}  // namespace
