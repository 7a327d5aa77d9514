#include "bulk/undo_script.hpp"

#include <charconv>

namespace brackwin::bulk {

namespace {

std::string doubled_quotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    return out;
}

std::string joined(const std::vector<std::string>& statements) {
    std::string out;
    for (const auto& s : statements) {
        if (!out.empty()) out.push_back(';');
        out += s;
    }
    return out;
}

// The text of a literal as quote() writes it, from just after its opening quote; absent when unclosed.
std::optional<std::string> literal_text(std::string_view from) {
    std::string out;
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i] != '\'') {
            out.push_back(from[i]);
            continue;
        }
        if (i + 1 < from.size() && from[i + 1] == '\'') {
            out.push_back('\'');
            ++i;
            continue;
        }
        return out;
    }
    return std::nullopt;
}

// The decimal number right after the first `marker` in `text`.
std::optional<int64_t> number_after(std::string_view text, std::string_view marker) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const char* from = text.data() + at + marker.size();
    int64_t value = 0;
    auto [end, ec] = std::from_chars(from, text.data() + text.size(), value);
    if (ec != std::errc() || end == from) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> batch_undo_statements(std::string_view batch, int64_t base) {
    const std::string b = doubled_quotes(batch);
    const std::string w = "id > " + std::to_string(base < 0 ? 0 : base) + " AND import_batch='" + b + "'";
    return {
        "DELETE FROM balance_snapshots",
        "DELETE FROM txn_tags WHERE txn_id IN (SELECT id FROM transactions WHERE " + w + ")",
        "DELETE FROM splits WHERE txn_id IN (SELECT id FROM transactions WHERE " + w + ")",
        "DELETE FROM transactions WHERE " + w,
        "DELETE FROM lot_picks WHERE sell_id IN (SELECT id FROM inv_txns WHERE import_batch='" + b +
            "') OR lot_id IN (SELECT id FROM inv_txns WHERE import_batch='" + b + "')",
        "DELETE FROM inv_txns WHERE import_batch='" + b + "'",
        "UPDATE accounts SET balance_cached = COALESCE((SELECT SUM(amount) FROM transactions t WHERE "
        "t.account_id = accounts.id), 0)",
    };
}

std::string batch_undo_sql(std::string_view batch, int64_t base) { return joined(batch_undo_statements(batch, base)); }

std::string created_names_undo_sql(const CreatedAbove& above) {
    const std::string t = std::to_string(above.tags);
    const std::string p = std::to_string(above.payees);
    const std::string c = std::to_string(above.categories);
    // A category stays while a row, schedule, rule or budget names it or anything below it, and so does
    // the parent of every category that stays (the delete would cascade to its children).
    return "DELETE FROM tags WHERE id > " + t + " AND id NOT IN (SELECT tag_id FROM txn_tags);"
           "DELETE FROM payees WHERE id > " + p +
           " AND id NOT IN (SELECT payee_id FROM transactions WHERE payee_id IS NOT NULL);"
           "DELETE FROM categories WHERE id > " + c +
           " AND id NOT IN (WITH RECURSIVE used(id) AS (SELECT category_id FROM splits UNION SELECT category_id FROM "
           "transactions UNION SELECT category_id FROM inv_txns UNION SELECT category_id FROM recurring UNION SELECT "
           "category_id FROM rules UNION SELECT category_id FROM budgets UNION SELECT id FROM categories WHERE id <= " +
           c + " UNION SELECT k.parent_id FROM categories k JOIN used u ON k.id = u.id) SELECT id FROM used WHERE id IS "
           "NOT NULL);"
           "DELETE FROM securities WHERE id > " + std::to_string(above.securities) +
           " AND id NOT IN (SELECT security_id FROM inv_txns);"
           "DELETE FROM accounts WHERE id > " + std::to_string(above.accounts);
}

std::string commit_undo_script(std::string_view batch, int64_t base, const CreatedAbove& above) {
    return batch_undo_sql(batch, base) + ";" + created_names_undo_sql(above);
}

Result<ImportUndo> read_import_undo(std::string_view script) {
    constexpr std::string_view lead =
        "DELETE FROM balance_snapshots;DELETE FROM txn_tags WHERE txn_id IN (SELECT id FROM transactions WHERE id > ";
    const auto refused = [] { return error("That is not the undo text of an import this program writes."); };
    if (!script.starts_with(lead)) return refused();
    ImportUndo undo;
    const auto base = number_after(script, lead);
    constexpr std::string_view quote_start = " AND import_batch='";
    const size_t quote = script.find(quote_start, lead.size());
    if (!base || quote == std::string_view::npos) return refused();
    auto batch = literal_text(script.substr(quote + quote_start.size()));
    if (!batch) return refused();
    undo.batch = std::move(*batch);
    undo.base = *base;
    // Read back, the text must be the one this program writes for those values, character for character.
    const std::string rows = batch_undo_sql(undo.batch, undo.base);
    if (!script.starts_with(rows)) return refused();
    const std::string_view rest = script.substr(rows.size());
    if (rest.empty()) return undo;
    const auto tags = number_after(rest, ";DELETE FROM tags WHERE id > ");
    const auto payees = number_after(rest, ";DELETE FROM payees WHERE id > ");
    const auto categories = number_after(rest, ";DELETE FROM categories WHERE id > ");
    const auto securities = number_after(rest, ";DELETE FROM securities WHERE id > ");
    const auto accounts = number_after(rest, ";DELETE FROM accounts WHERE id > ");
    if (!tags || !payees || !categories || !securities || !accounts) return refused();
    undo.above = CreatedAbove{*tags, *payees, *categories, *securities, *accounts};
    if (rest != ";" + created_names_undo_sql(*undo.above)) return refused();
    return undo;
}

}  // namespace brackwin::bulk
