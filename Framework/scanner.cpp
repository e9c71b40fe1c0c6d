#include "scanner.hpp"
#include "threadwarm.hpp"

#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr int END = BufferUtil::END_OF_INPUT;
// Decimal fraction digits beyond this are read and ignored.
constexpr int MAX_FRACTION_DIGITS = 9;

// Tab, line ends, the other control bytes up to 31, and the space.
inline bool isWhitespace(int c) { return c >= 9 && c <= 32; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

[[noreturn]] void unexpected(int c) {
    // The end of the input is named as the byte 0xFF.
    throw ParsingException(static_cast<char>(c == END ? 0xFF : c));
}

inline void skipWhitespace(BufferUtil &in) {
    while (isWhitespace(*in))
        ++in;
}

// The top weight must stand on the problem line itself.
inline void skipBlanks(BufferUtil &in) {
    int c;
    while ((c = *in) != '\n' && isWhitespace(c))
        ++in;
}

// Up to and including the line feed, or to the end of the input.
void skipLine(BufferUtil &in) {
    for (;;) {
        int c = *in;
        if (c == END)
            return;
        ++in;
        if (c == '\n')
            return;
    }
}

void eagerMatch(BufferUtil &in, const char *keyword) {
    for (const char *k = keyword; *k; ++k) {
        int c = *in;
        if (c != static_cast<unsigned char>(*k))
            unexpected(c);
        ++in;
    }
}

// The counts of a problem line are never used, so they are not kept.
void parseNatural(BufferUtil &in) {
    skipWhitespace(in);
    if (!isDigit(*in))
        unexpected(*in);
    while (isDigit(*in))
        ++in;
}

// A weight as written: the integer part, its sign kept apart so that
// "-0.5" stays negative, and whether it was the hard marker "h".
struct weight_t {
    long double magnitude = 0;
    bool negative = false;
    bool hard = false;
    // any digit but 0, the cut fraction digits too: "-0.0000000001" is
    // below 0 though its nine counted digits are all 0
    bool nonzero = false;
};

weight_t parseWeight(BufferUtil &in) {
    weight_t w;
    skipWhitespace(in);
    int c = *in;
    if (c == 'h') {
        ++in;
        w.hard = true;
        return w;
    }
    if (c == '-' || c == '+') {
        w.negative = c == '-';
        ++in;
        c = *in;
    }
    if (!isDigit(c))
        unexpected(c);
    while (isDigit(c = *in)) {
        w.magnitude = w.magnitude * 10 + (c - '0');
        w.nonzero |= c != '0';
        ++in;
    }
    return w;
}

inline bool isFloatingPoint(BufferUtil &in) { return *in == '.'; }

// After the ".": at least one digit; the first nine count, the rest are cut.
void parseFloat(BufferUtil &in, weight_t &w) {
    ++in;
    int c = *in;
    if (!isDigit(c))
        unexpected(c);
    long fraction = 0;
    long scale = 1;
    for (int k = 0; isDigit(c = *in); ++in) {
        w.nonzero |= c != '0';
        if (k < MAX_FRACTION_DIGITS) {
            fraction = fraction * 10 + (c - '0');
            scale *= 10;
            ++k;
        }
    }
    w.magnitude += static_cast<long double>(fraction) / scale;
}

// A weight that starts a WCNF clause line or ends its problem line: -1 for
// the hard marker "h", otherwise at least 0 ("-0" is 0).  A weight below 0
// means nothing in either format: read as a hard clause, or as a top weight
// that makes every soft clause hard, it would make a solver report a wrong
// optimum.  It is a syntax error at its sign.
long double readWeight(BufferUtil &in) {
    weight_t w = parseWeight(in);
    if (w.hard)
        return -1;
    if (isFloatingPoint(in))
        parseFloat(in, w);
    if (w.negative && w.nonzero)
        unexpected('-');
    return w.magnitude;
}

// After the "c" and one blank, up to the line feed or the end of the
// input, at most MAX_COMMENT_BYTES; then the rest of the line is skipped.
// The cut counts from after the blank, so a text read back from the
// writers' "c " line is cut exactly where it was cut the first time.
void readComment(BufferUtil &in, ClauseSink &sink) {
    if (!sink.keepsComments()) {
        skipLine(in);
        return;
    }
    ++in;
    if (*in == ' ')
        ++in;
    char text[MAX_COMMENT_BYTES];
    size_t n = 0;
    int c;
    while (n < MAX_COMMENT_BYTES && (c = *in) != '\n' && c != END) {
        text[n++] = static_cast<char>(c);
        ++in;
    }
    // A cut in the middle of a UTF-8 character moves back to its start, so
    // a long comment of non-ASCII text still decodes.  A character that is
    // whole before the cut stays, even when a stray continuation byte
    // follows it.
    c = *in;
    if (n == MAX_COMMENT_BYTES && c != END && (c & 0xC0) == 0x80) {
        size_t lead = n;
        while (lead > 0 && n - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            unsigned char b = static_cast<unsigned char>(text[lead - 1]);
            size_t length = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            if (length > n - (lead - 1))
                n = lead - 1;
        }
    }
    sink.addComment(text, n);
    skipLine(in);
}

// One literal: an optional sign right before the digits, in the 32-bit
// range with its negation (a literal of magnitude 2^31 names no variable).
inline int parseInt(BufferUtil &in) {
    skipWhitespace(in);
    int c = *in;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        ++in;
        c = *in;
    }
    if (!isDigit(c))
        unexpected(c);
    int64_t value = 0;
    while (isDigit(c = *in)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            unexpected(c);
        ++in;
    }
    return static_cast<int>(negative ? -value : value);
}

void problemLine(BufferUtil &in, bool weighted, scan_totals &totals) {
    eagerMatch(in, weighted ? "p wcnf" : "p cnf");
    parseNatural(in);
    parseNatural(in);
    if (!weighted)
        return;
    skipBlanks(in);
    int c = *in;
    if (c == '\n' || c == END)
        return;
    // The hard marker is no top weight: read as one, every soft clause
    // would turn hard without a word.
    if (c == 'h')
        unexpected(c);
    totals.topWeight = readWeight(in);
}

template <bool weighted>
void parseFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    std::vector<int> literals;
    literals.reserve(LITERAL_BUFFER_ROOM);
    for (;;) {
        skipWhitespace(in);
        int c = *in;
        if (c == END)
            return;
        if (c == 'p') {
            problemLine(in, weighted, totals);
            continue;
        }
        if (c == 'c') {
            readComment(in, sink);
            continue;
        }
        long double weight = 0;
        if (weighted)
            weight = readWeight(in);
        int maxVar = readVector(in, literals);
        if (weighted && weight >= 0 && weight < totals.topWeight) {
            totals.sumSoftWeights += weight;
            rounded_value_t w{weight, 0};
            long double whole = std::trunc(weight);
            if (whole < 9223372036854775807.0L)
                w.rounded = static_cast<int64_t>(whole);
            sink.addSoftClause(w, literals);
        } else {
            sink.addClause(literals);
        }
        if (maxVar > totals.numVars)
            totals.numVars = maxVar;
        literals.clear();
    }
}

}  // namespace

int readVector(BufferUtil &in, std::vector<int> &literals) {
    int maxVar = 0;
    for (;;) {
        // Most literals lie wholly inside the block: read them straight
        // from it, and fall back to the cursor only for one that may run
        // on into the next block.
        const unsigned char *p = in.cursor();
        const unsigned char *const end = in.blockEnd();
        for (;;) {
            while (p < end && isWhitespace(*p))
                ++p;
            const unsigned char *const start = p;
            bool negative = false;
            if (p < end && (*p == '-' || *p == '+')) {
                negative = *p == '-';
                ++p;
            }
            if (p == end) {
                in.seek(start);
                break;
            }
            if (!isDigit(*p))
                unexpected(*p);
            int64_t value = 0;
            do {
                value = value * 10 + (*p - '0');
                if (value > INT32_MAX)
                    unexpected(*p);
                ++p;
            } while (p < end && isDigit(*p));
            if (p == end) {
                in.seek(start);
                break;
            }
            if (value == 0) {
                in.seek(p);
                return maxVar;
            }
            int lit = static_cast<int>(negative ? -value : value);
            literals.push_back(lit);
            if (value > maxVar)
                maxVar = static_cast<int>(value);
        }
        int lit = parseInt(in);
        if (lit == 0)
            return maxVar;
        literals.push_back(lit);
        int var = lit < 0 ? -lit : lit;
        if (var > maxVar)
            maxVar = var;
    }
}

bool isInteger(long double weight) { return weight - std::trunc(weight) < 1e-10L; }

void parseCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    parseFile<false>(in, sink, totals);
}

void parseWCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    parseFile<true>(in, sink, totals);
}

namespace {

enum class Item : unsigned char { HARD, SOFT, COMMENT };

// What the scan thread read, in read order.
struct ScanBatch {
    std::vector<Item> items;
    // Reused with their room when the batch comes back, so that in the
    // long run no clause costs an allocation.
    std::vector<std::vector<int>> clauses;
    size_t clauseCount = 0;
    std::vector<rounded_value_t> weights;
    std::vector<std::string> comments;
    size_t commentCount = 0;
    size_t load = 0;

    void clear() {
        items.clear();
        clauseCount = 0;
        weights.clear();
        commentCount = 0;
        load = 0;
    }
};

// Few batches in flight: enough to keep both threads busy, and the memory
// of a read ahead stays small and fixed.
constexpr size_t BATCHES = 4;

// Unwinds the scan thread once the caller has stopped taking batches.
struct Cancelled {};

class BatchQueue {
public:
    BatchQueue() {
        for (size_t i = 0; i < BATCHES; ++i) {
            pool.emplace_back(new ScanBatch);
            spare.push_back(pool.back().get());
        }
    }

    // Scan thread.
    ScanBatch *take() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return cancelled || !spare.empty(); });
        if (cancelled)
            throw Cancelled();
        ScanBatch *batch = spare.back();
        spare.pop_back();
        return batch;
    }
    void publish(ScanBatch *batch) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready.push_back(batch);
        }
        changed.notify_all();
    }
    void finish(std::exception_ptr failure) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            error = failure;
        }
        changed.notify_all();
    }

    // Calling thread.  nullptr once the scan has ended and every batch
    // was taken.
    ScanBatch *next() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return done || !ready.empty(); });
        if (ready.empty())
            return nullptr;
        ScanBatch *batch = ready.front();
        ready.pop_front();
        return batch;
    }
    void recycle(ScanBatch *batch) {
        batch->clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            spare.push_back(batch);
        }
        changed.notify_all();
    }
    void cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard<std::mutex> lock(mutex);
        return error;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<ScanBatch>> pool;
    std::vector<ScanBatch *> spare;
    std::deque<ScanBatch *> ready;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
};

// The scan thread's sink: fills batches.  Every step that can throw comes
// before the item is recorded, so a batch never names what it lacks.
class BatchSink : public ClauseSink {
public:
    BatchSink(BatchQueue &queue, bool comments, size_t batchLoad)
        : queue(queue), comments(comments), batchLoad(batchLoad) {}

    void addClause(const std::vector<int> &literals) override { put(Item::HARD, literals, nullptr); }
    void addSoftClause(const rounded_value_t &weight, const std::vector<int> &literals) override {
        put(Item::SOFT, literals, &weight);
    }
    bool keepsComments() const override { return comments; }
    void addComment(const char *text, size_t length) override {
        ScanBatch &b = current();
        if (b.commentCount == b.comments.size())
            b.comments.emplace_back();
        b.comments[b.commentCount].assign(text, length);
        b.items.push_back(Item::COMMENT);
        ++b.commentCount;
        b.load += 1 + length / sizeof(int);
        if (b.load >= batchLoad)
            flush();
    }

    void flush() {
        if (batch && !batch->items.empty()) {
            queue.publish(batch);
            batch = nullptr;
        }
    }

private:
    ScanBatch &current() {
        if (!batch)
            batch = queue.take();
        return *batch;
    }

    void put(Item kind, const std::vector<int> &literals, const rounded_value_t *weight) {
        ScanBatch &b = current();
        if (b.clauseCount == b.clauses.size())
            b.clauses.emplace_back();
        b.clauses[b.clauseCount].assign(literals.begin(), literals.end());
        if (weight)
            b.weights.push_back(*weight);
        b.items.push_back(kind);
        ++b.clauseCount;
        b.load += 1 + literals.size();
        if (b.load >= batchLoad)
            flush();
    }

    BatchQueue &queue;
    bool comments;
    size_t batchLoad;
    ScanBatch *batch = nullptr;
};

void deliver(const ScanBatch &batch, ClauseSink &sink) {
    size_t clause = 0, weight = 0, comment = 0;
    for (Item item : batch.items) {
        switch (item) {
        case Item::HARD:
            sink.addClause(batch.clauses[clause++]);
            break;
        case Item::SOFT:
            sink.addSoftClause(batch.weights[weight++], batch.clauses[clause++]);
            break;
        case Item::COMMENT: {
            const std::string &text = batch.comments[comment++];
            sink.addComment(text.data(), text.size());
            break;
        }
        }
    }
}

void parseDirect(BufferUtil &in, bool weighted, ClauseSink &sink, scan_totals &totals) {
    if (weighted)
        parseWCNFFile(in, sink, totals);
    else
        parseCNFFile(in, sink, totals);
}

void scanThread(BufferUtil &in, bool weighted, BatchQueue &queue, bool comments, size_t batchLoad,
                scan_totals &totals) {
    // This thread throws to end a scan, a syntax error or running out of
    // memory among the ways: its runtime storage must be there first.
    warm_thread_exceptions();
    BatchSink batches(queue, comments, batchLoad);
    std::exception_ptr failure;
    try {
        parseDirect(in, weighted, batches, totals);
        batches.flush();
    } catch (const Cancelled &) {
    } catch (...) {
        failure = std::current_exception();
        // What was read before the failure is still handed over.
        try {
            batches.flush();
        } catch (...) {
        }
    }
    queue.finish(failure);
}

// Joins the scan thread on every way out of the caller's loop.
class ScanJoin {
public:
    ScanJoin(BatchQueue &queue, std::thread &thread) : queue(queue), thread(thread) {}
    ~ScanJoin() {
        queue.cancel();
        thread.join();
    }
    ScanJoin(const ScanJoin &) = delete;
    ScanJoin &operator=(const ScanJoin &) = delete;

private:
    BatchQueue &queue;
    std::thread &thread;
};

}  // namespace

void parseFileAhead(BufferUtil &in, bool weighted, ClauseSink &sink, scan_totals &totals,
                    const AheadTuning &tuning) {
    if (static_cast<size_t>(in.blockEnd() - in.cursor()) < tuning.threadFrom) {
        parseDirect(in, weighted, sink, totals);
        return;
    }
    BatchQueue queue;
    scan_totals ahead = totals;
    const bool comments = sink.keepsComments();
    const size_t batchLoad = tuning.batchLoad ? tuning.batchLoad : 1;
    std::thread scanner;
    {
        // Signals are left to the caller's threads: the interpreter, and a
        // handler that stops a solver, expect to run there.  Only a fault
        // of the scan thread's own stays with it, for crash reporters.
        sigset_t all, previous;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            sigdelset(&all, fault);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            scanner = std::thread(scanThread, std::ref(in), weighted, std::ref(queue), comments,
                                  batchLoad, std::ref(ahead));
        } catch (const std::exception &) {
            // No thread to be had: the scan runs below on this one.
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (!scanner.joinable()) {
        parseDirect(in, weighted, sink, totals);
        return;
    }
    {
        ScanJoin join(queue, scanner);
        while (ScanBatch *batch = queue.next()) {
            deliver(*batch, sink);
            queue.recycle(batch);
        }
    }
    totals = ahead;
    if (std::exception_ptr failure = queue.failure())
        std::rethrow_exception(failure);
}
