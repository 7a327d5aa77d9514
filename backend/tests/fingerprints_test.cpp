// Import fingerprints against the vectors shared with the page's suite, the
// Unicode rules beneath them, and the parallel assignment against a plain
// one-account-at-a-time reference on a generated file.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>

#include "base/unicode_case.hpp"
#include "fast_import/fingerprints.hpp"
#include "fast_import/qif_reader.hpp"
#include "qif_generator.hpp"
#include "case_tables.hpp"

namespace {

using namespace brackwin::fast_import;
using nlohmann::json;

const json& vectors() {
    static const json v = brackwin::testing::read_case_table("fingerprint_vectors.json");
    return v;
}

constexpr auto opt = brackwin::testing::optional_text;

StagedRow row_from(const json& j) {
    StagedRow row;
    row.account = j.at("account").get<uint32_t>();
    row.date = j.at("date").get<std::string>();
    row.amount = j.at("amount").get<int64_t>();
    row.payee = opt(j, "payee");
    row.memo = opt(j, "memo");
    row.num = opt(j, "num");
    if (j.contains("splits"))
        for (const auto& s : j.at("splits"))
            row.splits.push_back(QifSplit{opt(s, "category"), opt(s, "transfer"), opt(s, "memo"), s.at("amount").get<int64_t>(),
                                             std::nullopt});
    return row;
}

TEST(Fingerprints, SharedHashVectors) {
    for (const auto& v : vectors().at("hashes")) {
        std::string text = v.at("text");
        EXPECT_EQ(fingerprint_hex(fnv1a_utf16(kFnvOffset, text)), v.at("fnv").get<std::string>()) << text;
    }
    // Over UTF-8 bytes "café" would give a82b5049: the code units are what count.
    EXPECT_EQ(fingerprint_hex(fnv1a_utf16(kFnvOffset, "caf\xC3\xA9")), "3308be7c");
}

TEST(Fingerprints, SharedLowerAndFoldVectors) {
    for (const auto& v : vectors().at("lower"))
        EXPECT_EQ(brackwin::text::lower_case(v.at("text").get<std::string>()), v.at("lower").get<std::string>());
    for (const auto& v : vectors().at("fold")) {
        std::string folded;
        fold_key_text(folded, v.at("text").get<std::string>());
        EXPECT_EQ(folded, v.at("folded").get<std::string>()) << v.at("text").get<std::string>();
    }
}

TEST(Fingerprints, SharedRowVectors) {
    for (const auto& file : vectors().at("files")) {
        std::vector<std::string> accounts = file.at("accounts").get<std::vector<std::string>>();
        for (unsigned parallelism : {1u, 2u, 3u, 8u}) {
            std::vector<StagedRow> rows;
            for (const auto& r : file.at("rows")) rows.push_back(row_from(r));
            assign_import_fingerprints(rows, accounts, parallelism);
            size_t i = 0;
            for (const auto& r : file.at("rows")) {
                std::string key;
                fingerprint_key_text(key, brackwin::text::lower_case(accounts[rows[i].account]), rows[i]);
                EXPECT_EQ(key, r.at("key").get<std::string>()) << file.at("name");
                std::optional<std::string> expected;
                if (!r.at("fingerprint").is_null()) expected = r.at("fingerprint").get<std::string>();
                EXPECT_EQ(rows[i].fingerprint, expected) << file.at("name") << " row " << i << " threads " << parallelism;
                ++i;
            }
        }
    }
}

TEST(Fingerprints, InvalidUtf8ReadsAsReplacementCharacter) {
    // The page decodes file bytes with replacement characters; so does the key.
    EXPECT_EQ(fnv1a_utf16(kFnvOffset, "a\xFF" "b"), fnv1a_utf16(kFnvOffset, "a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(brackwin::text::lower_case("\xC3\x28"), "\xEF\xBF\xBD(");
}

TEST(Fingerprints, OpeningBalanceFlag) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"OPENING BALANCE", true}, {"Opening Balance", true}, {"Opening Balance ", false},
        {"Opening Balance:", false}, {std::nullopt, false},   {"Opening", false},
    };
    std::vector<StagedRow> rows;
    for (const auto& [payee, expected] : cases) {
        StagedRow row;
        row.account = 0;
        row.date = "2024-01-01";
        row.payee = payee;
        rows.push_back(row);
    }
    assign_import_fingerprints(rows, {"Checking"}, 2);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].opening, cases[i].second) << i;
}

TEST(Fingerprints, AccountsSharingALowerCasedNameAreNumberedTogether) {
    // The back end counts equal keys across the file; the page counts per
    // account of the file. They differ only here, where two staged accounts
    // share a lower-cased name.
    std::vector<StagedRow> rows(2);
    for (uint32_t i = 0; i < 2; ++i) {
        rows[i].account = i;
        rows[i].date = "2024-01-01";
        rows[i].amount = -100;
    }
    assign_import_fingerprints(rows, {"École", "ÉCOLE"}, 1);
    std::string key;
    fingerprint_key_text(key, "école", rows[0]);
    EXPECT_EQ(rows[0].fingerprint, fingerprint_hex(fnv1a_utf16(kFnvOffset, key + "#0")));
    EXPECT_EQ(rows[1].fingerprint, fingerprint_hex(fnv1a_utf16(kFnvOffset, key + "#1")));
}

TEST(Fingerprints, EmptyInput) {
    std::vector<StagedRow> rows;
    assign_import_fingerprints(rows, {}, 8);
    EXPECT_TRUE(rows.empty());
}

// The page's way, one account at a time, as the reference for a large file.
std::vector<std::optional<std::string>> reference(std::span<const StagedRow> rows,
                                                  const std::vector<std::string>& names, size_t& repeated_keys) {
    std::map<uint32_t, std::map<std::string, uint32_t>> seen;
    std::map<uint32_t, std::set<std::string>> given;
    std::vector<std::optional<std::string>> out;
    for (const auto& row : rows) {
        std::string key;
        fingerprint_key_text(key, brackwin::text::lower_case(names[row.account]), row);
        uint32_t occurrence = seen[row.account][key]++;
        repeated_keys += occurrence > 0;
        std::string fp = fingerprint_hex(fnv1a_utf16(kFnvOffset, key + "#" + std::to_string(occurrence)));
        out.push_back(given[row.account].insert(fp).second ? std::optional<std::string>(fp) : std::nullopt);
    }
    return out;
}

TEST(Fingerprints, ParallelAssignmentEqualsReferenceForAnyWorkerCount) {
    brackwin::testing::QifGenOptions o;
    o.seed = 7;
    o.transactions = 30000;
    ParsedQif parsed = parse_qif_text(brackwin::testing::generate_qif(o), DateOrder::MDY, 4);
    std::vector<std::string> names;
    for (const auto& a : parsed.accounts) names.push_back(a.name.value_or("Imported"));
    size_t repeated_keys = 0;
    auto expected = reference(parsed.rows, names, repeated_keys);
    ASSERT_GT(repeated_keys, 100u);  // the generator repeats records
    for (unsigned parallelism : {1u, 2u, 3u, 8u}) {
        std::vector<StagedRow> rows(parsed.rows.begin(), parsed.rows.end());
        assign_import_fingerprints(rows, names, parallelism);
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].fingerprint, expected[i]) << "row " << i << " threads " << parallelism;
    }
}

}  // namespace
