// The documents against the program: the README's trace section names what a trace line holds,
// and --help, the manual page and the README's options table list the option table's options.
#include "host/common/options.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
} // namespace korvax::test
