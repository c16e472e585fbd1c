// The documents against the program: the README's trace section names what a trace line holds,
// and --help, the manual page and the README's options table list the option table's options.
#include "host/common/options.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

std::string source_file(const std::string& path) {
    return read_file(std::string(KORVAX_SOURCE_DIR) + "/" + path);
}

std::string without(std::string text, const std::string& characters) {
    for (char c : characters) text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

std::string trimmed(const std::string& s) {
    const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

// The rows of the first table after the README's heading `heading`, each its cells without the
// backticks; the table's head and its rule are left out.
std::vector<std::vector<std::string>> readme_table(const std::string& heading) {
    const std::string readme = source_file("README.md");
    size_t at = readme.find("\n" + heading + "\n");
    EXPECT_NE(at, std::string::npos) << heading;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(readme.substr(at == std::string::npos ? readme.size() : at));
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("|", 0) != 0) {
            if (in_table) break;
            continue;
        }
        in_table = true;
        std::vector<std::string> cells;
        for (size_t from = 1, bar; (bar = line.find(" |", from)) != std::string::npos;
             from = bar + 2)
            cells.push_back(trimmed(without(line.substr(from, bar - from), "`")));
        rows.push_back(cells);
    }
    if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);
    return rows;
}

TEST(Documents, TheReadmeNamesEveryFieldOfATraceLineAndOfACar) {
    const std::vector<std::string> keys = {"v",   "rng",  "cars",  "order", "draw", "fin",
                                           "pib", "flag", "board", "pal",   "click"};
    std::vector<std::string> named;
    for (const auto& row : readme_table("## The trace")) named.push_back(row.at(0));
    EXPECT_EQ(named, keys) << "the keys of a trace line, in their order";
    HeadlessRun run = run_korvax({"--frames", "1"});
    ASSERT_EQ(run.trace.size(), 1u) << run.err;
    EXPECT_EQ(run.trace[0].keys, keys);

    // The car record's fields, as race/cars.hpp declares them, in its order.
    const std::string header = source_file("race/cars.hpp");
    const size_t from = header.find("struct CarState {"), to = header.find("};", from);
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> fields;
    const std::regex field(R"(uint16_t (\w+);)");
    const std::string record = header.substr(from, to - from);
    for (std::sregex_iterator m(record.begin(), record.end(), field), end; m != end; ++m)
        fields.push_back((*m)[1]);
    ASSERT_EQ(fields.size(), 21u);
    const auto rows = readme_table("A car's 21 numbers, each a 16-bit word, in the order of its "
                                   "record:");
    ASSERT_EQ(rows.size(), 21u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at(0), std::to_string(i));
        EXPECT_EQ(rows[i].at(1), fields[i]) << "number " << i;
    }
}

// An option as a document lists it: the spellings it names it by, and what it says of it.
struct Listed {
    std::string names, text;
};

// The option as every document names it: "--seed N", "--window-id ID, -window-id ID".
std::string names_of(const host::HostOption& option) {
    const std::string value = *option.value ? std::string(" ") + option.value : "";
    std::string names = option.name + value;
    if (option.also != nullptr) names += std::string(", ") + option.also + value;
    return names;
}

// --help's options: a line "  NAMES  help", or "  NAMES" with the help below, and the lines of
// help after it, indented to the help's column.
std::vector<Listed> help_listing() {
    std::vector<Listed> listed;
    std::istringstream in(host::usage_text());
    for (std::string line; std::getline(in, line) && line.rfind("keys", 0) != 0;) {
        if (line.rfind("  -", 0) == 0) {
            const size_t gap = line.find("  ", 2);
            listed.push_back(
                {line.substr(2, gap - 2), gap == std::string::npos ? "" : line.substr(gap)});
        } else if (line.rfind(std::string(22, ' '), 0) == 0 && !listed.empty()) {
            listed.back().text += line;
        }
    }
    return listed;
}

// A line of the manual page as it reads: the words of a font request joined as they show, the
// escapes the page uses as their characters; any other request reads as nothing.
std::string roff_text(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        const std::string request = line.substr(1, space == std::string::npos ? space : space - 1);
        const bool fonts = request.find_first_not_of("BIR") == std::string::npos;
        if (!fonts || space == std::string::npos) return "";
        std::vector<std::string> words;
        bool quoted = false;
        for (size_t i = space + 1; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
                if (quoted) words.emplace_back();
            } else if (line[i] == ' ' && !quoted) {
                if (line[i + 1] != ' ' && line[i + 1] != '"') words.emplace_back();
            } else {
                if (words.empty()) words.emplace_back();
                words.back() += line[i];
            }
        }
        text.clear();
        for (size_t i = 0; i < words.size(); ++i)
            text += (i && request.size() == 1 ? " " : "") + words[i];
    }
    static const std::pair<std::string, std::string> escapes[] = {
        {"\\-", "-"}, {"\\fB", ""},   {"\\fI", ""}, {"\\fR", ""},
        {"\\fP", ""}, {"\\(mu", "x"}, {"\\~", " "}, {"\\&", ""}};
    for (const auto& [escape, shown] : escapes)
        for (size_t at; (at = text.find(escape)) != std::string::npos;)
            text.replace(at, escape.size(), shown);
    return text;
}

// The manual page's OPTIONS: each entry a tag line after .TP and the text below it.
std::vector<Listed> manual_listing() {
    std::vector<Listed> listed;
    std::istringstream in(source_file("data/korvax.6.in"));
    bool in_options = false, in_entry = false, tag = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
        if (!in_options) continue;
        if (line == ".TP") {
            tag = in_entry = true;
        } else if (tag) {
            listed.push_back({roff_text(line), ""});
            tag = false;
        } else if (line.rfind(".SS", 0) == 0 || line == ".PP") {
            in_entry = false;
        } else if (in_entry) {
            listed.back().text += " " + roff_text(line);
        }
    }
    return listed;
}

std::vector<Listed> readme_listing() {
    std::vector<Listed> listed;
    for (const auto& row : readme_table("## Options")) listed.push_back({row.at(0), row.at(1)});
    return listed;
}

// Whether `text` shows `word` as a word of its own, not as part of a longer one ("sharpest").
bool shows(const std::string& text, const std::string& word) {
    auto joins = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !joins(text[at - 1])) && (end == text.size() || !joins(text[end])))
            return true;
    }
    return false;
}

// Every document lists the table's options in its order, by their spellings, and shows each
// option's choices: its words and ranges as the parser takes them.
TEST(Documents, HelpTheManualPageAndTheReadmeListTheOptionTable) {
    std::vector<std::string> names;
    for (const host::HostOption& option : host::host_options()) names.push_back(names_of(option));
    const struct {
        const char* document;
        std::vector<Listed> listed;
    } documents[] = {{"--help", help_listing()},
                     {"the manual page", manual_listing()},
                     {"the README", readme_listing()}};
    for (const auto& [document, listed] : documents) {
        SCOPED_TRACE(document);
        std::vector<std::string> listed_names;
        for (const Listed& l : listed) listed_names.push_back(l.names);
        ASSERT_EQ(listed_names, names) << "the table's options, in its order";
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string choices = host::host_options()[i].choices;
            for (size_t from = 0, bar = 0; !choices.empty() && from <= choices.size();
                 from = bar + 1) {
                bar = std::min(choices.find('|', from), choices.size());
                const std::string choice = choices.substr(from, bar - from);
                EXPECT_TRUE(shows(listed[i].text, choice))
                    << names[i] << " does not show " << choice << ": " << listed[i].text;
            }
        }
    }
}

} // namespace
} // namespace korvax::test
