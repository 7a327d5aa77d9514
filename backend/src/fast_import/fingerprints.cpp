// Three phases, each joined before the next: key states and key hashes on
// chunk workers; occurrence numbers, values and repeats on bucket workers that
// group rows by the top bits of a hash, so each sorts only its own share and
// rebuilds key texts only where 64-bit hashes collide; then the rows are
// written in place, each chunk worker on its own rows.
#include "fast_import/fingerprints.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <tuple>
#include <utility>

#include "base/fatal.hpp"
#include "base/large_pages.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/unicode_case.hpp"
#include "fast_import/chunk_gather.hpp"
#include "fast_import/fast_hash.hpp"
#include "base/workers.hpp"

namespace brackwin::fast_import {

namespace {

uint32_t fnv_unit(uint32_t state, uint32_t unit) { return (state ^ unit) * kFnvPrime; }

void append_int(std::string& out, int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
    (void)ec;
    out.append(buf, end);
}

bool is_key_char(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_opening_balance(const RowText& payee) {
    static constexpr std::string_view kWords = "opening balance";
    if (!payee || payee->size() != kWords.size()) return false;
    for (size_t i = 0; i < kWords.size(); ++i) {
        char c = (*payee)[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != kWords[i]) return false;
    }
    return true;
}

// Buckets are the top `bits` of a hash; with one bucket there are no bits to
// take, and a shift by the full width would be undefined.
struct Buckets {
    unsigned count = 1;
    unsigned bits = 0;
    explicit Buckets(unsigned workers) {
        while (count < workers) {
            count <<= 1;
            ++bits;
        }
    }
    size_t of64(uint64_t h) const { return bits == 0 ? 0 : static_cast<size_t>(h >> (64 - bits)); }
    size_t of32(uint32_t v) const { return bits == 0 ? 0 : static_cast<size_t>(v >> (32 - bits)); }
};

struct KeyState {
    uint32_t state;  // FNV-1a after the key and "#"
    uint64_t hash;   // keyed_text_hash of the key: rows whose keys share it are compared text by text
};

struct Context {
    std::span<const StagedRow> rows;
    const std::vector<std::string>& lower_names;
    std::string_view account_of(const StagedRow& row) const {
        if (row.account >= lower_names.size()) fatal("fingerprints: a row without a staged account");
        return lower_names[row.account];
    }
};

std::vector<KeyState> fp_keys_worker(const Context& ctx, size_t begin, size_t end) {
    std::vector<KeyState> out;
    reserve_on_large_pages(out, end - begin);
    std::string key;
    for (size_t i = begin; i < end; ++i) {
        key.clear();
        fingerprint_key_text(key, ctx.account_of(ctx.rows[i]), ctx.rows[i]);
        uint32_t state = fnv_unit(fnv1a_utf16(kFnvOffset, key), '#');
        out.push_back(KeyState{state, keyed_text_hash(key)});
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> key_occurrence_worker(const Context& ctx,
                                                                 const std::vector<KeyState>& keys,
                                                                 const Buckets& buckets, size_t bucket) {
    // Counted first, so the bucket's list is one allocation in large pages rather than a doubling chain.
    size_t count = 0;
    for (const auto& k : keys) count += buckets.of64(k.hash) == bucket;
    std::vector<std::pair<uint64_t, uint32_t>> mine;
    reserve_on_large_pages(mine, count);
    for (size_t i = 0; i < keys.size(); ++i)
        if (buckets.of64(keys[i].hash) == bucket) mine.emplace_back(keys[i].hash, static_cast<uint32_t>(i));
    std::sort(mine.begin(), mine.end());
    std::vector<std::pair<uint32_t, uint32_t>> emitted;
    std::vector<std::pair<std::string, uint32_t>> seen;  // distinct texts of one run, with counters
    for (size_t a = 0; a < mine.size();) {
        size_t b = a + 1;
        while (b < mine.size() && mine[b].first == mine[a].first) ++b;
        if (b - a >= 2) {
            seen.clear();
            for (size_t k = a; k < b; ++k) {
                uint32_t row = mine[k].second;
                std::string key;
                fingerprint_key_text(key, ctx.account_of(ctx.rows[row]), ctx.rows[row]);
                auto found = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == key; });
                if (found == seen.end()) {
                    seen.emplace_back(std::move(key), 1);
                } else {
                    emitted.emplace_back(row, found->second);
                    found->second += 1;
                }
            }
        }
        a = b;
    }
    return emitted;
}

std::vector<uint32_t> fp_finish_worker(const std::vector<KeyState>& keys, const std::vector<uint32_t>& occurrence,
                                       size_t begin, size_t end) {
    std::vector<uint32_t> values;
    reserve_on_large_pages(values, end - begin);
    char digits[12];
    for (size_t i = begin; i < end; ++i) {
        auto [stop, ec] = std::to_chars(digits, digits + sizeof(digits), occurrence[i]);
        (void)ec;
        uint32_t state = keys[i].state;
        for (const char* p = digits; p != stop; ++p) state = fnv_unit(state, static_cast<unsigned char>(*p));
        values.push_back(state);
    }
    return values;
}

std::vector<uint32_t> repeat_rows_worker(const Context& ctx, const std::vector<uint32_t>& values,
                                         const Buckets& buckets, size_t bucket) {
    size_t count = 0;
    for (uint32_t v : values) count += buckets.of32(v) == bucket;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> mine;  // account, value, row
    reserve_on_large_pages(mine, count);
    for (size_t i = 0; i < values.size(); ++i)
        if (buckets.of32(values[i]) == bucket)
            mine.emplace_back(ctx.rows[i].account, values[i], static_cast<uint32_t>(i));
    std::sort(mine.begin(), mine.end());
    std::vector<uint32_t> repeats;
    for (size_t k = 1; k < mine.size(); ++k)
        if (std::get<0>(mine[k]) == std::get<0>(mine[k - 1]) && std::get<1>(mine[k]) == std::get<1>(mine[k - 1]))
            repeats.push_back(std::get<2>(mine[k]));
    return repeats;
}

void mark_rows_worker(std::span<StagedRow> rows, const std::vector<uint32_t>& values,
                      const std::vector<char>& keep, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        auto& row = rows[i];
        if (keep[i]) row.fingerprint = fingerprint_hex(values[i]);
        else row.fingerprint.reset();
        row.opening = is_opening_balance(row.payee);
    }
}

}  // namespace

uint32_t fnv1a_utf16(uint32_t state, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            state = fnv_unit(state, b);
            ++i;
            continue;
        }
        char32_t cp = text::next_code_point(utf8, i);
        if (cp < 0x10000) {
            state = fnv_unit(state, cp);
        } else {
            cp -= 0x10000;
            state = fnv_unit(state, 0xD800 + (cp >> 10));
            state = fnv_unit(state, 0xDC00 + (cp & 0x3FF));
        }
    }
    return state;
}

std::string fingerprint_hex(uint32_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int k = 7; k >= 0; --k) {
        out[static_cast<size_t>(k)] = kHex[value & 15];
        value >>= 4;
    }
    return out;
}

void fold_key_text(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            char c = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            if (is_key_char(static_cast<unsigned char>(c))) out.push_back(c);
            ++i;
            continue;
        }
        // A few characters lower-case to ASCII letters (U+0130, the Kelvin sign).
        for (char16_t unit : text::lower_case_code_point(text::next_code_point(text, i)))
            if (is_key_char(unit)) out.push_back(static_cast<char>(unit));
    }
}

void fingerprint_key_text(std::string& out, std::string_view account_lower, const StagedRow& row) {
    out += account_lower;
    out += '|';
    out += row.date;
    out += '|';
    append_int(out, row.amount);
    out += '|';
    if (row.payee) fold_key_text(out, *row.payee);
    out += '|';
    if (row.memo) out += *row.memo;
    out += '|';
    if (row.num) out += *row.num;
    out += '|';
    for (size_t s = 0; s < row.splits.size(); ++s) {
        const auto& split = row.splits[s];
        if (s > 0) out += ';';
        if (split.category) out += *split.category;
        out += '|';
        if (split.transfer) out += *split.transfer;
        out += '|';
        append_int(out, split.amount);
        out += '|';
        if (split.memo) out += *split.memo;
    }
    out += '|';
}

std::string row_fingerprint(std::string_view account_lower, const StagedRow& row, uint32_t occurrence) {
    std::string key;
    fingerprint_key_text(key, account_lower, row);
    uint32_t state = fnv_unit(fnv1a_utf16(kFnvOffset, key), '#');
    for (char c : std::to_string(occurrence)) state = fnv_unit(state, static_cast<unsigned char>(c));
    return fingerprint_hex(state);
}

FingerprintTimings assign_import_fingerprints(std::span<StagedRow> rows,
                                              const std::vector<std::string>& account_names, unsigned parallelism) {
    FingerprintTimings timings;
    auto start = Clock::now();
    if (rows.size() > UINT32_MAX) fatal("fingerprints: more rows than 32-bit row numbers");
    std::vector<std::string> lower_names;
    lower_names.reserve(account_names.size());
    for (const auto& name : account_names) lower_names.push_back(text::lower_case(name));

    const size_t n = rows.size();
    const unsigned workers = worker_count(parallelism);
    const ChunkSplit split = split_rows(n, workers);
    const Buckets buckets(workers);
    const Context ctx{rows, lower_names};
    auto chunk_begin = [&](size_t c) { return c * split.chunk; };
    auto chunk_end = [&](size_t c) { return std::min(n, (c + 1) * split.chunk); };

    std::vector<KeyState> keys = gather_chunks_parallel(run_scoped_workers(split.workers, [&](size_t c) {
        return fp_keys_worker(ctx, chunk_begin(c), chunk_end(c));
    }));
    timings.keys_ms = ms_since(start);

    start = Clock::now();
    std::vector<uint32_t> occurrence = filled_on_large_pages<uint32_t>(n, 0);
    const size_t bucket_workers = n == 0 ? 0 : buckets.count;
    for (const auto& emitted : run_scoped_workers(bucket_workers, [&](size_t b) {
             return key_occurrence_worker(ctx, keys, buckets, b);
         }))
        for (auto [row, count] : emitted) occurrence[row] = count;

    std::vector<uint32_t> values = gather_chunks_parallel(run_scoped_workers(split.workers, [&](size_t c) {
        return fp_finish_worker(keys, occurrence, chunk_begin(c), chunk_end(c));
    }));

    std::vector<char> keep = filled_on_large_pages<char>(n, 1);
    for (const auto& repeats : run_scoped_workers(bucket_workers, [&](size_t b) {
             return repeat_rows_worker(ctx, values, buckets, b);
         }))
        for (uint32_t row : repeats) keep[row] = 0;
    timings.fingerprints_ms = ms_since(start);

    start = Clock::now();
    run_scoped_threads(split.workers, [&](size_t c) { mark_rows_worker(rows, values, keep, chunk_begin(c), chunk_end(c)); });
    timings.rows_ms = ms_since(start);
    return timings;
}

}  // namespace brackwin::fast_import
