#include "db/page_functions.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/connection.hpp"

namespace brackwin::db {

namespace {

// About a millisecond of comparing between two looks at the clock.
constexpr size_t kLookEvery = size_t{1} << 22;

class BudgetWatch {
public:
    explicit BudgetWatch(sqlite3_context* ctx) : conn_(static_cast<Connection*>(sqlite3_user_data(ctx))), ctx_(ctx) {}

    // Counts `bytes` of work; past the budget, fails the call as an interrupt, which the
    // statement's failure then names as the budget's.
    bool stopped(size_t bytes) {
        spent_ += bytes;
        if (spent_ < kLookEvery) return false;
        spent_ = 0;
        if (!conn_->past_budget()) return false;
        sqlite3_result_error_code(ctx_, SQLITE_INTERRUPT);
        return true;
    }

private:
    Connection* conn_;
    sqlite3_context* ctx_;
    size_t spent_ = 0;
};

struct ValueCopy {
    sqlite3_value* value;
    explicit ValueCopy(sqlite3_value* v) : value(sqlite3_value_dup(v)) {}
    ValueCopy(const ValueCopy&) = delete;
    ValueCopy& operator=(const ValueCopy&) = delete;
    ~ValueCopy() { sqlite3_value_free(value); }
};

void instr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type_haystack = sqlite3_value_type(argv[0]);
    const int type_needle = sqlite3_value_type(argv[1]);
    if (type_haystack == SQLITE_NULL || type_needle == SQLITE_NULL) return;
    int n_haystack = sqlite3_value_bytes(argv[0]);
    int n_needle = sqlite3_value_bytes(argv[1]);
    int found = 1;
    if (n_needle > 0) {
        const unsigned char* haystack;
        const unsigned char* needle;
        bool is_text = true;
        ValueCopy c1(nullptr), c2(nullptr);
        if (type_haystack == SQLITE_BLOB && type_needle == SQLITE_BLOB) {
            haystack = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
            needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
            is_text = false;
        } else if (type_haystack != SQLITE_BLOB && type_needle != SQLITE_BLOB) {
            haystack = sqlite3_value_text(argv[0]);
            needle = sqlite3_value_text(argv[1]);
        } else {
            // One of each: both are read as text, from copies so the arguments keep their type.
            c1.value = sqlite3_value_dup(argv[0]);
            haystack = sqlite3_value_text(c1.value);
            if (!haystack) return sqlite3_result_error_nomem(ctx);
            n_haystack = sqlite3_value_bytes(c1.value);
            c2.value = sqlite3_value_dup(argv[1]);
            needle = sqlite3_value_text(c2.value);
            if (!needle) return sqlite3_result_error_nomem(ctx);
            n_needle = sqlite3_value_bytes(c2.value);
        }
        if (!needle || (n_haystack && !haystack)) return sqlite3_result_error_nomem(ctx);
        BudgetWatch watch(ctx);
        const unsigned char first = needle[0];
        while (n_needle <= n_haystack && (haystack[0] != first || std::memcmp(haystack, needle, n_needle) != 0)) {
            if (haystack[0] == first && watch.stopped(static_cast<size_t>(n_needle))) return;
            ++found;
            do {
                --n_haystack;
                ++haystack;
            } while (is_text && (haystack[0] & 0xc0) == 0x80);
        }
        if (n_needle > n_haystack) found = 0;
    }
    sqlite3_result_int(ctx, found);
}

void replace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const unsigned char* str = sqlite3_value_text(argv[0]);
    if (!str) return;
    const int n_str = sqlite3_value_bytes(argv[0]);
    const unsigned char* pattern = sqlite3_value_text(argv[1]);
    if (!pattern) return;
    if (pattern[0] == 0) return sqlite3_result_value(ctx, argv[0]);
    const int n_pattern = sqlite3_value_bytes(argv[1]);
    const unsigned char* rep = sqlite3_value_text(argv[2]);
    if (!rep) return;
    const int n_rep = sqlite3_value_bytes(argv[2]);
    const long long limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    std::string out;
    out.reserve(static_cast<size_t>(n_str));
    long long length = n_str;
    BudgetWatch watch(ctx);
    int i = 0;
    for (; i <= n_str - n_pattern; ++i) {
        if (str[i] != pattern[0]) {
            out.push_back(static_cast<char>(str[i]));
            continue;
        }
        if (watch.stopped(static_cast<size_t>(n_pattern))) return;
        if (std::memcmp(&str[i], pattern, static_cast<size_t>(n_pattern)) != 0) {
            out.push_back(static_cast<char>(str[i]));
            continue;
        }
        if (n_rep > n_pattern) {
            length += n_rep - n_pattern;
            if (length > limit) return sqlite3_result_error_toobig(ctx);
        }
        out.append(reinterpret_cast<const char*>(rep), static_cast<size_t>(n_rep));
        i += n_pattern - 1;
    }
    out.append(reinterpret_cast<const char*>(str) + i, static_cast<size_t>(n_str - i));
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Which ends trim cuts: 1 the start, 2 the end, 3 both.
template <int Ends>
void trim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const unsigned char* in = sqlite3_value_text(argv[0]);
    if (!in) return;
    size_t n_in = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    // The characters to cut, each as its bytes: a lead byte takes the continuation bytes after it.
    struct Char {
        const unsigned char* bytes;
        size_t length;
    };
    std::vector<Char> chars;
    static const unsigned char blank[] = " ";
    if (argc == 1) {
        chars.push_back(Char{blank, 1});
    } else {
        const unsigned char* set = sqlite3_value_text(argv[1]);
        if (!set) return;
        for (const unsigned char* z = set; *z;) {
            const unsigned char* start = z;
            if (*z++ >= 0xc0)
                while ((*z & 0xc0) == 0x80) ++z;
            chars.push_back(Char{start, static_cast<size_t>(z - start)});
        }
    }
    if (!chars.empty()) {
        BudgetWatch watch(ctx);
        // The length of the first character of the set found at the start (or the end) of what is
        // left: 0 for none, SIZE_MAX when the budget ran out.
        auto cut = [&](bool at_end) -> size_t {
            for (const auto& c : chars) {
                if (watch.stopped(c.length)) return SIZE_MAX;
                if (c.length <= n_in && std::memcmp(at_end ? in + n_in - c.length : in, c.bytes, c.length) == 0)
                    return c.length;
            }
            return 0;
        };
        if (Ends & 1) {
            while (n_in > 0) {
                const size_t length = cut(false);
                if (length == SIZE_MAX) return;
                if (length == 0) break;
                in += length;
                n_in -= length;
            }
        }
        if (Ends & 2) {
            while (n_in > 0) {
                const size_t length = cut(true);
                if (length == SIZE_MAX) return;
                if (length == 0) break;
                n_in -= length;
            }
        }
    }
    sqlite3_result_text64(ctx, reinterpret_cast<const char*>(in), n_in, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// SQLite's json_patch looks each key of the patch up among the target's members one by one, the
// members it has added included: one call over two objects of n keys costs n x 2n comparisons
// (60,000 keys: minutes). Under the budget a call is let run only when that count stays small enough
// to end at once; its work is SQLite's own, asked of a private connection, so its answer is SQLite's.
constexpr uint64_t kMostKeyPairs = uint64_t{1} << 24;

// The members of every object in `value`, counted by their ':' outside strings (JSON5's single-quoted
// strings too); a blob (SQLite's binary JSON) by its bytes, of which each member takes at least two.
uint64_t member_count(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_BLOB) return static_cast<uint64_t>(sqlite3_value_bytes(value)) / 2;
    if (sqlite3_value_type(value) != SQLITE_TEXT) return 0;
    const unsigned char* z = sqlite3_value_text(value);
    const int n = sqlite3_value_bytes(value);
    uint64_t count = 0;
    unsigned char quote = 0;
    for (int i = 0; z && i < n; ++i) {
        const unsigned char c = z[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ':') {
            ++count;
        }
    }
    return count;
}

struct JsonPatch {
    Connection* conn;
    sqlite3* plain = nullptr;  // SQLite's own functions, without ours in their place
    sqlite3_stmt* call = nullptr;

    ~JsonPatch() {
        sqlite3_finalize(call);
        sqlite3_close_v2(plain);
    }
    static void destroy(void* self) { delete static_cast<JsonPatch*>(self); }

    bool prepared() {
        if (call) return true;
        if (sqlite3_open_v2(":memory:", &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
        return sqlite3_prepare_v2(plain, "SELECT json_patch(?1, ?2)", -1, &call, nullptr) == SQLITE_OK;
    }
};

void json_patch(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* self = static_cast<JsonPatch*>(sqlite3_user_data(ctx));
    if (self->conn->budget_on()) {
        const uint64_t target = member_count(argv[0]);
        const uint64_t patch = member_count(argv[1]);
        if (patch != 0 && (target + patch) > kMostKeyPairs / patch)
            return sqlite3_result_error(ctx, kJsonPatchTooLarge, -1);
    }
    if (!self->prepared()) return sqlite3_result_error_nomem(ctx);
    sqlite3_stmt* call = self->call;
    sqlite3_limit(self->plain, SQLITE_LIMIT_LENGTH, sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
    sqlite3_bind_value(call, 1, argv[0]);
    sqlite3_bind_value(call, 2, argv[1]);
    const int rc = sqlite3_step(call);
    if (rc == SQLITE_ROW) {
        sqlite3_result_value(ctx, sqlite3_column_value(call, 0));
        // As SQLite's own marks it: JSON, which json() and json_object() take in as it is.
        if (sqlite3_column_type(call, 0) == SQLITE_TEXT) sqlite3_result_subtype(ctx, 'J');
    } else {
        sqlite3_result_error(ctx, sqlite3_errmsg(self->plain), -1);
        sqlite3_result_error_code(ctx, sqlite3_extended_errcode(self->plain));
    }
    sqlite3_reset(call);
    sqlite3_clear_bindings(call);
}

}  // namespace

void register_page_functions(sqlite3* db, Connection* conn) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
#ifdef SQLITE_RESULT_SUBTYPE
    const int subtype_flags = flags | SQLITE_RESULT_SUBTYPE;
#else
    const int subtype_flags = flags;
#endif
    (void)sqlite3_create_function_v2(db, "json_patch", 2, subtype_flags, new JsonPatch{conn}, json_patch, nullptr,
                                     nullptr, &JsonPatch::destroy);
    (void)sqlite3_create_function_v2(db, "instr", 2, flags, conn, instr, nullptr, nullptr, nullptr);
    (void)sqlite3_create_function_v2(db, "replace", 3, flags, conn, replace, nullptr, nullptr, nullptr);
    for (int argc : {1, 2}) {
        (void)sqlite3_create_function_v2(db, "ltrim", argc, flags, conn, trim<1>, nullptr, nullptr, nullptr);
        (void)sqlite3_create_function_v2(db, "rtrim", argc, flags, conn, trim<2>, nullptr, nullptr, nullptr);
        (void)sqlite3_create_function_v2(db, "trim", argc, flags, conn, trim<3>, nullptr, nullptr, nullptr);
    }
}

}  // namespace brackwin::db
