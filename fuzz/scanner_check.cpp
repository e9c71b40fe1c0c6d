/*
 * Runs one input through the scanner by several routes and aborts when a scan breaks a property or
 * a route that must agree gives another result. The scan of the whole text in memory is the
 * reference. Its properties are checked first and its comments are written out and read back. The
 * same text is then scanned in small blocks, through parseFileAhead and, for some control bytes,
 * from scratch files. Every route fills a Scan through a CollectingSink, and a scan error is
 * recorded there as a result, so a malformed input must fail alike on the compared routes.
 */
#include "scanner_check.hpp"

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bufferutil.hpp"
#include "memorybuffer.hpp"
#include "scanner.hpp"

namespace {

// Everything a scan produced, to compare scans of the same bytes.
struct Scan {
    std::vector<std::vector<int>> hard;
    std::vector<std::pair<long double, std::vector<int>>> soft;
    std::vector<std::string> comments;
    scan_totals totals;
    bool failed = false;
    std::string error;

    // Items delivered before a failure are compared too, so two failing scans must also stop at
    // the same point. NaN is unequal to itself, hence the extra test that lets two NaN sums match.
    bool operator==(const Scan &o) const {
        return hard == o.hard && soft == o.soft && comments == o.comments &&
               totals.numVars == o.totals.numVars &&
               totals.topWeight == o.totals.topWeight && failed == o.failed && error == o.error &&
               (totals.sumSoftWeights == o.totals.sumSoftWeights ||
                (std::isnan(totals.sumSoftWeights) && std::isnan(o.totals.sumSoftWeights)));
    }
};

// Copies each item into the Scan, so the result does not depend on the vectors and text the
// scanner passed in.
class CollectingSink : public ClauseSink {
public:
    explicit CollectingSink(Scan &scan) : scan(scan) {}
    void addClause(const std::vector<int> &literals) override { scan.hard.push_back(literals); }
    void addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) override {
        scan.soft.emplace_back(weight.origin, literals);
    }
    bool keepsComments() const override { return true; }
    void addComment(const char *text, size_t length) override { scan.comments.emplace_back(text, length); }

private:
    // Held by reference: the Scan must outlive the sink, and it keeps what arrived before an
    // exception.
    Scan &scan;
};

// Unlike assert, this still checks when NDEBUG is defined.
void require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "scanner property broken: %s\n", what);
        std::abort();
    }
}

// A null 'ahead' picks one of the two direct parsers. Exceptions end up in 'scan' instead of
// reaching the caller, so callers must look at 'failed'.
void scan_with(BufferUtil &in, bool weighted, Scan &scan, const AheadTuning *ahead = nullptr) {
    CollectingSink sink(scan);
    try {
        if (ahead)
            parseFileAhead(in, weighted, sink, scan.totals, *ahead);
        else if (weighted)
            parseWCNFFile(in, sink, scan.totals);
        else
            parseCNFFile(in, sink, scan.totals);
    } catch (const ParsingException &e) {
        scan.failed = true;
        scan.error = e.msg;
    } catch (const BrantleException &e) {
        scan.failed = true;
        scan.error = e.what();
    }
}

// Recomputes the totals from the collected items. This holds for a failed scan as well: its totals
// must cover exactly the clauses delivered before the error.
void check_properties(const Scan &scan, bool weighted) {
    int most = 0;
    auto account = [&](const std::vector<int> &clause) {
        for (int lit : clause) {
            require(lit != 0, "literal 0 inside a clause");
            // Must come before std::abs below, which overflows for INT32_MIN.
            require(lit != INT32_MIN, "literal without a variable");
            most = std::max(most, std::abs(lit));
        }
    };
    for (const auto &clause : scan.hard)
        account(clause);
    long double sum = 0;
    for (const auto &soft : scan.soft) {
        account(soft.second);
        require(weighted, "soft clause in a CNF scan");
        // a later problem line may lower the top weight below earlier ones
        require(soft.first >= 0, "negative soft weight");
        // Summed in the order of delivery, since the comparison below is exact and rounding
        // depends on the order.
        sum += soft.first;
    }
    require(most == scan.totals.numVars, "numVars is not the largest variable");
    require(sum == scan.totals.sumSoftWeights || std::isnan(sum), "sum of soft weights");
    for (const auto &comment : scan.comments) {
        require(comment.size() <= MAX_COMMENT_BYTES, "comment longer than the cut");
        require(comment.find('\n') == std::string::npos, "comment holding a line feed");
    }
    // The prefix is 37 characters long, so a size of 38 leaves room for exactly one offending
    // byte.
    if (scan.failed)
        require(scan.error.rfind("Parsing Error. Unexpected character: ", 0) == 0 &&
                    scan.error.size() == 38,
                "syntax error not naming one byte");
}

// The folder is made on the first call and reused; the process id keeps parallel runs apart. The
// same suffix gives the same path each time, so a later input overwrites the earlier file.
std::string temp_path(const char *suffix) {
    static std::string dir;
    if (dir.empty()) {
        const char *base = std::getenv("TMPDIR");
        dir = std::string(base ? base : "/tmp") + "/scanner-fuzz-" + std::to_string(getpid());
        std::string make = "mkdir -p '" + dir + "'";
        require(std::system(make.c_str()) == 0, "cannot make the scratch folder");
    }
    return dir + "/input" + suffix;
}

void write_raw(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "cannot write scratch file");
    require(std::fwrite(data, 1, size, f) == size, "short write");
    std::fclose(f);
}

void write_gzip(const std::string &path, const uint8_t *data, size_t size) {
    gzFile f = gzopen(path.c_str(), "wb");
    require(f != nullptr, "cannot write scratch file");
    require(size == 0 || gzwrite(f, data, static_cast<unsigned>(size)) == static_cast<int>(size), "gzwrite");
    // Writes out what zlib still buffers and the gzip trailer; before this the file is incomplete.
    gzclose(f);
}

void write_bzip2(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "cannot write scratch file");
    int err = BZ_OK;
    BZFILE *b = BZ2_bzWriteOpen(&err, f, 9, 0, 0);
    require(err == BZ_OK, "BZ2_bzWriteOpen");
    if (size)
        BZ2_bzWrite(&err, b, const_cast<uint8_t *>(data), static_cast<int>(size));
    require(err == BZ_OK, "BZ2_bzWrite");
    // Finishes the compressed stream but leaves 'f' open, so the fclose must follow it.
    BZ2_bzWriteClose(&err, b, 0, nullptr, nullptr);
    std::fclose(f);
}

// Scans the file, or records that the reader refused it.
Scan scan_file(const std::string &path, bool weighted) {
    Scan scan;
    // The open happens outside scan_with, so a refusal thrown there needs its own handler.
    try {
        std::unique_ptr<BufferUtil> in = BufferUtilOpenCompressed(path.c_str());
        scan_with(*in, weighted, scan);
    } catch (const BrantleException &e) {
        scan.failed = true;
        scan.error = e.what();
    }
    return scan;
}

}  // namespace

void check_scanner_input(const uint8_t *data, size_t size) {
    if (size == 0)
        return;
    // Bit 0 is the format, bits 1 to 3 the block size, and the high four bits the file route. For
    // example 0x2B means weighted, blocks[5] = 16 bytes, and route 2, bzip2.
    const uint8_t control = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    // A lone control byte gives length 0, so the empty text is scanned too.
    const size_t length = size - 1;
    const bool weighted = control & 1;
    static const int blocks[] = {1, 2, 3, 5, 7, 16, 255, 256};
    const int block = blocks[(control >> 1) & 7];

    Scan whole;
    MemoryBuffer all(text, length);
    scan_with(all, weighted, whole);
    check_properties(whole, weighted);

    // The comments as the formula writers print them read back as the lines
    // they were written as: a carriage return inside a comment ends a line
    // for readers with universal newlines, so the writers end one there too,
    // and one that ends the comment stays, before their line feed.
    if (!whole.comments.empty()) {
        std::string written;
        std::vector<std::string> lines;
        // For example "a\rb\r" becomes the lines "a" and "b\r": the first carriage return splits,
        // while the last has nothing after it and stays.
        for (const auto &comment : whole.comments) {
            size_t from = 0;
            for (size_t cr; (cr = comment.find('\r', from)) != std::string::npos && cr + 1 < comment.size();
                 from = cr + 1)
                lines.push_back(comment.substr(from, cr - from));
            lines.push_back(comment.substr(from));
        }
        for (const auto &line : lines)
            written += "c " + line + "\n";
        Scan back;
        MemoryBuffer rewritten(written.data(), written.size());
        scan_with(rewritten, weighted, back);
        require(!back.failed && back.comments == lines, "comments changed by a round trip");
    }

    // Where the blocks end must never change what is read.
    Scan pieces;
    MemoryBuffer cut(text, length, block);
    scan_with(cut, weighted, pieces);
    require(whole == pieces, "block size changed the scan");

    // Scanned on a thread of its own and handed over in batches of a few
    // items, so that batches end everywhere, the queue fills up and a
    // failure has items before it.
    Scan ahead;
    AheadTuning tuning;
    tuning.threadFrom = 0;
    // Ranges from 1 to 8 and shares bits with the file route: route 1 gets 1, routes 2 and 3 get
    // 2, and loads from 3 up occur only without a file.
    tuning.batchLoad = 1 + (control >> 5);
    MemoryBuffer again(text, length, block);
    scan_with(again, weighted, ahead, &tuning);
    require(whole == ahead, "the scan thread changed the scan");

    switch (control >> 4) {
    case 1: {  // the same bytes through zlib, gzip-compressed and plain
        std::string gz = temp_path(".gz");
        write_gzip(gz, data + 1, length);
        require(scan_file(gz, weighted) == whole, "gzip input read differently");
        std::string plain = temp_path(".cnf");
        write_raw(plain, data + 1, length);
        require(scan_file(plain, weighted) == whole, "plain input read differently");
        break;
    }
    case 2: {
        std::string bz = temp_path(".bz2");
        write_bzip2(bz, data + 1, length);
        require(scan_file(bz, weighted) == whole, "bzip2 input read differently");
        break;
    }
    case 3: {  // the bytes as if they were compressed: must fail cleanly
        std::string bz = temp_path(".bz2");
        write_raw(bz, data + 1, length);
        // The result is dropped, as arbitrary bytes have no expected reading here. Only a crash or
        // an exception that the handlers do not catch ends the run.
        scan_file(bz, weighted);
        std::string gz = temp_path(".gz");
        write_raw(gz, data + 1, length);
        scan_file(gz, weighted);
        break;
    }
    default:
        break;
    }
}
