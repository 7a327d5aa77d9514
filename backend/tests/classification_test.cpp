// Classification of staged rows checked against the rules read literally: a
// generated file that stages alike on 1, 2, 3 and 8 workers, and transfers
// crowded onto few keys on every worker count.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <random>
#include <set>

#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/unicode_case.hpp"
#include "fast_import/classify.hpp"
#include "fast_import/fingerprints.hpp"
#include "fast_import/netted_transfers.hpp"
#include "fast_import/qif_reader.hpp"
#include "fast_import/staging.hpp"
#include "qif_generator.hpp"
#include "staging_support.hpp"
#include "temp_data_file.hpp"


namespace {

using namespace brackwin::fast_import;
using brackwin::testing::Progress;
using brackwin::testing::TempDataFile;
using brackwin::testing::account;
using brackwin::testing::rec;
using brackwin::testing::stage;
using brackwin::testing::statuses;
using brackwin::testing::try_stage;

std::string generated_qif() {
    brackwin::testing::QifGenOptions options;
    options.seed = 7;
    options.transactions = 20000;
    options.rows_per_section = 1500;
    return brackwin::testing::generate_qif(options);
}

// Puts every third staged row into the data file as an earlier import would
// have (half without fingerprint, some of those moved by days), so a later
// staging meets every kind of duplicate.
void fill_share(TempDataFile& file, const StagedImport& staged) {
    file.exec("BEGIN");
    std::vector<int64_t> ids;
    for (const auto& a : staged.accounts) ids.push_back(file.add_account(a.name, a.ty));
    for (size_t i = 0; i < staged.rows.size(); i += 3) {
        const StagedRow& row = staged.rows[i];
        TempDataFile::Txn txn{ids[row.account], std::string(row.date.view()), row.amount, row.payee.to_optional(),
                              row.fingerprint.to_optional(), {}};
        if (i % 2 == 0) {
            txn.import_fp.reset();
            const std::string date(row.date.view());
            txn.date = i % 4 == 0 ? date : date.substr(0, 8) + (date[9] < '5' ? "15" : "02");
        }
        if (i % 5 == 0) txn.payee.reset();
        file.add_transaction(txn);
    }
    file.exec("COMMIT");
}

// A generated file against a data file that already holds a share of its rows
// and a few rules: every worker count stages it the same way.
TEST(Staging, GeneratedFileStagesAlikeOnAnyWorkerCount) {
    std::string qif = generated_qif();
    TempDataFile file;
    file.exec(
        "INSERT INTO categories (id, name) VALUES (1, 'Food');"
        "INSERT INTO rules (match, pattern, rename, category_id, tags, sort) VALUES"
        " ('contains', 'caf', 'Cafe', 1, 'coffee', 0), ('starts', 'acme', NULL, NULL, 'bills', 1);");
    fill_share(file, stage(file, qif, 8));

    auto reference = stage(file, qif, 1);
    const auto& sum = reference.summary;
    EXPECT_EQ(sum.total, reference.rows.size());
    EXPECT_EQ(sum.new_ + sum.duplicate + sum.possible + sum.counterpart, sum.total);
    EXPECT_GT(sum.duplicate, sum.total / 8);
    EXPECT_GT(sum.possible, 0u);
    EXPECT_GT(sum.counterpart, 0u);
    EXPECT_GT(sum.rules_applied, 0u);
    for (unsigned workers : {2u, 3u, 8u}) {
        auto other = stage(file, qif, workers);
        EXPECT_EQ(other.accounts, reference.accounts) << workers;
        EXPECT_EQ(other.categories, reference.categories) << workers;
        EXPECT_EQ(other.summary.rules_applied, sum.rules_applied) << workers;
        EXPECT_EQ(other.summary.duplicate, sum.duplicate) << workers;
        EXPECT_EQ(other.summary.possible, sum.possible) << workers;
        EXPECT_EQ(other.summary.counterpart, sum.counterpart) << workers;
        ASSERT_EQ(other.rows.size(), reference.rows.size());
        for (size_t i = 0; i < other.rows.size(); ++i)
            if (!(other.rows[i] == reference.rows[i])) {
                ADD_FAILURE() << "row " << i << " differs with " << workers << " workers";
                break;
            }
    }
}

// The classification rules read word for word: text keys, linear candidate
// walks, calendar days from the standard library. The flat indexes and tuple
// keys of the real pass must decide every row the same way.
// The rows as staging had them before classification decided anything.
std::vector<StagedRow> unclassified(std::span<const StagedRow> staged) {
    std::vector<StagedRow> rows(staged.begin(), staged.end());
    for (auto& row : rows) {
        row.status = RowStatus::New;
        row.include = true;
        row.note.reset();
        row.counter_cleared.reset();
        row.pair = StagedRow::kNoAccount;
        for (auto& split : row.splits) split.counter_cleared.reset();
    }
    return rows;
}

struct LiteralClassifier {
    std::vector<StagedRow>& rows;
    const std::vector<StageAccount>& accounts;
    std::map<uint32_t, std::vector<DuplicateCandidate>> candidates;

    static int64_t days(std::string_view date_text) {
        const std::string date(date_text);
        using namespace std::chrono;
        int y = std::stoi(date.substr(0, 4));
        unsigned m = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
        unsigned d = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
        return sys_days(year(y) / month(m) / day(d)).time_since_epoch().count();
    }
    static std::string fold(const std::optional<std::string>& s) {
        std::string out;
        if (s) fold_key_text(out, *s);
        return out;
    }
    static std::string fold(const RowText& s) { return fold(s.to_optional()); }

    void run() {
        std::map<std::string, std::deque<size_t>> pending;
        std::map<uint32_t, std::set<int64_t>> used;
        for (size_t i = 0; i < rows.size(); ++i) {
            StagedRow& row = rows[i];
            std::string own = brackwin::text::lower_case(accounts[row.account].name);
            std::vector<std::tuple<std::string, int64_t, size_t>> transfers;  // target, amount, split
            if (!row.splits.empty()) {
                for (size_t j = 0; j < row.splits.size(); ++j)
                    if (row.splits[j].transfer) transfers.emplace_back(*row.splits[j].transfer, row.splits[j].amount, j);
            } else if (row.transfer) {
                transfers.emplace_back(*row.transfer, row.amount, 0);
            }
            auto key = [&](const std::string& a, const std::string& b, int64_t amount) {
                return a + "|" + b + "|" + std::string(row.date.view()) + "|" + std::to_string(amount);
            };
            if (row.splits.empty() && transfers.size() == 1) {
                const std::string& to_text = std::get<0>(transfers[0]);
                const int64_t amount = std::get<1>(transfers[0]);
                auto& q = pending[key(own, brackwin::text::lower_case(to_text), amount)];
                if (!q.empty()) {
                    // The waiting row keeps this row's cleared state: a split
                    // row on its first split of that amount to this account
                    // without another side yet.
                    StagedRow& waiting = rows[q.front()];
                    if (waiting.splits.empty()) {
                        waiting.counter_cleared = row.cleared;
                    } else {
                        for (auto& s : waiting.splits)
                            if (s.transfer && !s.counter_cleared && s.amount == -amount &&
                                brackwin::text::lower_case(*s.transfer) == own) {
                                s.counter_cleared = row.cleared;
                                break;
                            }
                    }
                    row.pair = static_cast<uint32_t>(q.front());
                    q.pop_front();
                    row.status = RowStatus::Counterpart;
                    row.include = false;
                    row.note = "Other side of transfer from " + to_text;
                    continue;
                }
            }
            if (auto found = candidates.find(row.account); found != candidates.end() && !found->second.empty()) {
                classify_against(row, found->second, used[row.account]);
            }
            for (const auto& [to_text, amount, split] : transfers) {
                std::string to = brackwin::text::lower_case(to_text);
                if (to == own) continue;
                if (!row.splits.empty()) {
                    auto& q = pending[key(own, to, amount)];
                    auto plain = std::find_if(q.begin(), q.end(), [&](size_t r) { return rows[r].splits.empty(); });
                    if (plain != q.end()) {
                        StagedRow& other = rows[*plain];
                        other.status = RowStatus::Counterpart;
                        other.include = false;
                        other.note = "Other side of a split transfer in " + accounts[row.account].name;
                        row.splits[split].counter_cleared = other.cleared;
                        other.pair = static_cast<uint32_t>(i);
                        q.erase(plain);
                        continue;
                    }
                }
                pending[key(to, own, -amount)].push_back(i);
            }
        }
        net();
    }

    // Several open split lines to one account and the loose row of their sum
    // there; then the notes of what stays unpaired facing the file's accounts.
    void net() {
        auto lower = [](std::string_view s) { return brackwin::text::lower_case(s); };
        std::vector<std::string> owns;
        for (const auto& a : accounts) owns.push_back(lower(a.name));
        auto own_of = [&](const StagedRow& row) -> const std::string& { return owns[row.account]; };
        std::set<std::string> file_accounts;
        for (const auto& a : accounts)
            if (a.rows > 0) file_accounts.insert(lower(a.name));
        auto loose_plain = [&](const StagedRow& row) {
            return row.status == RowStatus::New && row.splits.empty() && row.transfer && !row.counter_cleared &&
                   lower(*row.transfer) != own_of(row);
        };
        auto open_line = [&](const StagedRow& row, const QifSplit& s) {
            return row.status == RowStatus::New && s.transfer && !s.counter_cleared &&
                   lower(*s.transfer) != own_of(row);
        };
        struct Group {
            size_t row;
            std::string to;
            std::vector<size_t> lines;
            int64_t sum = 0;
        };
        std::vector<Group> failed;
        std::vector<std::tuple<size_t, std::string, std::string>> open_lines;  // row, own, to
        for (size_t i = 0; i < rows.size(); ++i) {
            StagedRow& row = rows[i];
            std::vector<Group> groups;
            for (size_t j = 0; j < row.splits.size(); ++j) {
                if (!open_line(row, row.splits[j])) continue;
                std::string to = lower(*row.splits[j].transfer);
                auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.to == to; });
                if (g == groups.end()) g = groups.insert(groups.end(), Group{i, to, {}, 0});
                g->lines.push_back(j);
                g->sum += row.splits[j].amount;
            }
            for (Group& g : groups) {
                if (g.lines.size() < 2) continue;
                size_t taken = rows.size();
                for (size_t r = 0; r < rows.size() && taken == rows.size(); ++r)
                    if (loose_plain(rows[r]) && own_of(rows[r]) == g.to && lower(*rows[r].transfer) == own_of(row) &&
                        rows[r].date == row.date && rows[r].amount == -g.sum)
                        taken = r;
                if (taken == rows.size()) {
                    if (file_accounts.count(g.to)) failed.push_back(g);
                    continue;
                }
                StagedRow& other = rows[taken];
                other.status = RowStatus::Counterpart;
                other.include = false;
                other.note = "Other side of a split transfer in " + accounts[row.account].name;
                other.pair = static_cast<uint32_t>(i);
                for (size_t j : g.lines) row.splits[j].counter_cleared = other.cleared;
            }
        }
        auto note = [&](StagedRow& row, std::string_view target) {
            if (row.status == RowStatus::New && !row.note) row.note = unpaired_transfer_note(target);
        };
        for (const Group& g : failed) note(rows[g.row], *rows[g.row].splits[g.lines[0]].transfer);
        for (const Group& g : failed)
            for (StagedRow& row : rows)
                if (loose_plain(row) && own_of(row) == g.to && lower(*row.transfer) == own_of(rows[g.row]) &&
                    row.date == rows[g.row].date)
                    note(row, *row.transfer);
        for (size_t i = 0; i < rows.size(); ++i)
            for (const QifSplit& s : rows[i].splits)
                if (open_line(rows[i], s))
                    open_lines.emplace_back(i, own_of(rows[i]), lower(*s.transfer));
        for (size_t i = 0; i < rows.size(); ++i)
            for (const QifSplit& s : rows[i].splits) {
                if (!open_line(rows[i], s)) continue;
                const std::string to = lower(*s.transfer);
                if (!file_accounts.count(to)) continue;
                bool facing = std::any_of(open_lines.begin(), open_lines.end(), [&](const auto& o) {
                    return std::get<1>(o) == to && std::get<2>(o) == own_of(rows[i]) &&
                           rows[std::get<0>(o)].date == rows[i].date && file_accounts.count(std::get<2>(o));
                });
                if (facing) note(rows[i], *s.transfer);
            }
    }

    void classify_against(StagedRow& row, const std::vector<DuplicateCandidate>& list, std::set<int64_t>& used) {
        auto mark = [&](RowStatus status, std::string note) {
            row.status = status;
            row.include = false;
            row.note = std::move(note);
        };
        if (row.fingerprint) {
            auto c = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.import_fp == row.fingerprint; });
            if (c != list.end() && (c->date == row.date || c->amount == row.amount)) {
                used.insert(c->id);
                return mark(RowStatus::Duplicate, "Same import fingerprint");
            }
        }
        int64_t d = days(row.date);
        for (const auto& c : list) {
            if (used.count(c.id) || c.amount != row.amount || *c.day != d) continue;
            if (!c.payee || !row.payee || fold(c.payee) == fold(row.payee)) {
                used.insert(c.id);
                return mark(RowStatus::Duplicate, "Same date, amount and payee");
            }
        }
        for (const auto& c : list) {
            if (used.count(c.id) || c.amount != row.amount || std::abs(*c.day - d) > 3) continue;
            used.insert(c.id);
            std::string note = "Looks like " + c.date + " " + c.payee.value_or("");
            while (!note.empty() && note.back() == ' ') note.pop_back();
            return mark(RowStatus::Possible, note);
        }
    }
};

TEST(Staging, ClassificationEqualsTheRulesReadLiterally) {
    std::string qif = generated_qif();
    TempDataFile file;
    fill_share(file, stage(file, qif, 4));
    auto staged = stage(file, qif, 4);

    std::vector<StagedRow> rows = unclassified(staged.rows);
    LiteralClassifier literal{rows, staged.accounts, {}};
    for (const auto& account : staged.accounts) {
        // Every transaction of the account: the literal walk needs no date window,
        // since a candidate outside it can match no row.
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(file.conn().raw(),
                                     "SELECT t.id, t.date, t.amount, t.import_fp, p.name FROM transactions t LEFT JOIN "
                                     "payees p ON p.id = t.payee_id WHERE t.account_id = ? AND t.inv_id IS NULL "
                                     "ORDER BY t.id",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(stmt, 1, account.existing_id.value_or(-1));
        auto text = [&](int col) -> std::optional<std::string> {
            if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::nullopt;
            return reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            DuplicateCandidate c;
            c.id = sqlite3_column_int64(stmt, 0);
            c.date = *text(1);
            c.amount = sqlite3_column_int64(stmt, 2);
            c.import_fp = text(3);
            c.payee = text(4);
            c.day = LiteralClassifier::days(c.date);
            literal.candidates[account.idx].push_back(std::move(c));
        }
        sqlite3_finalize(stmt);
    }
    literal.run();

    size_t compared = 0, counterparts = 0, possible = 0, duplicates = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const StagedRow& got = staged.rows[i];
        const StagedRow& want = rows[i];
        ASSERT_EQ(row_status_text(got.status), row_status_text(want.status)) << "row " << i;
        ASSERT_EQ(got.include, want.include) << "row " << i;
        ASSERT_EQ(got.note, want.note) << "row " << i;
        ASSERT_EQ(got.counter_cleared, want.counter_cleared) << "row " << i;
        ASSERT_EQ(got.pair, want.pair) << "row " << i;
        ASSERT_EQ(got.splits, want.splits) << "row " << i;
        ++compared;
        counterparts += got.status == RowStatus::Counterpart;
        possible += got.status == RowStatus::Possible;
        duplicates += got.status == RowStatus::Duplicate;
    }
    EXPECT_GT(compared, 19000u);
    EXPECT_GT(counterparts, 100u);
    EXPECT_GT(possible, 10u);
    EXPECT_GT(duplicates, 1000u);
}

// Transfers crowded onto a few dates, amounts and accounts, so that many
// rows wait under the same keys, queues empty and fill again and the waiting
// table is rearranged as keys leave it; split rows and transfers into the
// row's own account among them. Each worker count cuts the rows into other
// chunks; every one must decide each row as the rules read literally do.
TEST(Staging, CrowdedTransfersMatchTheRulesOnAnyWorkerCount) {
    struct Case {
        unsigned seed;
        int rows;
        int dates;
        int amounts;
        bool splits;  // without split rows, groups of rows are decided apart
    };
    const Case cases[] = {{1, 3000, 2, 3, true},   {2, 3000, 5, 20, true}, {3, 1500, 1, 1, true},
                          {4, 40, 2, 2, true},     {5, 1, 1, 1, true},     {6, 3000, 2, 3, false},
                          {7, 3000, 5, 20, false}, {8, 1500, 1, 1, false}, {9, 40, 2, 2, false}};
    const char* names[] = {"Checking", "Savings", "Card", "CHECKING"};
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::string qif;
        for (int r = 0; r < c.rows; ++r) {
            if (r % 7 == 0) qif += std::string("!Account\nN") + names[pick(3)] + "\nTBank\n^\n!Type:Bank\n";
            int cents = (pick(c.amounts) + 1) * 100 * (pick(2) ? 1 : -1);
            qif += "D1/" + std::to_string(pick(c.dates) + 1) + "/24\nT" + std::to_string(cents / 100) + ".00\n";
            qif += pick(4) ? "PShop\n" : "";
            qif += pick(3) ? "C*\n" : (pick(2) ? "CX\n" : "");
            if (c.splits && pick(5) == 0) {
                // Split amounts from the plain rows' range, so split rows take
                // plain rows and are taken by them, several times over.
                qif += "SFood\n$1.00\n";
                for (int parts = 1 + pick(3); parts > 0; --parts) {
                    int amount = (pick(c.amounts) + 1) * (pick(2) ? 1 : -1);
                    qif += std::string("S[") + names[pick(4)] + "]\n$" + std::to_string(amount) + ".00\n";
                }
            } else if (pick(6)) {
                qif += std::string("L[") + names[pick(4)] + "]\n";
            }
            qif += "^\n";
        }
        for (unsigned workers : {1u, 2u, 3u, 8u}) {
            TempDataFile file;
            auto staged = stage(file, qif, workers);
            std::vector<StagedRow> rows = unclassified(staged.rows);
            LiteralClassifier literal{rows, staged.accounts, {}};
            literal.run();
            ASSERT_EQ(staged.rows.size(), rows.size());
            size_t counterparts = 0, split_sides = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const StagedRow& got = staged.rows[i];
                const StagedRow& want = rows[i];
                ASSERT_EQ(row_status_text(got.status), row_status_text(want.status))
                    << "seed " << c.seed << " workers " << workers << " row " << i;
                ASSERT_EQ(got.include, want.include) << "seed " << c.seed << " workers " << workers << " row " << i;
                ASSERT_EQ(got.note, want.note) << "seed " << c.seed << " workers " << workers << " row " << i;
                ASSERT_EQ(got.counter_cleared, want.counter_cleared)
                    << "seed " << c.seed << " workers " << workers << " row " << i;
                ASSERT_EQ(got.pair, want.pair) << "seed " << c.seed << " workers " << workers << " row " << i;
                ASSERT_EQ(got.splits, want.splits) << "seed " << c.seed << " workers " << workers << " row " << i;
                split_sides += static_cast<size_t>(std::count_if(
                    got.splits.begin(), got.splits.end(), [](const QifSplit& s) { return s.counter_cleared.has_value(); }));
                counterparts += got.status == RowStatus::Counterpart;
            }
            if (c.rows >= 1000) {
                EXPECT_GT(counterparts, 100u) << "seed " << c.seed << " workers " << workers;
                if (c.splits) {
                    EXPECT_GT(split_sides, 10u) << "seed " << c.seed << " workers " << workers;
                }
            }
        }
    }
}

}  // namespace
