#include "base/json_doc.hpp"

#include <charconv>
#include <cstring>

#include "base/text.hpp"

namespace brackwin::json {

namespace {

constexpr int kMaxDepth = 512;  // deeper input is refused rather than risk the stack

// Whether any byte of the word is a quote, a backslash or a control character,
// the bytes that end a plain run inside a string. Bytes of 0x80 and above never
// trigger the control test, because it only looks at words' bytes below 0x80.
bool ends_plain_run(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
    uint64_t low7 = w & ~highs;  // a byte >= 0x80 cannot look like one below 0x20 here
    uint64_t below_space = (low7 - ones * 0x20) & ~w & highs;
    return below_space || has_zero(w ^ (ones * '"')) || has_zero(w ^ (ones * '\\'));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t read_hex4(std::string_view s, size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<uint32_t>(hex_value(s[i + k]));
    return v;
}

// Decodes a string body whose escapes were checked by the parser. Lone
// surrogates become U+FFFD, as a lossy decoder would.
void decode_string(std::string_view body, std::string& out) {
    out.clear();
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        char e = body[++i];
        switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                uint32_t cp = read_hex4(body, i + 1);
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < body.size() && body[i + 1] == '\\' &&
                    body[i + 2] == 'u') {
                    uint32_t lo = read_hex4(body, i + 3);
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        i += 6;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                text::append_utf8(out, cp);
                break;
            }
            default: out.push_back(e); break;  // " \ /
        }
    }
}

}  // namespace

class Doc::Parser {
public:
    Parser(Doc& doc) : doc_(doc), s_(doc.text_) {}

    Status run() {
        if (s_.size() >= UINT32_MAX) return error("JSON text too large");
        doc_.nodes_.reserve(s_.size() / 8 + 4);
        skip_ws();
        TRY(value(0));
        skip_ws();
        if (i_ != s_.size()) return fail("trailing characters");
        return {};
    }

private:
    Error fail(std::string_view what) {
        return Error{std::string(what) + " at byte " + std::to_string(i_) + " of the JSON text"};
    }
    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    uint32_t push(Kind kind, size_t start, size_t length) {
        doc_.nodes_.push_back(Node{kind, false, static_cast<uint32_t>(start), static_cast<uint32_t>(length), 0, 0});
        return static_cast<uint32_t>(doc_.nodes_.size() - 1);
    }
    void close(uint32_t node) { doc_.nodes_[node].end = static_cast<uint32_t>(doc_.nodes_.size()); }

    Status value(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (i_ >= s_.size()) return fail("unexpected end");
        char c = s_[i_];
        switch (c) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string();
            case 't': return literal("true", Kind::True);
            case 'f': return literal("false", Kind::False);
            case 'n': return literal("null", Kind::Null);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return fail("unexpected character");
        }
    }

    Status literal(std::string_view word, Kind kind) {
        if (s_.substr(i_, word.size()) != word) return fail("invalid literal");
        close(push(kind, i_, word.size()));
        i_ += word.size();
        return {};
    }

    Status number() {
        size_t start = i_;
        bool integral = true;
        if (s_[i_] == '-') ++i_;
        auto digits = [&] {
            size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ > from;
        };
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            return fail("invalid number");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            integral = false;
            if (!digits()) return fail("invalid number");
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            integral = false;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return fail("invalid number");
        }
        Kind kind = Kind::Float;
        if (integral) {
            const char* b = s_.data() + start;
            const char* e = s_.data() + i_;
            int64_t si;
            uint64_t ui;
            if (std::from_chars(b, e, si).ec == std::errc()) kind = Kind::Int;
            else if (*b != '-' && std::from_chars(b, e, ui).ec == std::errc()) kind = Kind::Uint;
        }
        close(push(kind, start, i_ - start));
        return {};
    }

    Status string() {
        size_t start = ++i_;
        bool escaped = false;
        for (;;) {
            while (i_ + 8 <= s_.size()) {
                uint64_t w;
                std::memcpy(&w, s_.data() + i_, 8);
                if (ends_plain_run(w)) break;
                i_ += 8;
            }
            while (i_ < s_.size()) {
                auto c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i_;
            }
            if (i_ >= s_.size()) return fail("unterminated string");
            if (static_cast<unsigned char>(s_[i_]) < 0x20) return fail("control character in string");
            if (s_[i_] == '"') break;
            escaped = true;
            if (i_ + 1 >= s_.size()) return fail("unterminated string");
            char e = s_[i_ + 1];
            if (e == 'u') {
                if (i_ + 6 > s_.size()) return fail("invalid escape");
                for (size_t k = i_ + 2; k < i_ + 6; ++k)
                    if (hex_value(s_[k]) < 0) return fail("invalid escape");
                i_ += 6;
            } else if (e != '\0' && std::strchr("\"\\/bfnrt", e)) {
                i_ += 2;
            } else {
                return fail("invalid escape");
            }
        }
        uint32_t node = push(Kind::String, start, i_ - start);
        doc_.nodes_[node].escaped = escaped;
        close(node);
        ++i_;
        return {};
    }

    Status array(int depth) {
        uint32_t node = push(Kind::Array, i_, 0);
        ++i_;
        skip_ws();
        uint32_t count = 0;
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
        } else {
            for (;;) {
                skip_ws();
                TRY(value(depth + 1));
                ++count;
                skip_ws();
                if (i_ >= s_.size()) return fail("unterminated array");
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (s_[i_] == ']') {
                    ++i_;
                    break;
                }
                return fail("expected ',' or ']'");
            }
        }
        doc_.nodes_[node].count = count;
        doc_.nodes_[node].length = static_cast<uint32_t>(i_ - doc_.nodes_[node].start);
        close(node);
        return {};
    }

    Status object(int depth) {
        uint32_t node = push(Kind::Object, i_, 0);
        ++i_;
        skip_ws();
        uint32_t count = 0;
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
        } else {
            for (;;) {
                skip_ws();
                if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a member name");
                TRY(string());
                skip_ws();
                if (i_ >= s_.size() || s_[i_] != ':') return fail("expected ':'");
                ++i_;
                skip_ws();
                TRY(value(depth + 1));
                ++count;
                skip_ws();
                if (i_ >= s_.size()) return fail("unterminated object");
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (s_[i_] == '}') {
                    ++i_;
                    break;
                }
                return fail("expected ',' or '}'");
            }
        }
        doc_.nodes_[node].count = count;
        doc_.nodes_[node].length = static_cast<uint32_t>(i_ - doc_.nodes_[node].start);
        close(node);
        return {};
    }

    Doc& doc_;
    std::string_view s_;
    size_t i_ = 0;
};

Result<Doc> Doc::parse(std::string text) {
    Doc doc;
    doc.text_ = std::move(text);
    Parser parser(doc);
    TRY(parser.run());
    return doc;
}

Kind Ref::kind() const { return doc_->nodes_[index_].kind; }

uint32_t Ref::next_index() const { return doc_->nodes_[index_].end; }

std::string_view Ref::raw() const {
    const auto& n = doc_->nodes_[index_];
    return std::string_view(doc_->text_).substr(n.start, n.length);
}

int64_t Ref::as_int() const {
    int64_t v = 0;
    auto r = raw();
    std::from_chars(r.data(), r.data() + r.size(), v);
    return v;
}

uint64_t Ref::as_uint() const {
    uint64_t v = 0;
    auto r = raw();
    std::from_chars(r.data(), r.data() + r.size(), v);
    return v;
}

double Ref::as_double() const {
    double v = 0;
    auto r = raw();
    auto res = std::from_chars(r.data(), r.data() + r.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond double's range: strtod gives the infinity or zero JSON readers use.
        v = std::strtod(std::string(r).c_str(), nullptr);
    }
    return v;
}

std::string_view Ref::text(std::string& scratch) const {
    const auto& n = doc_->nodes_[index_];
    std::string_view body = std::string_view(doc_->text_).substr(n.start, n.length);
    if (!n.escaped) return body;
    decode_string(body, scratch);
    return scratch;
}

std::string Ref::string() const {
    std::string scratch;
    std::string_view v = text(scratch);
    return v.data() == scratch.data() ? std::move(scratch) : std::string(v);
}

size_t Ref::size() const { return doc_->nodes_[index_].count; }

Ref::Iterator Ref::begin() const { return Iterator(doc_, index_ + 1, is_object()); }
Ref::Iterator Ref::end() const { return Iterator(doc_, doc_->nodes_[index_].end, is_object()); }

Ref::Iterator& Ref::Iterator::operator++() {
    uint32_t next = doc_->nodes_[index_].end;
    if (members_) next = doc_->nodes_[next].end;  // past the key's value
    index_ = next;
    return *this;
}

Ref Ref::find(std::string_view key) const {
    if (!is_object()) return Ref();
    std::string scratch;
    Ref found;
    // A repeated key: the later member wins, as with a map.
    for (Ref k : *this)
        if (k.text(scratch) == key) found = k.value_of_key();
    return found;
}

nlohmann::json Ref::to_nlohmann() const {
    switch (kind()) {
        case Kind::Null: return nullptr;
        case Kind::False: return false;
        case Kind::True: return true;
        case Kind::Int: return as_int();
        case Kind::Uint: return as_uint();
        case Kind::Float: return as_double();
        case Kind::String: return string();
        case Kind::Array: {
            auto out = nlohmann::json::array();
            for (Ref e : *this) out.push_back(e.to_nlohmann());
            return out;
        }
        case Kind::Object: {
            auto out = nlohmann::json::object();
            for (Ref k : *this) out[k.string()] = k.value_of_key().to_nlohmann();
            return out;
        }
    }
    return nullptr;
}

std::string describe(Ref v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::False: return "boolean `false`";
        case Kind::True: return "boolean `true`";
        case Kind::Int:
        case Kind::Uint: return "integer `" + std::string(v.raw()) + "`";
        case Kind::Float: {
            // An integer too large for 64 bits is read as a double, but the page wrote an integer.
            if (v.raw().find_first_of(".eE") == std::string_view::npos) return "integer `" + std::string(v.raw()) + "`";
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_double());
            return "floating point `" + std::string(buf, r.ptr) + "`";
        }
        case Kind::String: return "string " + text::json_string(v.string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

std::string invalid_type(Ref v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace brackwin::json
