#include "bulk/name_directory.hpp"

#include <memory>

#include "base/text.hpp"
#include "base/unicode_case.hpp"

namespace brackwin::bulk {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<fast_import::TextMap<int64_t>> load_name_ids(sqlite3* db, std::string_view table) {
    TRY_SET(s, db::prepare(db, "SELECT id, name FROM " + std::string(table) + " ORDER BY rowid"));
    fast_import::TextMap<int64_t> out;
    TRY(db::each_row(s.get(), [&](sqlite3_stmt* row) {
        out[text::lower_case(db::column_text(row, 1))] = db::column_i64(row, 0);
    }));
    return out;
}

Result<int64_t> max_table_id(sqlite3* db, std::string_view table) {
    return db::query_i64(db, "SELECT COALESCE(MAX(id), 0) FROM " + std::string(table));
}

bool income_first_part(std::string_view first_part) {
    const std::string lower = text::lower_case(first_part);
    for (std::string_view word : {"income", "salary", "wages"}) {
        if (lower.compare(0, word.size(), word) != 0) continue;
        if (lower.size() == word.size() || !is_word_byte(lower[word.size()])) return true;
    }
    return false;
}

Result<NameDirectory> NameDirectory::load(sqlite3* db, ImportCommitSummary& summary) {
    NameDirectory d(db, summary);
    {
        TRY_SET(s, db::prepare(db, "SELECT id, name FROM accounts ORDER BY id"));
        TRY(db::each_row(s.get(), [&](sqlite3_stmt* row) {
            d.accounts_[text::lower_case(db::column_text(row, 1))] = db::column_i64(row, 0);
        }));
    }
    TRY_SET(ins_account, db::prepare(db, "INSERT INTO accounts (name, type) VALUES (?, ?)"));
    d.insert_account_ = std::move(ins_account);
    {
        TRY_SET(s, db::prepare(db, "SELECT id, COALESCE(parent_id, 0), name, is_income FROM categories ORDER BY id"));
        TRY(db::each_row(s.get(), [&](sqlite3_stmt* row) {
            d.categories_.try_emplace({db::column_i64(row, 1), ascii_lower(db::column_text(row, 2))},
                                      db::column_i64(row, 0), db::column_i64(row, 3) != 0);
        }));
    }
    TRY_SET(ins_category, db::prepare(db, "INSERT INTO categories (name, parent_id, is_income) VALUES (?,?,?)"));
    d.insert_category_ = std::move(ins_category);
    TRY_SET(payees, load_name_ids(db, "payees"));
    d.payees_ = std::move(payees);
    TRY_SET(tags, load_name_ids(db, "tags"));
    d.tags_ = std::move(tags);
    TRY_SET(ins_payee, db::prepare(db, "INSERT INTO payees (name) VALUES (?)"));
    d.insert_payee_ = std::move(ins_payee);
    TRY_SET(ins_tag, db::prepare(db, "INSERT INTO tags (name) VALUES (?)"));
    d.insert_tag_ = std::move(ins_tag);
    TRY_SET(top_account, max_table_id(db, "accounts"));
    TRY_SET(top_category, max_table_id(db, "categories"));
    TRY_SET(top_payee, max_table_id(db, "payees"));
    TRY_SET(top_tag, max_table_id(db, "tags"));
    d.top_account_ = top_account;
    d.top_category_ = top_category;
    d.top_payee_ = top_payee;
    d.top_tag_ = top_tag;
    return d;
}

Result<int64_t> NameDirectory::insert_account(std::string_view name, std::string_view type) {
    sqlite3_stmt* s = insert_account_.get();
    db::bind_text(s, 1, name);
    db::bind_text(s, 2, type);
    TRY(db::run(s));
    summary_->accounts_created++;
    return placed(top_account_, "account", name);
}

Result<int64_t> NameDirectory::placed(int64_t& top, std::string_view what, std::string_view name) {
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (id > top) return top = id;
    return error("The data file's largest " + std::string(what) +
                 " id is the largest id a data file can hold, so an import cannot add the " + std::string(what) + " " +
                 std::string(name) + "; nothing was imported.");
}

Result<std::vector<int64_t>> NameDirectory::resolve_stage_accounts(
    const std::vector<fast_import::StageAccount>& accounts) {
    std::vector<int64_t> ids;
    ids.reserve(accounts.size());
    TRY_SET(exists, db::prepare(db_, "SELECT 1 FROM accounts WHERE id = ?"));
    for (const auto& account : accounts) {
        if (account.existing_id) {
            sqlite3_bind_int64(exists.get(), 1, *account.existing_id);
            TRY_SET(found, db::step(exists.get()));
            sqlite3_reset(exists.get());
            if (!found)
                return error("The account " + account.name +
                             " is no longer in the data file; stage the file again.");
            ids.push_back(*account.existing_id);
            continue;
        }
        std::string lower = text::lower_case(account.name);
        if (auto it = accounts_.find(lower); it != accounts_.end()) {
            ids.push_back(it->second);
            continue;
        }
        TRY_SET(id, insert_account(text::trim_whitespace(account.name), account.ty));
        accounts_[lower] = id;
        ids.push_back(id);
    }
    return ids;
}

Result<int64_t> NameDirectory::get_or_create_account(std::string_view name) {
    std::string lower = text::lower_case(name);
    if (auto it = accounts_.find(lower); it != accounts_.end()) return it->second;
    TRY_SET(id, insert_account(name, "checking"));
    accounts_[lower] = id;
    return id;
}

Result<std::optional<int64_t>> NameDirectory::get_or_create_category_path(std::string_view path, IncomeFlag flag) {
    if (flag == IncomeFlag::Undecided)
        if (auto it = path_cache_.find(path); it != path_cache_.end()) return std::optional<int64_t>(it->second);
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        auto part = text::trim_whitespace(path.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (!part.empty()) parts.push_back(part);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.empty()) return std::optional<int64_t>{};
    bool income = flag == IncomeFlag::Yes || (flag == IncomeFlag::Undecided && income_first_part(parts.front()));
    int64_t parent = 0;
    for (auto part : parts) {
        auto key = std::make_pair(parent, ascii_lower(part));
        if (auto it = categories_.find(key); it != categories_.end()) {
            parent = it->second.first;
            income = it->second.second;
            continue;
        }
        sqlite3_stmt* s = insert_category_.get();
        db::bind_text(s, 1, part);
        if (parent == 0) sqlite3_bind_null(s, 2);
        else sqlite3_bind_int64(s, 2, parent);
        sqlite3_bind_int64(s, 3, income ? 1 : 0);
        TRY(db::run(s));
        TRY_SET(placed_id, placed(top_category_, "category", part));
        parent = placed_id;
        categories_.emplace(std::move(key), std::make_pair(parent, income));
    }
    auto owned = std::make_unique<std::string>(path);
    std::string_view key = *owned;
    if (!path_cache_.contains(key)) path_keys_.push_back(std::move(owned));
    else key = path_cache_.find(key)->first;
    path_cache_.insert_or_assign(key, parent);
    return std::optional<int64_t>(parent);
}

Result<std::optional<int64_t>> NameDirectory::get_or_create_named(fast_import::TextMap<int64_t>& map,
                                                                  db::Statement& insert, int64_t& top,
                                                                  std::string_view what, std::string_view text_in) {
    auto trimmed = text::trim_whitespace(text_in);
    if (trimmed.empty()) return std::optional<int64_t>{};
    std::string lower = text::lower_case(trimmed);
    if (auto it = map.find(lower); it != map.end()) return std::optional<int64_t>(it->second);
    db::bind_text(insert.get(), 1, trimmed);
    TRY(db::run(insert.get()));
    TRY_SET(id, placed(top, what, trimmed));
    map[lower] = id;
    return std::optional<int64_t>(id);
}

Result<std::optional<int64_t>> NameDirectory::get_or_create_payee(std::string_view text_in) {
    return get_or_create_named(payees_, insert_payee_, top_payee_, "payee", text_in);
}
Result<std::optional<int64_t>> NameDirectory::get_or_create_tag(std::string_view text_in) {
    return get_or_create_named(tags_, insert_tag_, top_tag_, "tag", text_in);
}

}  // namespace brackwin::bulk
