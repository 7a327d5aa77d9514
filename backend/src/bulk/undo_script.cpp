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

std::string commit_undo_script(std::string_view batch, int64_t base,
                               const std::vector<std::pair<std::string, int64_t>>& tables) {
    std::string out = batch_undo_sql(batch, base);
    for (const auto& [table, max_id] : tables) out += ";DELETE FROM " + table + " WHERE id > " + std::to_string(max_id);
    return out;
}

}  // namespace brackwin::bulk
