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

    void write_row(sqlite3_stmt* stmt);
    // The array's text; the writer is spent afterwards.
    std::string finish();

private:
    char* room(size_t n);

    struct Member {
        std::string key;  // the quoted name and the colon
        int column;
    };
    std::vector<Member> members_;
    std::string buf_;
    size_t len_ = 0;
    bool first_ = true;
};

}  // namespace brackwin::db
