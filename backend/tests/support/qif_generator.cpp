// Only raw engine output is used (no standard distributions), so a seed gives
// the same file with every C++ library.
#include "qif_generator.hpp"

#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace brackwin::testing {

namespace {

struct AccountSpec {
    std::string_view name;
    std::string_view type;
};

constexpr AccountSpec kAccounts[] = {
    {"Checking", "Bank"}, {"Épargne", "Bank"}, {"Visa Card", "CCard"}, {"Wallet", "Cash"}, {"House", "Oth A"},
};
constexpr std::string_view kPayees[] = {
    "Coffee Shop #12", "Café Noir", "CAFE NOIR!", "Müller GmbH", "Supermarché Leclerc", "ΣΟΦΙΑ ΤΑΒΕΡΝΑ",
    "\xF0\x9F\x8D\x95 Pizza Place", "Acme Utilities", "Opening Balance", "Payroll ACME Corp", "Gas & Go",
    "東京ストア", "Bookshop", "İstanbul Kebab",
};
constexpr std::string_view kCategories[] = {"Food:Groceries", "Food:Dining", "Utilities", "Salary",
                                            "Auto:Fuel",      "Housing:Rent", "Gifts"};
constexpr std::string_view kClasses[] = {"Trip", "Business", "Été"};

class Gen {
public:
    explicit Gen(const QifGenOptions& o) : rng_(o.seed), eol_(o.crlf ? "\r\n" : "\n") {}

    uint64_t next(uint64_t bound) { return rng_() % bound; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[next(N)];
    }

    void line(std::string_view letter_and_value) {
        out_ += letter_and_value;
        out_ += eol_;
    }
    void line(char letter, std::string_view value) {
        out_ += letter;
        out_ += value;
        out_ += eol_;
    }

    std::string date() {
        unsigned y = 2015 + static_cast<unsigned>(next(10)), m = 1 + static_cast<unsigned>(next(12)),
                 d = 1 + static_cast<unsigned>(next(28));
        char buf[16];
        switch (next(3)) {
            case 0: std::snprintf(buf, sizeof buf, "%u/%u/%02u", m, d, y % 100); break;
            case 1: std::snprintf(buf, sizeof buf, "%u/%2u'%u", m, d, y); break;
            default: std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d); break;
        }
        return buf;
    }

    std::string amount(int64_t cents) {
        bool negative = cents < 0;
        uint64_t v = static_cast<uint64_t>(negative ? -cents : cents);
        char buf[40];
        if (v >= 100000 && next(4) == 0) {
            std::snprintf(buf, sizeof buf, "%s%llu,%03llu.%02llu", negative ? "-" : "",
                          static_cast<unsigned long long>(v / 100000), static_cast<unsigned long long>(v / 100 % 1000),
                          static_cast<unsigned long long>(v % 100));
        } else {
            std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(v / 100),
                          static_cast<unsigned long long>(v % 100));
        }
        return buf;
    }

    void record(size_t account) {
        if (next(500) == 0) {  // a record the reader skips with a warning
            line('D', "13/45/2020");
            line('T', "1.00");
            line("^");
            return;
        }
        std::string rec_date = date();
        int64_t cents = static_cast<int64_t>(next(200000)) - 150000;
        line('D', rec_date);
        line('T', amount(cents));
        if (next(10) != 0) line('P', pick(kPayees));
        if (next(4) == 0) line('M', "memo " + std::to_string(next(50)));
        if (next(6) == 0) line('N', std::to_string(1000 + next(9000)));
        static constexpr std::string_view kCleared[] = {"", "c", "*", "R", "X"};
        if (auto c = pick(kCleared); !c.empty()) line('C', c);
        uint64_t shape = next(10);
        std::string klass = next(5) == 0 ? "/" + std::string(pick(kClasses)) : "";
        if (shape < 6) {
            line('L', std::string(pick(kCategories)) + klass);
        } else if (shape < 8) {
            size_t other = (account + 1 + next(std::size(kAccounts) - 1)) % std::size(kAccounts);
            line('L', "[" + std::string(kAccounts[other].name) + "]" + klass);
            // Half the transfers get their other side in the target's register.
            if (next(2) == 0) mirrors_[other].push_back(Mirror{rec_date, -cents, account});
        } else {
            int64_t first = cents / 3;
            line('L', std::string(kCategories[0]));
            line('S', std::string(pick(kCategories)) + klass);
            line('E', "part one");
            line('$', amount(first));
            line('S', next(2) == 0 ? std::string(pick(kCategories)) : "[" + std::string(kAccounts[0].name) + "]");
            line('$', amount(cents - first));
        }
        line("^");
        if (next(40) == 0) repeat_last_ = true;
    }

    std::string run(const QifGenOptions& o) {
        if (o.byte_order_mark) out_ += "\xEF\xBB\xBF";
        out_.reserve(o.transactions * 90);
        line("!Option:AutoSwitch");
        line("!Account");
        for (const auto& a : kAccounts) {
            line('N', a.name);
            line('T', a.type);
            line("^");
        }
        line('N', "Brokerage");
        line('T', "Invst");
        line("^");
        line("!Clear:AutoSwitch");
        line("!Type:Cat");
        for (const auto& c : kCategories) {
            line('N', c);
            if (c == "Salary") line('I', "");
            else line('E', "");
            line("^");
        }
        size_t written = 0;
        size_t section = 0;
        while (written < o.transactions) {
            size_t account = section % std::size(kAccounts);
            line("!Account");
            line('N', kAccounts[account].name);
            line('T', kAccounts[account].type);
            line("^");
            line("!Type:" + std::string(kAccounts[account].type));
            for (const Mirror& m : mirrors_[account]) {
                if (written >= o.transactions) break;
                line('D', m.date);
                line('T', amount(m.cents));
                line('L', "[" + std::string(kAccounts[m.from].name) + "]");
                line("^");
                ++written;
            }
            mirrors_[account].clear();
            for (size_t k = 0; k < o.rows_per_section && written < o.transactions; ++k, ++written) {
                size_t before = out_.size();
                record(account);
                if (repeat_last_ && written + 1 < o.transactions) {
                    // The same record twice: two equal coffees on one day.
                    std::string again = out_.substr(before);
                    out_ += again;
                    ++written;
                }
                repeat_last_ = false;
            }
            if (section % 3 == 1) investments();
            ++section;
        }
        return std::move(out_);
    }

    void investments() {
        line("!Account");
        line('N', "Brokerage");
        line('T', "Invst");
        line("^");
        line("!Type:Invst");
        for (int k = 0; k < 3; ++k) {
            line('D', date());
            line('N', "Buy");
            line('Y', "Acme Fund");
            line('Q', "10");
            line('T', "1500.00");
            line("^");
        }
    }

private:
    struct Mirror {
        std::string date;
        int64_t cents;
        size_t from;
    };
    std::vector<Mirror> mirrors_[std::size(kAccounts)];
    std::mt19937_64 rng_;
    std::string_view eol_;
    std::string out_;
    bool repeat_last_ = false;
};

}  // namespace

std::string generate_qif(const QifGenOptions& options) {
    Gen gen(options);
    return gen.run(options);
}

}  // namespace brackwin::testing
