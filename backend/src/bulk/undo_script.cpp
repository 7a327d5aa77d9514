#include "bulk/undo_script.hpp"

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

}  // namespace

std::string batch_undo_sql(std::string_view batch, int64_t base) {
    const std::string b = doubled_quotes(batch);
    const std::string w = "id > " + std::to_string(base < 0 ? 0 : base) + " AND import_batch='" + b + "'";
    return "DELETE FROM balance_snapshots;"
           "DELETE FROM txn_tags WHERE txn_id IN (SELECT id FROM transactions WHERE " + w + ");"
           "DELETE FROM splits WHERE txn_id IN (SELECT id FROM transactions WHERE " + w + ");"
           "DELETE FROM transactions WHERE " + w + ";"
           "DELETE FROM lot_picks WHERE sell_id IN (SELECT id FROM inv_txns WHERE import_batch='" + b +
           "') OR lot_id IN (SELECT id FROM inv_txns WHERE import_batch='" + b + "');"
           "DELETE FROM inv_txns WHERE import_batch='" + b + "';"
           "UPDATE accounts SET balance_cached = COALESCE((SELECT SUM(amount) FROM transactions t WHERE "
           "t.account_id = accounts.id), 0)";
}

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
           "DELETE FROM accounts WHERE id > " + std::to_string(above.accounts);
}

std::string commit_undo_script(std::string_view batch, int64_t base, const CreatedAbove& above) {
    return batch_undo_sql(batch, base) + ";" + created_names_undo_sql(above);
}

}  // namespace brackwin::bulk
