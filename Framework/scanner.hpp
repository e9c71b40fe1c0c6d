// The one-pass DIMACS CNF/WCNF scanner and the interface of the clause
// sink it feeds.  Free of the interpreter, so it can be driven from C++.
#ifndef BRANTLE_FRAMEWORK_SCANNER_HPP
#define BRANTLE_FRAMEWORK_SCANNER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bufferutil.hpp"

// Room made for the literals of one clause; the buffer keeps whatever it
// grew to for the next clause.
constexpr size_t LITERAL_BUFFER_ROOM = 1000;

// A comment is kept without its "c" and the one blank after it, the form
// the formula writers print behind "c ", so that a file read and written
// back keeps its comments as they were.  Its text is cut at this many
// bytes: a whole comment line of at most 255 bytes.
constexpr size_t MAX_COMMENT_BYTES = 253;

// The top weight until a WCNF problem line gives one: the largest finite
// double, so that every non-negative weight is soft.
constexpr long double DEFAULT_TOP_WEIGHT = 1.7976931348623157e308L;

// The weight of a soft clause.  long double holds integer weights up to
// 2^64 exactly.
struct rounded_value_t {
    long double origin;   // as read
    int64_t rounded;      // origin truncated toward zero, when it fits
};

// What one scan adds up besides the clauses.
struct scan_totals {
    int numVars = 0;  // largest absolute literal read
    long double sumSoftWeights = 0;
    long double topWeight = DEFAULT_TOP_WEIGHT;
};

// Where the scanner puts what it reads.  Each call may throw a
// BrantleException, which ends the scan.
class ClauseSink {
public:
    virtual ~ClauseSink() {}
    virtual void addClause(const std::vector<int> &literals) = 0;
    virtual void addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) = 0;
    // False when comments are not kept: the scanner then does not cut out
    // their text at all.
    virtual bool keepsComments() const = 0;
    // text holds at most MAX_COMMENT_BYTES bytes and never ends inside a
    // UTF-8 sequence that the cut split; it may still be invalid UTF-8.
    virtual void addComment(const char *text, size_t length) = 0;
};

// Scan the whole input into sink.  Throw ParsingException on a syntax
// error (naming the byte, 0xFF at the end of the input), and pass on what
// the cursor or the sink throws.
void parseCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals);
void parseWCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals);

// The same scan, run on a thread of its own while the calling thread hands
// what was read to sink, batch by batch: sink sees the same calls in the
// same order, on the calling thread only, and the scan ends with the same
// result or exception (thrown here once the batches read before it were
// handed over).  The thread only pays off for inputs of more than one
// block; a smaller input, or a thread that cannot start, is scanned on
// the calling thread as the functions above do.
struct AheadTuning {
    // The thread is used when the first block holds at least this many bytes.
    size_t threadFrom = BufferUtil::BUFFER_SIZE;
    // A batch is handed over once its literals and items reach this count.
    size_t batchLoad = 1 << 15;
};
void parseFileAhead(BufferUtil &in, bool weighted, ClauseSink &sink, scan_totals &totals,
                    const AheadTuning &tuning = AheadTuning());

// Read one literal list up to its terminating 0 into literals (appended);
// answer the largest absolute literal (0 for none).
int readVector(BufferUtil &in, std::vector<int> &literals);

// True when a weight counts as an integer (an int, not a float, on the host).
bool isInteger(long double weight);

#endif
