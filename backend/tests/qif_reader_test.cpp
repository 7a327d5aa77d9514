// The chunked reader against the sequential parse on generated files, the
// cut rules, the size threshold, the merge of accounts, and the worker count.
#include <gtest/gtest.h>

#include <sched.h>

#include <random>
#include <string>

#include "fast_import/qif_reader.hpp"
#include "base/workers.hpp"
#include "files/backup_list.hpp"
#include "qif_generator.hpp"

namespace {

using namespace brackwin;
using namespace brackwin::fast_import;
using brackwin::testing::generate_qif;
using brackwin::testing::QifGenOptions;

ParsedQif sequential(std::string_view text) { return parse_qif_text(text, DateOrder::MDY, 1); }

TEST(QifReader, ChunkedEqualsSequentialOnGeneratedFiles) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        for (int shape = 0; shape < 3; ++shape) {
            QifGenOptions o;
            o.seed = seed;
            o.transactions = 20000;
            o.rows_per_section = 900 + 400 * seed;  // account switches fall inside chunks
            o.crlf = shape == 1;
            o.byte_order_mark = shape == 2;
            std::string text = generate_qif(o);
            ASSERT_GE(text.size(), kParallelParseBytes);
            ParsedQif expected = sequential(text);
            ASSERT_GT(expected.rows.size(), 19000u);
            ASSERT_GT(expected.unsupported, 0u);
            ASSERT_FALSE(expected.warnings.empty());
            // One chunk on one worker thread.
            EXPECT_TRUE(parse_qif_chunks(std::string_view(text).substr(o.byte_order_mark ? 3 : 0), DateOrder::MDY, 1) ==
                        expected);
            for (unsigned workers : {2u, 3u, 8u}) {
                ASSERT_EQ(qif_chunk_cuts(std::string_view(text).substr(o.byte_order_mark ? 3 : 0), workers).size(),
                          workers + 1);
                EXPECT_TRUE(parse_qif_text(text, DateOrder::MDY, workers) == expected)
                    << "seed " << seed << " shape " << shape << " workers " << workers;
            }
        }
    }
}

// Old Mac files end lines with a carriage return alone and some programs end
// records with "^^": read in chunks, such a file gives what its plain form does.
TEST(QifReader, CaretRunsAndLoneCarriageReturnsReadAsThePlainFile) {
    QifGenOptions o;
    o.seed = 7;
    o.transactions = 20000;
    const std::string plain = generate_qif(o);
    ParsedQif expected = sequential(plain);
    std::string carets, mac;
    for (size_t i = 0; i < plain.size(); ++i) {
        carets += plain[i];
        if (plain[i] == '^' && (i == 0 || plain[i - 1] == '\n') && i + 1 < plain.size() && plain[i + 1] == '\n')
            carets += '^';
    }
    for (char c : carets) mac += c == '\n' ? '\r' : c;
    for (unsigned workers : {1u, 3u, 8u}) {
        EXPECT_TRUE(parse_qif_text(carets, DateOrder::MDY, workers) == expected) << workers;
        EXPECT_TRUE(parse_qif_text(mac, DateOrder::MDY, workers) == expected) << workers;
    }
    // The cuts still fall after record ends.
    EXPECT_EQ(qif_chunk_cuts(carets, 8).size(), 9u);
}

// Random texts from a vocabulary of QIF lines, headers and oddities: the
// chunked path must equal the sequential parse for any text and 1 to 8 workers.
TEST(QifReader, ChunkedEqualsSequentialOnRandomTexts) {
    static const char* const kLines[] = {
        "!Type:Bank", "!Type:CCard", "!Type:Invst", "!Type:Cat", "!Account", "!Option:AutoSwitch",
        "!Clear:AutoSwitch", "!Type:Prices", "!Type:Security", "!TYPE:Oth A", "!", "^", "^\r", "^ ", " ^", "^x",
        "D1/2/24", "D2024-02-30", "D", "T12.50", "T(3)", "U7", "PCaf\xC3\xA9", "NName", "NÉcole", "Nécole", "TBank",
        "TCCard", "SFood/Tag", "S[Savings]", "E memo", "$1,5", "LX/Y", "L[Checking]", "I", "CR", "", "\r",
        "\xC3\xA9x", "\"ACME\",1,\"1/1/24\"", "^^"};
    std::mt19937_64 rng(2024);
    for (int round = 0; round < 150; ++round) {
        std::string text;
        size_t lines = 20 + rng() % 400;
        for (size_t i = 0; i < lines; ++i) {
            text += kLines[rng() % std::size(kLines)];
            if (i + 1 < lines || rng() % 2) text += '\n';
        }
        std::vector<ParsedRecords> one;
        one.push_back(parse_qif_records(text, "", DateOrder::MDY));
        ParsedQif expected = merge_parsed_chunks(std::move(one));
        for (unsigned workers = 1; workers <= 8; ++workers)
            ASSERT_TRUE(parse_qif_chunks(text, DateOrder::MDY, workers) == expected)
                << "round " << round << " workers " << workers << "\n" << text;
    }
}

// Chunks build their rows in stretches sized by their "^" count; a chunk whose
// records give few or no rows leaves a wide gap that later chunks close up.
TEST(QifReader, ChunksWithFewRowsCloseUp) {
    std::string text = "!Type:Bank\n";
    auto rows = [&](int n, int from) {
        for (int i = 0; i < n; ++i) text += "D1/2/24\nT" + std::to_string(from + i) + "\nPPayee " + std::to_string(i) + "\n^\n";
    };
    rows(3000, 0);
    text += "!Type:Invst\n";
    for (int i = 0; i < 30000; ++i) text += "D1/2/24\nNBuy\nYFund\n^\n";  // no rows, many "^"
    text += "!Type:Bank\n";
    for (int i = 0; i < 8000; ++i) text += "D13/45/24\nT1\n^\n^\n";     // bad dates and empty records
    rows(3000, 3000);
    ParsedQif expected = sequential(text);
    ASSERT_EQ(expected.rows.size(), 6000u);
    for (unsigned workers = 2; workers <= 8; ++workers)
        EXPECT_TRUE(parse_qif_chunks(text, DateOrder::MDY, workers) == expected) << "workers " << workers;
}

TEST(QifReader, ByteOrderMarkIsDroppedBeforeEitherParse) {
    const std::string body = "!Type:Bank\nD1/1/24\nT1\n^\n";
    ParsedQif plain = sequential(body);
    ParsedQif marked = sequential("\xEF\xBB\xBF" + body);
    ASSERT_EQ(marked.rows.size(), 1u);  // the mark would otherwise hide the header
    EXPECT_TRUE(marked == plain);
}

TEST(QifReader, ThresholdAndWorkerCount) {
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes - 1, 8), 0u);
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes, 8), 8u);
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes, 2), 2u);
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes, 1), 0u);
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes * 10, 3), 3u);
    EXPECT_EQ(qif_parse_workers(kParallelParseBytes * 10, 64), 8u);
    EXPECT_EQ(kParallelParseBytes, 1048576u);
}

TEST(QifReader, CutsFallJustAfterCaretLines) {
    // Records of 10 bytes each: "D1/1/24\n^\n".
    std::string text;
    for (int i = 0; i < 10; ++i) text += "D1/1/24\n^\n";
    auto cuts = qif_chunk_cuts(text, 4);
    EXPECT_EQ(cuts, (std::vector<size_t>{0, 30, 60, 80, 100}));

    std::string crlf;
    for (int i = 0; i < 10; ++i) crlf += "D1/1/24\r\n^\r\n";
    for (size_t cut : qif_chunk_cuts(crlf, 8)) EXPECT_TRUE(cut == 0 || crlf[cut - 1] == '\n');
}

TEST(QifReader, CutEdgeCases) {
    // No line of "^" alone: one chunk.
    std::string blanks;
    for (int i = 0; i < 50; ++i) blanks += "D1/1/24\n^ \n";
    EXPECT_EQ(qif_chunk_cuts(blanks, 8), (std::vector<size_t>{0, blanks.size()}));

    // Two k values that find the same line give one cut; a cut at the end is dropped.
    std::string one = std::string(40, 'x') + "\n^\n" + std::string(40, 'y') + "\n";
    EXPECT_EQ(qif_chunk_cuts(one, 8), (std::vector<size_t>{0, 43, one.size()}));
    std::string at_end = std::string(40, 'x') + "\n^\n";
    EXPECT_EQ(qif_chunk_cuts(at_end, 2), (std::vector<size_t>{0, at_end.size()}));
    // A "^" line that is the last line, without a line feed, is no cut.
    std::string unterminated = std::string(40, 'x') + "\n^";
    EXPECT_EQ(qif_chunk_cuts(unterminated, 2), (std::vector<size_t>{0, unterminated.size()}));
    // "^x" is not a record end: the search goes on after it.
    std::string caret_x = std::string(40, 'x') + "\n^x\n^\nD\n";
    EXPECT_EQ(qif_chunk_cuts(caret_x, 2), (std::vector<size_t>{0, 46, caret_x.size()}));
}

TEST(QifReader, HeaderAtChunkStartBelongsToTheChunk) {
    // A register section, then a category list sized so that the two-way cut
    // lands exactly on the "!Type:Cat" line: the second chunk must read its
    // records as categories, not as register records.
    std::string text = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n";
    while (text.size() < kParallelParseBytes / 2 + 10) text += "D1/2/24\nT-1.00\nPShop\n^\n";
    const size_t header = text.size();
    text += "!Type:Cat\n";
    while (text.size() < 2 * header - 30) text += "NGroup\n^\n";
    ASSERT_EQ(qif_chunk_cuts(text, 2), (std::vector<size_t>{0, header, text.size()}));
    ParsedQif expected = sequential(text);
    EXPECT_GT(expected.categories.size(), 1000u);
    EXPECT_TRUE(expected.warnings.empty());
    for (unsigned workers : {2u, 3u, 8u}) EXPECT_TRUE(parse_qif_text(text, DateOrder::MDY, workers) == expected);
}

TEST(QifReader, MergeOfAccounts) {
    // A bank header without an account list: one unnamed checking account.
    ParsedQif a = sequential("!Type:Bank\nD1/1/24\n^\nD1/2/24\n^\n");
    ASSERT_EQ(a.accounts.size(), 1u);
    EXPECT_EQ(a.accounts[0], (QifAccount{std::nullopt, AccountType::Checking, 2}));
    EXPECT_EQ(a.rows[1].account, 0u);

    // Two type headers without an account list: one account, the first type.
    ParsedQif b = sequential("!Type:Bank\nD1/1/24\n^\n!Type:CCard\nD1/2/24\n^\n");
    ASSERT_EQ(b.accounts.size(), 1u);
    EXPECT_EQ(b.accounts[0], (QifAccount{std::nullopt, AccountType::Checking, 2}));

    // The same name twice in different case: one account as first written, the
    // later type replacing the earlier; the investment account gets no rows but
    // keeps its name.
    std::string lists = "!Account\nNécole\nTBank\n^\nNÉCOLE\nTCCard\n^\n!Type:CCard\nD3/1/24\nT-2\n^\n";
    ParsedQif c = sequential(lists);
    ASSERT_EQ(c.accounts.size(), 1u);
    EXPECT_EQ(c.accounts[0], (QifAccount{"école", AccountType::Credit, 1}));

    // An investment header opens an unnamed account that gets no rows: dropped,
    // and later rows are renumbered.
    ParsedQif d = sequential("!Type:Invst\nD1/1/24\nNBuy\n^\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/1/24\n^\n");
    ASSERT_EQ(d.accounts.size(), 1u);
    EXPECT_EQ(d.accounts[0].name, "Checking");
    EXPECT_EQ(d.rows.at(0).account, 0u);
    EXPECT_EQ(d.unsupported, 1u);
    EXPECT_EQ(d.investment_records, 1u);

    // A named investment account gets no rows either, as its records are not
    // read: dropped too, and only its records count as investment records.
    ParsedQif e = sequential("!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\nD1/1/24\nNBuy\n^\nD1/2/24\nNSell\n^\n"
                             "!Type:Security\nNAcme\n^\n!Account\nNCash\nTCash\n^\n");
    ASSERT_EQ(e.accounts.size(), 1u);
    EXPECT_EQ(e.accounts[0].name, "Cash");
    EXPECT_EQ(e.unsupported, 3u);
    EXPECT_EQ(e.investment_records, 2u);
}

TEST(QifReader, EmptyText) {
    ParsedQif empty = sequential("");
    EXPECT_TRUE(empty.accounts.empty());
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(sequential("\xEF\xBB\xBF") == empty);
}

TEST(Workers, CountFollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
        if (CPU_ISSET(cpu, &saved)) first = cpu;
    ASSERT_GE(first, 0);
    EXPECT_EQ(available_parallelism(), static_cast<unsigned>(CPU_COUNT(&saved)));

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    unsigned pinned = available_parallelism();
    // The backups' checks count the same way (a process pinned to one CPU checks on one thread).
    unsigned check_threads = files::default_check_threads();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(check_threads, 1u);

    EXPECT_EQ(worker_count(0), 1u);
    EXPECT_EQ(worker_count(3), 3u);
    EXPECT_EQ(worker_count(32), 8u);
}

TEST(Workers, RowSplit) {
    EXPECT_EQ(split_rows(0, 8).workers, 0u);
    EXPECT_EQ(split_rows(10, 3).chunk, 4u);
    EXPECT_EQ(split_rows(10, 3).workers, 3u);
    EXPECT_EQ(split_rows(3, 8).chunk, 1u);
    EXPECT_EQ(split_rows(3, 8).workers, 3u);
    EXPECT_EQ(split_rows(9, 8).chunk, 2u);
    EXPECT_EQ(split_rows(9, 8).workers, 5u);
}

}  // namespace
