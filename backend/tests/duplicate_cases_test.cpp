// The duplicate cases shared with the page's suite (duplicate_cases.json):
// staging must class every row of each file as the table says, on one worker
// and on several.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fast_import/staging.hpp"
#include "staging_support.hpp"
#include "temp_data_file.hpp"
#include "case_tables.hpp"

namespace {

using namespace brackwin::fast_import;
using brackwin::testing::TempDataFile;
using nlohmann::json;

using brackwin::testing::optional_text;

const json& cases() {
    static const json doc = brackwin::testing::read_case_table("duplicate_cases.json");
    return doc;
}

TEST(DuplicateCases, StagingClassesRowsAsTheTableSays) {
    ASSERT_GE(cases().at("cases").size(), 10u);
    for (const auto& c : cases().at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        std::string qif;
        for (const auto& line : c.at("qif")) qif += line.get<std::string>() + "\n";
        for (unsigned workers : {1u, 3u}) {
            TempDataFile file;
            const int64_t checking = file.add_account("Checking", "checking");
            for (const auto& e : c.at("existing"))
                file.add_transaction({checking, e.at("date").get<std::string>(), e.at("amount").get<int64_t>(),
                                      optional_text(e, "payee"), optional_text(e, "fp"), std::nullopt});
            auto staged = brackwin::testing::stage(file, qif, workers);
            const auto& rows = c.at("rows");
            ASSERT_EQ(staged.rows.size(), rows.size()) << workers << " workers";
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(row_status_text(staged.rows[i].status), rows[i].value("status", std::string("new")))
                    << "row " << i << ", " << workers << " workers";
                EXPECT_EQ(staged.rows[i].note, optional_text(rows[i], "note")) << "row " << i << ", " << workers << " workers";
            }
        }
    }
}

}  // namespace
