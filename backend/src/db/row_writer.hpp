// Writes the rows of a query as a JSON array of objects, straight into one
// growing buffer. Members appear in ascending byte order of their names; of two
// columns with one name the later wins. This is the hot end of every query the
// page makes, so it writes through a raw pointer into reserved room.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace brackwin::db {

class RowWriter {
public:
    explicit RowWriter(sqlite3_stmt* stmt);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void write_row(sqlite3_stmt* stmt);
    // The array's text; the writer is spent afterwards.
    std::string finish();

private:
    // Room for n more bytes at the end of the text.
    char* room(size_t n) { return len_ + n <= cap_ ? buf_ + len_ : grow(n); }
    char* grow(size_t n);

    // Keys up to this long are copied as one fixed-size block, which the
    // compiler does in two moves instead of a call.
    static constexpr size_t kShortKey = 32;
    struct Member {
        std::string key;  // the quoted name and the colon, padded to kShortKey
        size_t length;    // of the key without padding
        int column;
    };
    std::vector<Member> members_;
    size_t row_room_ = 0;  // a row's bytes apart from its texts, at most
    // Grown with realloc rather than std::string::resize: a string zero-fills
    // every byte it grows by and copies on each doubling, which for an answer
    // of a megabyte is several times the traffic of writing the answer.
    char* buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
    bool first_ = true;
};

}  // namespace brackwin::db
