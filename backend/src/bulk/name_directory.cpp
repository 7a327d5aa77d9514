#include "bulk/name_directory.hpp"

#include <memory>

#include "base/text.hpp"
#include "base/unicode_case.hpp"

namespace brackwin::bulk {

namespace {

std::string column_text(sqlite3_stmt* s, int i) {
    auto p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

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

Result<std::unordered_map<std::string, int64_t>> load_name_ids(sqlite3* db, std::string_view table) {
    auto s = prepare(db, "SELECT id, name FROM " + std::string(table) + " ORDER BY rowid");
    if (!s) return std::move(s).take_error();
    std::unordered_map<std::string, int64_t> out;
    for (;;) {
        int rc = sqlite3_step(s->get());
        if (rc == SQLITE_DONE) return out;
        if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db));
        out[text::lower_case(column_text(s->get(), 1))] = sqlite3_column_int64(s->get(), 0);
    }
}

Result<int64_t> max_table_id(sqlite3* db, std::string_view table) {
    return query_i64(db, "SELECT COALESCE(MAX(id), 0) FROM " + std::string(table));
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
        auto s = prepare(db, "SELECT id, name FROM accounts ORDER BY id");
        if (!s) return std::move(s).take_error();
        for (int rc; (rc = sqlite3_step(s->get())) != SQLITE_DONE;) {
            if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db));
            d.accounts_[text::lower_case(column_text(s->get(), 1))] = sqlite3_column_int64(s->get(), 0);
        }
    }
    auto ins_account = prepare(db, "INSERT INTO accounts (name, type) VALUES (?, ?)");
    if (!ins_account) return std::move(ins_account).take_error();
    d.insert_account_ = std::move(*ins_account);
    {
        auto s = prepare(db, "SELECT id, COALESCE(parent_id, 0), name, is_income FROM categories ORDER BY id");
        if (!s) return std::move(s).take_error();
        for (int rc; (rc = sqlite3_step(s->get())) != SQLITE_DONE;) {
            if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db));
            d.categories_.try_emplace({sqlite3_column_int64(s->get(), 1), ascii_lower(column_text(s->get(), 2))},
                                      sqlite3_column_int64(s->get(), 0), sqlite3_column_int64(s->get(), 3) != 0);
        }
    }
    auto ins_category = prepare(db, "INSERT INTO categories (name, parent_id, is_income) VALUES (?,?,?)");
    if (!ins_category) return std::move(ins_category).take_error();
    d.insert_category_ = std::move(*ins_category);
    auto payees = load_name_ids(db, "payees");
    if (!payees) return std::move(payees).take_error();
    d.payees_ = std::move(*payees);
    auto tags = load_name_ids(db, "tags");
    if (!tags) return std::move(tags).take_error();
    d.tags_ = std::move(*tags);
    auto ins_payee = prepare(db, "INSERT INTO payees (name) VALUES (?)");
    if (!ins_payee) return std::move(ins_payee).take_error();
    d.insert_payee_ = std::move(*ins_payee);
    auto ins_tag = prepare(db, "INSERT INTO tags (name) VALUES (?)");
    if (!ins_tag) return std::move(ins_tag).take_error();
    d.insert_tag_ = std::move(*ins_tag);
    return d;
}

Result<int64_t> NameDirectory::insert_account(std::string_view name, std::string_view type) {
    sqlite3_stmt* s = insert_account_.get();
    bind_text(s, 1, name);
    bind_text(s, 2, type);
    if (auto st = step_done(db_, s); !st) return std::move(st).take_error();
    summary_->accounts_created++;
    return sqlite3_last_insert_rowid(db_);
}

Result<std::vector<int64_t>> NameDirectory::resolve_stage_accounts(
    const std::vector<fast_import::StageAccount>& accounts) {
    std::vector<int64_t> ids;
    ids.reserve(accounts.size());
    auto exists = prepare(db_, "SELECT 1 FROM accounts WHERE id = ?");
    if (!exists) return std::move(exists).take_error();
    for (const auto& account : accounts) {
        if (account.existing_id) {
            sqlite3_bind_int64(exists->get(), 1, *account.existing_id);
            int rc = sqlite3_step(exists->get());
            sqlite3_reset(exists->get());
            if (rc == SQLITE_DONE)
                return error("The account " + account.name +
                             " is no longer in the data file; stage the file again.");
            if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db_));
            ids.push_back(*account.existing_id);
            continue;
        }
        std::string lower = text::lower_case(account.name);
        if (auto it = accounts_.find(lower); it != accounts_.end()) {
            ids.push_back(it->second);
            continue;
        }
        auto id = insert_account(text::trim_whitespace(account.name), account.ty);
        if (!id) return std::move(id).take_error();
        accounts_[lower] = *id;
        ids.push_back(*id);
    }
    return ids;
}

Result<int64_t> NameDirectory::get_or_create_account(std::string_view name) {
    std::string lower = text::lower_case(name);
    if (auto it = accounts_.find(lower); it != accounts_.end()) return it->second;
    auto id = insert_account(name, "checking");
    if (!id) return std::move(id).take_error();
    accounts_[lower] = *id;
    return *id;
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
        bind_text(s, 1, part);
        if (parent == 0) sqlite3_bind_null(s, 2);
        else sqlite3_bind_int64(s, 2, parent);
        sqlite3_bind_int64(s, 3, income ? 1 : 0);
        if (auto st = step_done(db_, s); !st) return std::move(st).take_error();
        parent = sqlite3_last_insert_rowid(db_);
        categories_.emplace(std::move(key), std::make_pair(parent, income));
    }
    auto owned = std::make_unique<std::string>(path);
    std::string_view key = *owned;
    if (!path_cache_.contains(key)) path_keys_.push_back(std::move(owned));
    else key = path_cache_.find(key)->first;
    path_cache_.insert_or_assign(key, parent);
    return std::optional<int64_t>(parent);
}

Result<std::optional<int64_t>> NameDirectory::get_or_create_named(std::unordered_map<std::string, int64_t>& map,
                                                                  Stmt& insert, std::string_view text_in) {
    auto trimmed = text::trim_whitespace(text_in);
    if (trimmed.empty()) return std::optional<int64_t>{};
    std::string lower = text::lower_case(trimmed);
    if (auto it = map.find(lower); it != map.end()) return std::optional<int64_t>(it->second);
    bind_text(insert.get(), 1, trimmed);
    if (auto st = step_done(db_, insert.get()); !st) return std::move(st).take_error();
    int64_t id = sqlite3_last_insert_rowid(db_);
    map[lower] = id;
    return std::optional<int64_t>(id);
}

Result<std::optional<int64_t>> NameDirectory::get_or_create_payee(std::string_view text_in) {
    return get_or_create_named(payees_, insert_payee_, text_in);
}
Result<std::optional<int64_t>> NameDirectory::get_or_create_tag(std::string_view text_in) {
    return get_or_create_named(tags_, insert_tag_, text_in);
}

}  // namespace brackwin::bulk
